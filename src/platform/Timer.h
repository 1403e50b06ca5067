// A timer on the main queue, one-shot or repeating, in the manner of a run-loop timer: it is
// scheduled when made and fires on the main thread until invalidated or destroyed. Once
// invalidate() has returned the block never runs again; invalidating from another thread while
// the block runs waits for it to finish.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Timer {
 public:
  // Fires `block` after `interval`, and every `interval` after that when `repeats`
  // (a repeating interval is at least 1 ms). Late firings are not made up.
  Timer(std::chrono::milliseconds interval, bool repeats, std::function<void()> block);
  ~Timer();  // invalidates
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  static std::unique_ptr<Timer> scheduled(std::chrono::milliseconds interval, bool repeats,
                                          std::function<void()> block) {
    return std::make_unique<Timer>(interval, repeats, std::move(block));
  }

  void invalidate();
  bool isValid() const;
  std::chrono::milliseconds interval() const;
  bool repeats() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
