#include "ui/kit/MainQueuePump.h"

#include <QMetaObject>
#include <chrono>
#include <mutex>

#include "platform/RunLoop.h"

namespace ui {

namespace {
constexpr std::chrono::milliseconds kSlice{30};
}  // namespace

// The wake-up handler may run on any thread, also while the pump is being destroyed: it
// reaches the pump only through this link, which the destructor cuts under its lock.
struct MainQueuePump::Link {
  std::mutex mutex;
  MainQueuePump* pump = nullptr;
};

MainQueuePump::MainQueuePump(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
  link_->pump = this;
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &MainQueuePump::pump);
  platform::RunLoop::main().setWakeUpHandler([link = link_] {
    std::lock_guard guard(link->mutex);
    if (link->pump)
      QMetaObject::invokeMethod(link->pump, &MainQueuePump::pump, Qt::QueuedConnection);
  });
  // Tasks queued before the pump existed.
  QMetaObject::invokeMethod(this, &MainQueuePump::pump, Qt::QueuedConnection);
}

MainQueuePump::~MainQueuePump() {
  platform::RunLoop::main().setWakeUpHandler({});
  std::lock_guard guard(link_->mutex);
  link_->pump = nullptr;
}

void MainQueuePump::pump() {
  // A backlog (a burst of player events behind a busy moment) runs in slices, Qt's loop
  // painting and taking input between them.
  platform::RunLoop& loop = platform::RunLoop::main();
  loop.performDueTasks(platform::RunLoop::Clock::now() + kSlice);
  const auto next = loop.nextDeadline();
  if (next && *next <= platform::RunLoop::Clock::now()) {
    // Behind what Qt already has posted (a paint, input), not before it as a timer could be.
    timer_.stop();
    QMetaObject::invokeMethod(this, &MainQueuePump::pump, Qt::QueuedConnection);
    return;
  }
  armTimer();
}

void MainQueuePump::armTimer() {
  const auto next = platform::RunLoop::main().nextDeadline();
  if (!next) {
    timer_.stop();
    return;
  }
  using namespace std::chrono;
  const auto wait = duration_cast<milliseconds>(*next - platform::RunLoop::Clock::now());
  // Round up so the timer never fires just before the deadline and spins.
  timer_.start(std::max<milliseconds::rep>(0, wait.count() + 1));
}

}  // namespace ui
