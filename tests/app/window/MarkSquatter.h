// Another user's process that holds the player's mark's name (any user may bind any abstract
// socket name): a child that drops to "nobody", binds and listens there until it is killed.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace apptest {

class MarkSquatter {
 public:
  // Needs root; pid() is 0 when the child could not bind.
  explicit MarkSquatter(const std::string& name) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
      const char bound = 1;
      if (::write(ready[1], &bound, 1) != 1) ::_exit(4);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool bound = child > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (bound) {
      pid_ = child;
    } else if (child > 0) {
      ::waitpid(child, nullptr, 0);
    }
  }
  ~MarkSquatter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  MarkSquatter(const MarkSquatter&) = delete;
  MarkSquatter& operator=(const MarkSquatter&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace apptest
