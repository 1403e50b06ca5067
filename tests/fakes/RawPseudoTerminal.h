// The device end of a fake serial accessory: a pseudo-terminal master in raw mode (no echo, no line
// editing, no character translation, so binary frames pass unchanged), whose slave the program under
// test opens by path as it would a USB or Bluetooth serial port.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace fakes {

// The master's descriptor (non-blocking, close-on-exec) with its slave's path in `slavePath`, or -1
// when the system gives no pseudo-terminal.
inline int openRawPseudoTerminal(std::string& slavePath) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return -1;
  const char* name = nullptr;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
    ::close(master);
    return -1;
  }
  slavePath = name;
  termios tio{};
  if (::tcgetattr(master, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
  }
  return master;
}

}  // namespace fakes
