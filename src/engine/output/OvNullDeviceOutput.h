// A device output without a sound card: a thread that pulls one period at a time from the graph at
// the pace a real device at the open rate would, and discards the samples. Used on headless machines
// and by tests until a real device backend is plugged in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/OvEngineClock.h"
#include "engine/output/IOvAudioOutput.h"

class OvNullDeviceOutput final : public IOvAudioOutput {
 public:
  static constexpr uint32_t kPeriodFrames = 1024;

  // `clock` paces the periods (the steady clock in the product).
  explicit OvNullDeviceOutput(std::shared_ptr<OvEngineClock> clock = OvEngineClock::steady());
  ~OvNullDeviceOutput() override;

  bool open(const OvStreamDescription& format) override;
  bool start() override;
  void stop() override;
  void close() override;
  bool isGeneric() const override { return false; }

  // Periods rendered since open.
  uint64_t renderedPeriods() const { return renderedPeriods_.load(std::memory_order_relaxed); }

 private:
  void run();

  std::shared_ptr<OvEngineClock> clock_;
  OvStreamDescription format_{};
  bool opened_ = false;
  std::vector<std::vector<uint8_t>> storage_;
  OvAudioBufferListPtr buffers_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;  // a stop ends the wait for the next period at once
  std::atomic<bool> stopRequested_{false};
  std::atomic<uint64_t> renderedPeriods_{0};
  std::thread thread_;
};
