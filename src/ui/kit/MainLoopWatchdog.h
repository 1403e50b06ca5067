// Tells when the main loop stands still longer than a bound: a timer on the main thread turns a
// counter, and a thread of its own looks at it. A stall is counted from the last turn seen, less
// the time the main thread was ready but waiting for a processor (a loaded machine is not a
// block); what is left is time the main thread spent running or waiting on something, which a
// user sees as a window that does not answer. On for tools and tests that ask for it
// (ORVALO_MAIN_LOOP_LIMIT_MS), off otherwise.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ui {

// The stall arithmetic, free of threads and clocks.
class StallMeter {
 public:
  using Duration = std::chrono::nanoseconds;
  // One look: the loop's turn count, the watcher's clock and the main thread's total time spent
  // waiting for a processor so far.
  struct Look {
    uint64_t turns = 0;
    Duration now{};
    Duration queued{};
  };
  struct Stall {
    Duration length{};  // since the last turn seen, less the time spent waiting for a processor
    Duration queued{};  // the time spent waiting for a processor meanwhile
    bool ended = false; // false: it passed the limit (once per stall); true: the loop turned again
  };

  explicit StallMeter(Duration limit) : limit_(limit) {}
  // What this look tells: a stall that just passed the limit, one that just ended after having
  // passed it, or nothing.
  std::optional<Stall> look(const Look& look);

 private:
  Duration limit_;
  std::optional<Look> last_;  // the look at which the loop was last seen turning
  bool reported_ = false;
};

// The main thread's time spent ready to run but not running, in total; empty where the system
// does not tell.
std::optional<std::chrono::nanoseconds> runQueueWait(int threadId);

class MainLoopWatchdog : public QObject {
  Q_OBJECT
 public:
  // `report` runs on the watching thread. The default writes a line on standard error and, at
  // a stall, the stack the main thread stands on.
  using Report = std::function<void(const StallMeter::Stall&)>;
  // Built on the main thread.
  explicit MainLoopWatchdog(std::chrono::milliseconds limit, Report report = {});
  ~MainLoopWatchdog() override;
  // The watchdog ORVALO_MAIN_LOOP_LIMIT_MS asks for, or none.
  static std::unique_ptr<MainLoopWatchdog> fromEnvironment();

  void start();

 private:
  void watch();
  void signalForStack();
  static void reportToStandardError(const StallMeter::Stall& stall);

  std::chrono::milliseconds limit_;
  Report report_;
  int mainThreadId_;
  QTimer turn_;
  std::atomic<uint64_t> turns_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ui
