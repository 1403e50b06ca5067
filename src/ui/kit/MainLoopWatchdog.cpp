#include "ui/kit/MainLoopWatchdog.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Present in a sanitized build: prints the calling thread's stack, symbolized.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace ui {

namespace {

using namespace std::chrono_literals;

// How often the main loop turns the counter and the watcher looks: a tenth of the limit, so a
// stall is told within a tenth past it, and never less than 10 ms apart.
std::chrono::milliseconds stepOf(std::chrono::milliseconds limit) { return std::max(10ms, limit / 10); }

int stackSignal() { return SIGRTMIN + 5; }

void printStack(int) {
  const int saved = errno;
  if (__sanitizer_print_stack_trace) {
    __sanitizer_print_stack_trace();
  } else {
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  }
  errno = saved;
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// The first line of /proc/self/task/`threadId`/`name`, or none.
std::optional<std::string> threadFile(int threadId, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", threadId, name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  return std::string(text, size_t(n));
}

// The system call `threadId` waits in, or none while it runs its own code ("running").
std::optional<long> systemCallOf(int threadId) {
  const std::optional<std::string> text = threadFile(threadId, "syscall");
  if (!text) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<StallMeter::Stall> StallMeter::look(const Look& look) {
  if (!last_ || look.turns != last_->turns) {
    std::optional<Stall> ended;
    if (last_ && reported_) {
      const Duration queued = look.queued - last_->queued;
      ended = Stall{std::max(Duration{}, look.now - last_->now - queued), queued, true};
    }
    last_ = look;
    reported_ = false;
    return ended;
  }
  if (reported_) return std::nullopt;
  const Duration queued = look.queued - last_->queued;
  const Duration length = look.now - last_->now - queued;
  if (length <= limit_) return std::nullopt;
  reported_ = true;
  return Stall{length, queued, false};
}

std::optional<std::chrono::nanoseconds> runQueueWait(int threadId) {
  const std::optional<std::string> text = threadFile(threadId, "schedstat");
  // "time on a processor, time waiting for one, time slices", in nanoseconds.
  unsigned long long running = 0, waiting = 0;
  if (!text || std::sscanf(text->c_str(), "%llu %llu", &running, &waiting) != 2) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(waiting));
}

MainLoopWatchdog::MainLoopWatchdog(std::chrono::milliseconds limit, Report report)
    : limit_(limit), report_(std::move(report)), mainThreadId_(static_cast<int>(::syscall(SYS_gettid))) {
  if (!report_) {
    // backtrace() loads its unwinder on first use: not inside the signal handler.
    void* frame[1];
    backtrace(frame, 1);
    struct sigaction action {};
    action.sa_handler = printStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(stackSignal(), &action, nullptr);
    report_ = [this](const StallMeter::Stall& stall) {
      reportToStandardError(stall);
      if (!stall.ended) signalForStack();
    };
  }
  turn_.setInterval(stepOf(limit_));
  connect(&turn_, &QTimer::timeout, this, [this] { turns_.fetch_add(1, std::memory_order_relaxed); });
}

MainLoopWatchdog::~MainLoopWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<MainLoopWatchdog> MainLoopWatchdog::fromEnvironment() {
  const char* text = std::getenv("ORVALO_MAIN_LOOP_LIMIT_MS");
  if (!text || !*text) return nullptr;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms <= 0 || ms > 3'600'000) {
    std::fprintf(stderr, "orvalo: ORVALO_MAIN_LOOP_LIMIT_MS=%s is not a number of milliseconds; no watchdog\n", text);
    return nullptr;
  }
  return std::make_unique<MainLoopWatchdog>(std::chrono::milliseconds(ms));
}

void MainLoopWatchdog::start() {
  if (thread_.joinable()) return;
  turn_.start();
  thread_ = std::thread([this] { watch(); });
}

void MainLoopWatchdog::watch() {
  StallMeter meter(limit_);
  const auto step = stepOf(limit_);
  const auto begin = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, step, [this] { return stop_; })) {
    StallMeter::Look look;
    look.turns = turns_.load(std::memory_order_relaxed);
    look.now = std::chrono::steady_clock::now() - begin;
    look.queued = runQueueWait(mainThreadId_).value_or(std::chrono::nanoseconds{});
    if (auto stall = meter.look(look)) {
      lock.unlock();
      report_(*stall);
      lock.lock();
    }
  }
}

// The stack is printed by the main thread itself, on a signal. A signal would cut short the
// system call the thread waits in (a partly written pipe, a poll), which some libraries take
// for a fault: it is sent only once the thread runs its own code again, the call it waited in
// being then still on its stack, and never after the loop turned.
void MainLoopWatchdog::signalForStack() {
  const uint64_t turns = turns_.load(std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  bool toldCall = false;
  while (!stop_ && turns_.load(std::memory_order_relaxed) == turns) {
    std::optional<long> call = systemCallOf(mainThreadId_);
    // Twice, a moment apart: a thread writing in a loop is out of its calls only for an instant.
    if (!call) {
      wake_.wait_for(lock, std::chrono::milliseconds(2));
      call = systemCallOf(mainThreadId_);
    }
    if (!call) {
      ::syscall(SYS_tgkill, ::getpid(), mainThreadId_, stackSignal());
      return;
    }
    if (!toldCall) {
      std::fprintf(stderr, "orvalo: the main thread waits in system call %ld\n", *call);
      toldCall = true;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void MainLoopWatchdog::reportToStandardError(const StallMeter::Stall& stall) {
  if (stall.ended) {
    std::fprintf(stderr, "orvalo: the main loop turned again after %.2f s (and %.2f s waiting for a processor)\n",
                 seconds(stall.length), seconds(stall.queued));
  } else {
    std::fprintf(stderr,
                 "orvalo: the main loop stood still for over %.2f s (and %.2f s waiting for a processor); "
                 "the main thread's stack follows\n",
                 seconds(stall.length), seconds(stall.queued));
  }
  std::fflush(stderr);
}

}  // namespace ui
