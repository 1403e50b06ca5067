// One run of the orvalo program as a child process, for the tests that start the program itself:
// its standard output (and, when asked, its standard error) read line by line as they come,
// every wait bounded.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace apptest {

inline constexpr auto kWait = std::chrono::seconds(90);

// One run of the program with its standard output (and, when asked, its standard error) on a pipe.
class PlayerRun {
 public:
  // `user`, when given, is the user (and group) the run drops to.
  PlayerRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            bool withErrors = false, std::optional<std::pair<uid_t, gid_t>> user = std::nullopt) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 || ::setuid(user->first) != 0))
        ::_exit(126);
      ::dup2(fds[1], STDOUT_FILENO);
      if (withErrors) ::dup2(fds[1], STDERR_FILENO);
      for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
      std::vector<char*> argv;
      const std::string program = std::string(testsupport::binaryDir()) + "/src/app/orvalo";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~PlayerRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0 && out_ >= 0; }

  // The first line beginning with `prefix` that no earlier wait took, printed before or after
  // this call (the player's lines come in no fixed order); none when the output ends or the
  // wait runs out.
  std::optional<std::string> waitForLine(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        seen_.push_back(buffer_.substr(0, end));
        taken_.push_back(false);
        buffer_.erase(0, end + 1);
      }
      for (size_t i = 0; i < seen_.size(); ++i) {
        if (taken_[i] || seen_[i].rfind(prefix, 0) != 0) continue;
        taken_[i] = true;
        return seen_[i];
      }
      if (!readSome(deadline)) return std::nullopt;
    }
  }

  // Waits for the end of the output, then for the exit; the exit status, or -1.
  int waitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (readSome(deadline)) {
    }
    if (!buffer_.empty()) {
      seen_.push_back(buffer_);
      taken_.push_back(false);
      buffer_.clear();
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void terminate() { ::kill(pid_, SIGTERM); }
  // kill -9, and its end waited for.
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, int(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string buffer_;
  std::vector<std::string> seen_;
  std::vector<bool> taken_;
};

// The environment of a headless run on the home `home`: its own config and Music folders, the
// start-up trace on, and no network interface or session bus to reach.
inline std::vector<std::string> playerEnvironment(const std::filesystem::path& home) {
  return {"ORVALO_HOME=" + home.string(),
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_MUSIC_DIR=" + (home / "Music").string(),
          "QT_QPA_PLATFORM=offscreen",
          "ORVALO_STARTUP_TRACE=1",
          "ORVALO_NET_INTERFACE=none0",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace apptest
