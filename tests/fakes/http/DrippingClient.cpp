/*
 * Sends a text to a loopback server byte by byte from its own thread and records how far it got
 * and whether the server hung up. run() holds the mutex while it touches the shared counters and
 * frees it around its socket calls, so stop() and the waits are not held up by the network. The
 * condition variable works both ways: progress for the waiting test, the stop for the sender.
 */
#include "fakes/http/DrippingClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakehttp {

DrippingClient::DrippingClient(uint16_t port, std::string text, std::chrono::milliseconds interval)
    : text_(std::move(text)), interval_(interval) {
  thread_ = std::thread([this, port] { run(port); });
}

DrippingClient::~DrippingClient() {
  stop();
  thread_.join();
}

void DrippingClient::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

bool DrippingClient::waitForSent(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The wait also ends with the run, so the count is checked again: for a text of 5 bytes, a count
  // of 10 gives false once the run ends.
  return changed_.wait_for(lock, limit, [&] { return sent_ >= count || ended_; }) && sent_ >= count;
}

bool DrippingClient::waitForClosedByServer(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return closedByServer_; });
}

void DrippingClient::run(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  std::unique_lock lock(mutex_);
  for (size_t i = 0; connected && i < text_.size() && !stopping_; ++i) {
    lock.unlock();
    // A server that closed shows as a readable end of stream.
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    // MSG_PEEK leaves an early answer unread; the loop after the text does read it, or poll()
    // would report the same bytes again at once.
    const bool closed = ::poll(&p, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
    const bool ok = !closed && ::send(fd, &text_[i], 1, MSG_NOSIGNAL) == 1;
    lock.lock();
    if (!ok) {
      closedByServer_ = true;
      break;
    }
    ++sent_;
    changed_.notify_all();
    changed_.wait_for(lock, interval_, [&] { return stopping_; });
  }
  if (!closedByServer_ && connected && !stopping_) {
    // The text is out: wait for the server's close or stop().
    while (!stopping_ && !closedByServer_) {
      lock.unlock();
      pollfd p{fd, POLLIN, 0};
      char buffer[512];
      const bool closed = ::poll(&p, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
      lock.lock();
      if (closed) closedByServer_ = true;
    }
  }
  ended_ = true;
  changed_.notify_all();
  lock.unlock();
  if (fd >= 0) ::close(fd);
}

}  // namespace fakehttp
