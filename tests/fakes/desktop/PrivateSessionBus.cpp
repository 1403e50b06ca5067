/*
 * Runs dbus-daemon as a child process and names its socket in an environment variable. start()
 * makes the folder, derives the address from it and calls launch(), which forks and then blocks on
 * a pipe until the daemon reports its address or the pipe closes. restart() goes through kill()
 * and launch() again with the same address and configuration. pid_ links them: launch() sets it
 * and kill() puts it back to -1.
 */
#include "fakes/desktop/PrivateSessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fakes {

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start(std::string* why, std::filesystem::path configFile,
                                                            std::string addressVariable) {
  std::unique_ptr<PrivateSessionBus> bus(new PrivateSessionBus);
  std::string pattern = (std::filesystem::temp_directory_path() / "orvalo-bus-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) {
    if (why) *why = std::string("no folder for the bus: ") + std::strerror(errno);
    return nullptr;
  }
  bus->folder_ = pattern;
  bus->configFile_ = std::move(configFile);
  bus->addressVariable_ = std::move(addressVariable);
  // No guid: the daemon started again at the same place has another.
  bus->address_ = "unix:path=" + (bus->folder_ / "bus").string();
  if (!bus->launch(why)) return nullptr;
  // Saved before setenv overwrites it; a variable that was not set leaves oldAddress_ empty.
  if (const char* old = std::getenv(bus->addressVariable_.c_str())) bus->oldAddress_ = old;
  ::setenv(bus->addressVariable_.c_str(), bus->address_.c_str(), 1);
  return bus;
}

PrivateSessionBus::~PrivateSessionBus() {
  kill();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  if (!address_.empty()) {
    if (oldAddress_) ::setenv(addressVariable_.c_str(), oldAddress_->c_str(), 1);
    else ::unsetenv(addressVariable_.c_str());
  }
}

bool PrivateSessionBus::launch(std::string* why) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    if (why) *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> args{"dbus-daemon", "--nofork", "--address=" + address_, "--print-address=3"};
  // Goes in before argv is built: argv points into these strings, and a later insert could move
  // them.
  args.insert(args.begin() + 1, configFile_.empty() ? std::string("--session") : "--config-file=" + configFile_.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  if (pid < 0) {
    ::close(ready[0]);
    if (why) *why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  pid_ = pid;
  // The daemon prints its address once it listens; a daemon that fails closes the pipe unsaid.
  std::string printed;
  char buffer[256];
  ssize_t n;
  // End of file comes only when no write end is left open, which is why the parent closed its own
  // copy; a daemon that exits early then ends this loop instead of hanging it.
  while ((n = ::read(ready[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    printed.append(buffer, size_t(n));
    if (printed.find('\n') != std::string::npos) break;
  }
  ::close(ready[0]);
  if (printed.find('\n') == std::string::npos) {
    kill();
    if (why) *why = "dbus-daemon did not start (is it installed?)";
    return false;
  }
  return true;
}

void PrivateSessionBus::kill() {
  // Makes a second call harmless; kill(2) with a pid of -1 would signal every process it may
  // reach.
  if (pid_ == -1) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool PrivateSessionBus::restart(std::string* why) {
  kill();
  return launch(why);
}

}  // namespace fakes
