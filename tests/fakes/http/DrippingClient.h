// A hostile local client: connects to a loopback port and sends the given text one byte at a
// time at an interval, never faster, so a server that reads it with a time limit per read (and
// not per request) is held for as long as the text lasts. It stops at the text's end, when the
// server closes the connection, or on stop().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fakehttp {

class DrippingClient {
 public:
  DrippingClient(uint16_t port, std::string text, std::chrono::milliseconds interval);
  ~DrippingClient();  // stops
  DrippingClient(const DrippingClient&) = delete;
  DrippingClient& operator=(const DrippingClient&) = delete;

  // Waits (at most `limit`) until `count` bytes were sent; false when it ended before or the
  // limit passed.
  bool waitForSent(size_t count, std::chrono::milliseconds limit);
  // Waits (at most `limit`) until the server closed the connection.
  bool waitForClosedByServer(std::chrono::milliseconds limit);
  void stop();

 private:
  void run(uint16_t port);

  std::string text_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t sent_ = 0;
  bool ended_ = false;
  bool closedByServer_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace fakehttp
