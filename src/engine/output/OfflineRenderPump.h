// Pulls rendered blocks out of the graph's generic output and hands them to a consumer (the
// wireless transmitter, a file writer): 1024 float frames in two planar buffers per block, one
// render call each.
//
// Consumer contract: the output callback runs on the pump thread and must copy the block before it
// returns (the same buffers are rendered into again). It may block, and a consumer that cannot take
// blocks faster than it plays them should: that is how it sets the pace (a bounded hand-off; see
// OvOfflineBlockQueue). A consumer that never blocks is held to real time by the pacing fallback,
// unless pacing is switched off for batch rendering: rendered back to back, a whole song would reach
// such a consumer in seconds and overrun whatever queue it plays from, dropping the audio. An unpaced
// pump runs at normal priority, so it never spins at real-time priority.
//
// End of the input: the render path marks the output frame (counted from the graph's build) at which
// the graph's input ended. The pump always renders on to that frame, even when asked to stop, so a
// resampler's delayed tail comes out, and cuts the block that crosses it. When the graph stops there
// (a switch to a source of another format) or the queue ended with stop-at-end set, nothing follows
// the mark: the consumer receives exactly the rendered audio, and the pump ends by itself. A block
// filled out with silence past the mark would put a gap into the consumer's stream at every such
// switch, and stopping before the mark would lose the tail's last samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/output/IOvAudioOutput.h"
#include "engine/pcm/OvAudioBufferList.h"

class OfflineRenderPump {
 public:
  using StartCallback = void (*)(void* context);
  using StopCallback = void (*)(void* context);
  using OutputCallback = void (*)(void* context, uint32_t frames, OvAudioBufferList* buffers);

  // What follows a marked end.
  enum class EndKind {
    Queue,       // the last source ended: silence follows unless stop-at-end is set
    GraphStops,  // the graph is being stopped for a source of another format: nothing follows
  };

  static constexpr uint32_t kBlockFrames = 1024;
  static constexpr uint32_t kBufferBytes = kBlockFrames * sizeof(float);
  static constexpr int kRealtimePriority = 20;
  // How far a non-blocking consumer may run ahead of real time before the fallback sleeps.
  static constexpr double kPacingLeadSeconds = 0.1;
  // Farthest marked end a stop still renders on to (a resampler's delay is a few milliseconds).
  static constexpr double kMaxDrainSeconds = 1.0;

  OfflineRenderPump() = default;
  OfflineRenderPump(const OfflineRenderPump&) = delete;
  OfflineRenderPump& operator=(const OfflineRenderPump&) = delete;
  ~OfflineRenderPump() { stop(); }

  void setCallbacks(StartCallback start, StopCallback stop, OutputCallback output, void* context);
  // A new graph (or none): output frames count from 0 again, and no end is marked.
  void setOutputUnit(IOvAudioOutput* unit, double sampleRateHz);
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  bool isEnabled() const { return enabled_.load(); }
  // Pacing on (default): blocks never run more than kPacingLeadSeconds ahead of real time.
  // Off: as fast as the consumer takes them, at normal priority.
  void setPacing(bool paced) { paced_.store(paced); }
  bool isPaced() const { return paced_.load(); }
  // On: the end of the queue ends the pump (batch rendering to a file); off (default): silence
  // follows, as a device would play it.
  void setStopAtEnd(bool stop) { stopAtEnd_.store(stop); }
  // True from start() until the pump thread leaves its loop (stopped, at the end, or failed).
  bool isRunning() const { return running_.load(); }
  // Whether the last run got as far as a marked end (rather than being stopped early or failing).
  bool reachedEnd() const { return reachedEnd_.load(); }

  // When enabled: starts the pump thread. Throws std::runtime_error("thread constructor failed").
  void start();
  // Asks the thread to end (after rendering on to a marked end ahead) and joins it.
  void stop();

  // Render thread only, from inside a render call of this pump's graph.
  // Counts every build of a graph: a render path keeping its own input count starts again when
  // this changes.
  uint64_t graphSerial() const { return graphSerial_; }
  // The graph's input ended at this output frame (counted from the build).
  void markEnd(uint64_t outputFrame, EndKind kind);
  // More input followed a marked end after all.
  void clearEnd() { endMarked_ = false; }

 private:
  void run();
  // How many of the block's frames reach the consumer, and whether the pump ends after them.
  uint32_t framesToDeliver(uint32_t blockFrames, bool& last) const;

  StartCallback startCallback_ = nullptr;
  StopCallback stopCallback_ = nullptr;
  OutputCallback outputCallback_ = nullptr;
  void* context_ = nullptr;
  IOvAudioOutput* outputUnit_ = nullptr;
  double sampleRateHz_ = 0;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> paced_{true};
  std::atomic<bool> stopAtEnd_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> reachedEnd_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  std::thread thread_;

  // Changed only while no pump thread runs, or by the pump thread itself.
  uint64_t graphSerial_ = 0;
  uint64_t graphFrames_ = 0;  // output frames rendered since the build
  bool endMarked_ = false;
  uint64_t endFrame_ = 0;
  EndKind endKind_ = EndKind::Queue;
};
