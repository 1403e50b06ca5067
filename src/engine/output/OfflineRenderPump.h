// Pulls rendered blocks out of the graph's generic output and hands them to a consumer (the
// wireless transmitter, a file writer): 1024 float frames in two planar buffers per block.
//
// Consumer contract: the output callback runs on the pump thread and must copy the block before it
// returns (the same buffers are rendered into again). It may block, and a consumer that cannot take
// blocks faster than it plays them should: that is how it sets the pace (a bounded hand-off; see
// OvOfflineBlockQueue). A consumer that never blocks is held to real time by the pacing fallback,
// unless pacing is switched off for batch rendering; an unpaced pump runs at normal priority, so it
// never spins at real-time priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/output/IOvAudioOutput.h"
#include "engine/pcm/OvAudioBufferList.h"

class OfflineRenderPump {
 public:
  using StartCallback = void (*)(void* context);
  using StopCallback = void (*)(void* context);
  using OutputCallback = void (*)(void* context, uint32_t frames, OvAudioBufferList* buffers);

  static constexpr uint32_t kBlockFrames = 1024;
  static constexpr uint32_t kBufferBytes = kBlockFrames * sizeof(float);  // 4096
  static constexpr int kRealtimePriority = 20;
  // How far a non-blocking consumer may run ahead of real time before the fallback sleeps.
  static constexpr double kPacingLeadSeconds = 0.1;

  OfflineRenderPump() = default;
  OfflineRenderPump(const OfflineRenderPump&) = delete;
  OfflineRenderPump& operator=(const OfflineRenderPump&) = delete;
  ~OfflineRenderPump() { stop(); }

  void setCallbacks(StartCallback start, StopCallback stop, OutputCallback output, void* context);
  void setOutputUnit(IOvAudioOutput* unit, double sampleRateHz);
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  bool isEnabled() const { return enabled_.load(); }
  // Pacing on (default): blocks never run more than kPacingLeadSeconds ahead of real time.
  // Off: as fast as the consumer takes them, at normal priority.
  void setPacing(bool paced) { paced_.store(paced); }
  bool isPaced() const { return paced_.load(); }
  bool isRunning() const { return thread_.joinable(); }

  // When enabled: starts the pump thread. Throws std::runtime_error("thread constructor failed").
  void start();
  // Asks the thread to end and joins it.
  void stop();

 private:
  void run();

  StartCallback startCallback_ = nullptr;
  StopCallback stopCallback_ = nullptr;
  OutputCallback outputCallback_ = nullptr;
  void* context_ = nullptr;
  IOvAudioOutput* outputUnit_ = nullptr;
  double sampleRateHz_ = 0;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> paced_{true};
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
};
