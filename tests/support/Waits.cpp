#include "support/Waits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

namespace testsupport {
namespace {

// The state letter of a thread of this process (R running, S sleeping in a wait, D in
// uninterruptible I/O, Z or X ending); 0 once it is gone.
char threadState(const std::string& statPath) {
  const int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' ? close[2] : 0;
}

}  // namespace

WatchedThread::WatchedThread(std::function<void()> body) : startedId_(started_.get_future()) {
  thread_ = std::thread([this, body = std::move(body)] {
    started_.set_value(::gettid());
    body();
    done_ = true;
  });
}

WatchedThread::~WatchedThread() { join(); }

void WatchedThread::join() {
  if (thread_.joinable()) thread_.join();
}

bool WatchedThread::waitUntilBlocked(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  if (startedId_.valid()) {
    if (startedId_.wait_until(end) != std::future_status::ready) return false;
    id_ = startedId_.get();
  }
  const std::string stat = "/proc/self/task/" + std::to_string(id_) + "/stat";
  // Nothing tells when a thread starts to sleep: the kernel's view of it is read until it does.
  while (std::chrono::steady_clock::now() < end) {
    if (done_) return true;
    const char state = threadState(stat);
    if (state == 0 || state == 'S' || state == 'Z' || state == 'X') return true;
    std::this_thread::yield();
  }
  return false;
}

bool drainMainQueue(std::chrono::milliseconds limit) {
  // Shared: when the wait gives up, the marker still runs later.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  platform::MainQueue::async([reached] { *reached = true; });
  return platform::RunLoop::main().runUntil([&] { return reached->load(); }, limit);
}

}  // namespace testsupport
