/*
 * Moves engine events from several producers to the deliver function through a ring whose slots
 * each carry a sequence number. A producer claims a position by advancing enqueuePos_, fills the
 * slot and publishes it through the sequence; the consumer side, run() or drainNow(), pops in
 * position order under consumerMutex_ and delivers after releasing it. The sequence tracks laps:
 * position p finds p when its slot is free, p + 1 when filled, and p + 1024 once popped, ready for
 * the next lap.
 */
#include "engine/core/OvEngineEventQueue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace {

// The futex itself: std::atomic::wait spins and yields the processor before it sleeps.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void futexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

OvEngineEventQueue::OvEngineEventQueue(Deliver deliver, Forwarding forwarding)
    : deliver_(std::move(deliver)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  for (size_t i = 0; i < kCapacity; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  if (forwarding == Forwarding::Thread) thread_ = std::thread([this] { run(); });
}

OvEngineEventQueue::~OvEngineEventQueue() {
  alive_->store(false);
  stop_.store(true);
  // Changing the word matters as much as the wake: a thread that has loaded the old value but is
  // not yet asleep finds a mismatch in the futex call and returns instead of sleeping through
  // shutdown.
  signal_.fetch_add(1);
  futexWake(signal_);
  if (thread_.joinable()) thread_.join();
}

bool OvEngineEventQueue::push(const OvEngineEvent& event) noexcept {
  const uint64_t headroom = headroomFor(event.type);
  uint64_t pos = enqueuePos_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[pos & (kCapacity - 1)];
    const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
    const int64_t diff = int64_t(seq) - int64_t(pos);
    // Zero means free for this lap, negative that the event from the previous lap has not been
    // popped, positive that another producer took the position first. With nothing popped, a
    // SeekPosition at position 512 looks ahead to slot 0, wants sequence 1024, finds 1 and is
    // dropped.
    if (diff == 0) {
      // The slot `headroom` places ahead is free for its turn only when that many are free.
      if (headroom > 0 &&
          slots_[(pos + headroom) & (kCapacity - 1)].sequence.load(std::memory_order_acquire) != pos + headroom) {
        return false;
      }
      if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        slot.event = event;
        slot.sequence.store(pos + 1, std::memory_order_release);
        // Pairs with the fence in run(): either the consumer sees this slot before it sleeps, or
        // this sees it sleeping and wakes it.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_relaxed)) {
          signal_.fetch_add(1, std::memory_order_release);
          futexWake(signal_);
        }
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = enqueuePos_.load(std::memory_order_relaxed);
    }
  }
}

bool OvEngineEventQueue::pop(OvEngineEvent& event) noexcept {
  Slot& slot = slots_[dequeuePos_ & (kCapacity - 1)];
  const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
  // A claimed slot whose producer has not yet stored its sequence ends the batch even if later
  // slots are filled, which keeps the order of positions.
  if (int64_t(seq) - int64_t(dequeuePos_ + 1) < 0) return false;
  event = slot.event;
  slot.sequence.store(dequeuePos_ + kCapacity, std::memory_order_release);
  ++dequeuePos_;
  return true;
}

bool OvEngineEventQueue::empty() const noexcept {
  const Slot& slot = slots_[dequeuePos_ & (kCapacity - 1)];
  return int64_t(slot.sequence.load(std::memory_order_acquire)) - int64_t(dequeuePos_ + 1) < 0;
}

std::vector<OvEngineEvent> OvEngineEventQueue::collect() {
  std::vector<OvEngineEvent> batch;
  std::lock_guard lock(consumerMutex_);
  OvEngineEvent e;
  while (pop(e)) batch.push_back(e);
  return batch;
}

void OvEngineEventQueue::coalesceAndDeliver(const std::vector<OvEngineEvent>& batch, const Deliver& deliver) {
  for (size_t i = 0; i < batch.size(); ++i) {
    // Only neighbours coalesce: positions 100 and 200, a Finish, then position 300 are delivered
    // as 200, Finish, 300, so no report moves across another kind.
    const bool laterPosition = batch[i].type == OvEngineEvent::Type::SeekPosition && i + 1 < batch.size() &&
                               batch[i + 1].type == OvEngineEvent::Type::SeekPosition;
    if (!laterPosition) deliver(batch[i]);
  }
}

void OvEngineEventQueue::drainNow() {
  std::vector<OvEngineEvent> batch = collect();
  coalesceAndDeliver(batch, deliver_);
}

void OvEngineEventQueue::run() {
  platform::setCurrentThreadName("engine events");
  while (!stop_.load()) {
    std::vector<OvEngineEvent> batch = collect();
    if (!batch.empty()) {
      // The closure owns copies of what it needs and touches no member of the queue, so it may run
      // after the queue is gone; the alive flag then turns it into a no-op.
      platform::MainQueue::async([alive = alive_, deliver = deliver_, batch = std::move(batch)] {
        if (alive->load()) coalesceAndDeliver(batch, deliver);
      });
      continue;
    }
    // Sleep only on an empty queue, announced first so that the next push wakes this thread.
    const uint32_t seen = signal_.load(std::memory_order_acquire);
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool idle = false;
    {
      std::lock_guard lock(consumerMutex_);
      idle = empty();
    }
    if (idle && !stop_.load()) futexWait(signal_, seen);
    sleeping_.store(false, std::memory_order_relaxed);
  }
}
