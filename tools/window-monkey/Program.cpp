/*
 * Forks a child that redirects its output to a log and becomes the program, then polls for its end
 * with non-blocking waits. The child from start() is tracked by pid_ and status_: once status_ is
 * set the child has been reaped, and its pid is not signalled again. runOnce() keeps its own pid
 * locally, so a second start leaves that state alone. The log is appended to, so sanitizerReport()
 * takes the offset from which the caller wants it read.
 */
#include "Program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace monkey {

namespace fs = std::filesystem;

PacedSink::PacedSink(const fs::path& folder) {
  std::error_code error;
  const fs::path plugin = fs::read_symlink("/proc/self/exe", error).parent_path() / "libasound_module_pcm_orvalopaced.so";
  // Leaving here keeps config_ empty, which is what ok() tests.
  if (error || !fs::exists(plugin)) return;
  record_ = folder / "device.bytes";
  std::ofstream(record_, std::ios::trunc).close();
  config_ = folder / "asoundrc";
  std::ofstream(config_) << "pcm_type.orvalopaced { lib \"" << plugin.string() << "\" }\n"
                         << "pcm.!default { type orvalopaced record \"" << record_.string() << "\" }\n";
}

// The record holds native 64-bit counts, not sound: entries of 4096 and 1024 give 5120 from a
// 16-byte file. A missing file gives 0.
uint64_t PacedSink::bytes() const {
  std::ifstream in(record_, std::ios::binary);
  uint64_t total = 0, taken = 0;
  // A record still being appended is read whole the next time.
  while (in.read(reinterpret_cast<char*>(&taken), sizeof taken)) total += taken;
  return total;
}

Program::Program(std::string path, std::vector<std::string> environment, fs::path log)
    : path_(std::move(path)), environment_(std::move(environment)), log_(std::move(log)) {}

Program::~Program() {
  if (pid_ > 0 && !status_) stop(std::chrono::seconds(30));
}

// The parent returns at once with the child's pid, or -1 when the fork failed. A failed exec shows
// only later, as exit status 127, so start() can return true for a path that cannot be run.
pid_t Program::spawn(const std::vector<std::string>& arguments, const fs::path& log) const {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, STDIN_FILENO);
  // putenv keeps the pointer it is given, hence the copy; exec then replaces the whole memory.
  for (const std::string& variable : environment_) ::putenv(::strdup(variable.c_str()));
  std::vector<char*> argv{const_cast<char*>(path_.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(path_.c_str(), argv.data());
  ::_exit(127);
}

bool Program::start(const std::vector<std::string>& arguments) {
  status_.reset();
  pid_ = spawn(arguments, log_);
  return pid_ > 0;
}

bool Program::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // An exit code is kept as it is and a signal becomes 128 plus its number, so SIGSEGV (11)
    // gives 139. A child can be reaped once, so the result must be stored here.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> Program::waitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // Looked at before the deadline, so even a limit of zero gets one try.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a child's end
  }
}

void Program::stop(std::chrono::seconds limit) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  status_ = waitFor(pid_, limit);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    // If even the kill is not seen to finish in time, 137 (128 + 9) is recorded, so running()
    // stays false afterwards.
    status_ = waitFor(pid_, std::chrono::seconds(30)).value_or(128 + SIGKILL);
  }
}

void Program::abort(std::chrono::seconds limit) {
  if (!running()) return;
  ::kill(pid_, SIGABRT);
  status_ = waitFor(pid_, limit);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    status_ = waitFor(pid_, std::chrono::seconds(30)).value_or(128 + SIGKILL);
  }
}

std::optional<int> Program::runOnce(const std::vector<std::string>& arguments, const fs::path& log,
                                    std::chrono::seconds limit) const {
  const pid_t pid = spawn(arguments, log);
  if (pid <= 0) return std::nullopt;
  auto status = waitFor(pid, limit);
  if (!status) {
    ::kill(pid, SIGKILL);
    // Reaps the killed child; its status is dropped so that the caller gets none.
    waitFor(pid, std::chrono::seconds(30));
  }
  return status;
}

std::string sanitizerReport(const fs::path& log, size_t from) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return {};
  in.seekg(std::streamoff(from));
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // npos is the largest size_t, so min() passes over markers that are not found and keeps the
  // earliest one that is.
  size_t start = std::string::npos;
  for (const char* marker : {"==ERROR: AddressSanitizer", "==ERROR: LeakSanitizer", "runtime error:",
                             "AddressSanitizer:DEADLYSIGNAL", "==WARNING: AddressSanitizer"}) {
    start = std::min(start, all.find(marker));
  }
  if (start == std::string::npos) return {};
  // From the start of the line the report begins on.
  const size_t line = all.rfind('\n', start);
  return all.substr(line == std::string::npos ? 0 : line + 1);
}

}  // namespace monkey
