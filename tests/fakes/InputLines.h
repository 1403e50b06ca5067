// The lines a fake run by hand reads from its standard input, as they come: every complete line
// of a read is handed out (several written at once are all acted on), and a last line without
// its newline once the input ends.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

class InputLines {
 public:
  explicit InputLines(int fd) : fd_(fd) {}

  // Waits at most `timeoutMs` for input and appends the lines it completed. False once the
  // input has ended (its last lines appended).
  bool read(int timeoutMs, std::vector<std::string>* lines) {
    if (ended_) return false;
    pollfd in{fd_, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      ended_ = true;
      if (!pending_.empty()) lines->push_back(std::move(pending_));
      pending_.clear();
      return false;
    }
    pending_.append(buffer, size_t(got));
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
      lines->push_back(pending_.substr(start, end - start));
    pending_.erase(0, start);
    return true;
  }

 private:
  int fd_;
  std::string pending_;
  bool ended_ = false;
};
