#pragma once
// The program under test as the monkey runs it: a child process with its own environment and
// its standard output and error in a log file, watched for an end and for sanitizer reports;
// and the sound device it plays into, a PCM plugin that takes frames at a device's pace on a
// clock of its own (so songs take about their length and queues end as they would) and never
// holds a write on a reader, so no load on the machine can make it fail the program.

#include <sys/types.h>

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace monkey {

// ALSA's default as the paced plugin found beside the monkey, which appends the bytes it took to
// `folder`/device.bytes; `folder`/asoundrc, naming it, is the configuration of the processes
// started after it (ALSA_CONFIG_PATH).
class PacedSink {
 public:
  explicit PacedSink(const std::filesystem::path& folder);
  bool ok() const { return !config_.empty(); }
  const std::filesystem::path& config() const { return config_; }
  // What the program played into the device so far.
  uint64_t bytes() const;

 private:
  std::filesystem::path config_;
  std::filesystem::path record_;
};

class Program {
 public:
  // `environment`: NAME=VALUE entries added to the monkey's own.
  Program(std::string path, std::vector<std::string> environment, std::filesystem::path log);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool start(const std::vector<std::string>& arguments = {});
  int pid() const { return pid_; }
  // False once the process ended (its status is then kept).
  bool running();
  std::optional<int> exitStatus() const { return status_; }
  // Asks it to end (SIGTERM) and waits up to `limit`, then kills it.
  void stop(std::chrono::seconds limit);
  // Aborts it: the sanitizer runtime prints the stack it was on (handle_abort=1).
  void abort(std::chrono::seconds limit);

  // A second start with `arguments` (the file hand-over): waits up to `limit`; its output goes
  // to `log`. The exit status, or none when it had to be killed.
  std::optional<int> runOnce(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                             std::chrono::seconds limit) const;

 private:
  pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log) const;
  static std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit);

  std::string path_;
  std::vector<std::string> environment_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The first sanitizer report in `log` from byte `from` on (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer); empty when there is none.
std::string sanitizerReport(const std::filesystem::path& log, size_t from = 0);

}  // namespace monkey
