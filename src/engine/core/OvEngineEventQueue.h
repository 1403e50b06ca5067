// Carries the engine's reports from its real-time and background threads to the main queue, in
// order. push() is lock-free and allocation-free (a bounded multi-producer ring with per-slot
// sequence numbers); it wakes the forwarding thread (a futex wake) only when that thread sleeps
// on an empty queue, so a producer never blocks and a busy consumer costs it no system call. The
// forwarding thread collects what is queued and hands each batch to the main queue, where the
// deliver function sees the events in the order they were pushed. Consecutive seek-position
// reports in a batch coalesce to the latest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct OvEngineEvent {
  enum class Type : uint8_t { Finish, SeekPosition, Error };
  Type type = Type::Finish;
  uint32_t value = 0;        // position in ms for SeekPosition
  uint64_t generation = 0;   // the engine's transport generation when the event was made
};

class OvEngineEventQueue {
 public:
  static constexpr size_t kCapacity = 1024;  // a power of two
  using Deliver = std::function<void(const OvEngineEvent&)>;

  // Forwarding: a thread of the queue's own hands batches to the main queue; manually, only
  // drainNow() delivers (tests that need a consumer that does not keep up).
  enum class Forwarding { Thread, Manual };

  // `deliver` runs on the main queue.
  explicit OvEngineEventQueue(Deliver deliver, Forwarding forwarding = Forwarding::Thread);
  OvEngineEventQueue(const OvEngineEventQueue&) = delete;
  OvEngineEventQueue& operator=(const OvEngineEventQueue&) = delete;
  // Stops forwarding; batches already handed to the main queue are dropped when they run.
  ~OvEngineEventQueue();

  // Real-time safe. False when the event is dropped: an error only when the ring is full; an end
  // report when less than an eighth of it is free, a position report when less than half is, so
  // that frequent reports a starved consumer has not taken never crowd out the rare ones.
  bool push(const OvEngineEvent& event) noexcept;
  // On the main thread: delivers at once whatever is queued (used before state changes that make
  // queued reports stale, and by tests).
  void drainNow();

 private:
  struct Slot {
    std::atomic<uint64_t> sequence{0};
    OvEngineEvent event;
  };
  static constexpr uint64_t headroomFor(OvEngineEvent::Type type) noexcept {
    switch (type) {
      case OvEngineEvent::Type::SeekPosition: return kCapacity / 2;
      case OvEngineEvent::Type::Finish: return kCapacity / 8;
      case OvEngineEvent::Type::Error: return 0;
    }
    return 0;
  }
  bool pop(OvEngineEvent& event) noexcept;
  void run();
  std::vector<OvEngineEvent> collect();
  static void coalesceAndDeliver(const std::vector<OvEngineEvent>& batch, const Deliver& deliver);

  std::array<Slot, kCapacity> slots_;
  std::atomic<uint64_t> enqueuePos_{0};
  bool empty() const noexcept;

  uint64_t dequeuePos_ = 0;  // guarded by consumerMutex_
  std::mutex consumerMutex_;   // the forwarding thread and drainNow(); never a producer
  std::atomic<uint32_t> signal_{0};
  std::atomic<bool> sleeping_{false};  // the forwarding thread waits on signal_
  std::atomic<bool> stop_{false};
  Deliver deliver_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::thread thread_;
};
