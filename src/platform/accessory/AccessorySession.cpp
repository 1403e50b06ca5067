#include "platform/accessory/AccessorySession.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/accessory/AccessoryDiscovery.h"

namespace platform {

namespace {

constexpr const char* kSessionErrorDomain = "AccessorySession";

void wakeSessionThread(int fd) {
  const char b = 1;
  while (::write(fd, &b, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct AccessorySession::State {
  int fd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> closed{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> armRead{true};
  std::atomic<bool> armWrite{true};
  std::mutex delegateMutex;
  AccessorySessionDelegate* delegate = nullptr;
  AccessorySession* owner = nullptr;
  Scheduler scheduler;
  std::thread thread;

  void deliver(AccessoryStream stream, AccessoryStreamEvent event, const std::shared_ptr<State>& self) {
    scheduler([self, stream, event] {
      if (self->closed) return;
      AccessorySessionDelegate* d;
      {
        std::lock_guard lock(self->delegateMutex);
        d = self->delegate;
      }
      if (d) d->accessorySessionStreamEvent(*self->owner, stream, event);
    });
  }

  void run(const std::shared_ptr<State>& self) {
    while (!closed) {
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {fd, 0, 0}};
      if (armRead) fds[1].events |= POLLIN;
      if (armWrite) fds[1].events |= POLLOUT;
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        deliver(AccessoryStream::Input, AccessoryStreamEvent::ErrorOccurred, self);
        return;
      }
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (closed) return;
      const short r = fds[1].revents;
      if ((r & POLLIN) && armRead.exchange(false))
        deliver(AccessoryStream::Input, AccessoryStreamEvent::HasBytesAvailable, self);
      if ((r & POLLOUT) && armWrite.exchange(false))
        deliver(AccessoryStream::Output, AccessoryStreamEvent::HasSpaceAvailable, self);
      // Bytes still waiting are delivered first; the end follows once they are read.
      // A hung-up tty polls readable, so the end is only taken once reading is not armed (the
      // consumer read the rest, or the read found the end); it reports POLLERR too, but a device
      // that went is an end, not an error.
      if ((r & (POLLHUP | POLLERR | POLLNVAL)) && !(r & POLLIN)) {
        ended = true;
        deliver(AccessoryStream::Input, (r & POLLHUP) ? AccessoryStreamEvent::EndEncountered
                                                      : AccessoryStreamEvent::ErrorOccurred, self);
        deliver(AccessoryStream::Output, AccessoryStreamEvent::EndEncountered, self);
        return;
      }
    }
  }
};

AccessorySession::AccessorySession(Accessory accessory, std::string protocol, Error* error)
    : accessory_(std::move(accessory)), protocol_(std::move(protocol)), state_(std::make_shared<State>()) {
  state_->owner = this;
  // A session is for a protocol this accessory itself declares.
  if (!accessory_.supportsProtocol(protocol_)) {
    setError(error, kSessionErrorDomain, 1, "the accessory does not speak " + protocol_);
    return;
  }
  // A channel handed over by the Bluetooth stack is shared with the accessory's other copies, so
  // the session works on its own descriptor of it.
  // A device path is written only when it is a terminal: whatever else it names (a FIFO, a file,
  // a link to a song) would swallow the frames or be overwritten by them.
  std::string reason;
  const int fd = accessory_.channel ? ::fcntl(accessory_.channel->fd(), F_DUPFD_CLOEXEC, 0)
                                    : openTerminalDevice(accessory_.devicePath, O_RDWR, &reason);
  if (fd < 0) {
    setError(error, kSessionErrorDomain, 2,
             reason.empty() ? accessory_.devicePath + ": " + std::strerror(errno) : reason);
    return;
  }
  if (accessory_.channel) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  termios tio{};
  if (!accessory_.channel && ::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  if (::pipe2(state_->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    ::close(fd);
    setError(error, kSessionErrorDomain, 3, std::strerror(errno));
    return;
  }
  state_->fd = fd;
}

AccessorySession::~AccessorySession() {
  close();
  if (state_->fd >= 0) ::close(state_->fd);
  for (int f : state_->wake)
    if (f >= 0) ::close(f);
}

bool AccessorySession::isValid() const { return state_->fd >= 0; }

void AccessorySession::setDelegate(AccessorySessionDelegate* delegate) {
  std::lock_guard lock(state_->delegateMutex);
  state_->delegate = delegate;
}

void AccessorySession::open(Scheduler scheduler) {
  if (!isValid() || state_->thread.joinable() || state_->closed) return;
  state_->scheduler = scheduler ? std::move(scheduler) : Scheduler([](std::function<void()> task) {
    MainQueue::async(std::move(task));
  });
  state_->deliver(AccessoryStream::Input, AccessoryStreamEvent::OpenCompleted, state_);
  state_->deliver(AccessoryStream::Output, AccessoryStreamEvent::OpenCompleted, state_);
  state_->thread = std::thread([s = state_] { s->run(s); });
}

void AccessorySession::close() {
  if (state_->closed.exchange(true)) return;
  if (state_->wake[1] >= 0) wakeSessionThread(state_->wake[1]);
  if (state_->thread.joinable()) state_->thread.join();
}

ssize_t AccessorySession::read(uint8_t* buffer, size_t length) {
  if (!isValid() || state_->closed) return -1;
  const ssize_t n = ::read(state_->fd, buffer, length);
  if (n > 0 && static_cast<size_t>(n) == length) return n;
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
    // Drained: the next byte brings a new event.
    state_->armRead = true;
    wakeSessionThread(state_->wake[1]);
    return n > 0 ? n : 0;
  }
  // A pseudo-terminal whose other end closed reads EIO; a serial device that went, 0 or EIO.
  return -1;
}

bool AccessorySession::hasBytesAvailable() const {
  if (!isValid() || state_->closed) return false;
  pollfd p{state_->fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

ssize_t AccessorySession::write(const uint8_t* bytes, size_t length) {
  if (!isValid() || state_->closed || state_->ended) return -1;
  if (length == 0) return 0;
  const ssize_t n = ::write(state_->fd, bytes, length);
  if (n >= 0 && static_cast<size_t>(n) == length) return n;
  if (n >= 0 || errno == EAGAIN || errno == EINTR) {
    state_->armWrite = true;
    wakeSessionThread(state_->wake[1]);
    return n > 0 ? n : 0;
  }
  return -1;
}

bool AccessorySession::hasSpaceAvailable() const {
  if (!isValid() || state_->closed || state_->ended) return false;
  pollfd p{state_->fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
}

}  // namespace platform
