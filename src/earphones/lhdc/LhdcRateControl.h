// The link's flow control and automatic bit rate. Flow: the transmitter reports the number of the
// last audio frame it took; the link keeps at most rate/512 frames in flight. Bit rate: from the
// same reports, the delivery (sample frames taken per millisecond) and the transmitter's
// empty-buffer figure are averaged; a delivery that stays low while the buffer empties drops the
// rate to 400 kbps, and a delivery that keeps up while the buffer stays full climbs 100 kbps at a
// time up to 1100.
#pragma once

#include <cstdint>
#include <optional>

namespace lhdc {

inline constexpr int kMinBitRateKbps = 400;
inline constexpr int kMaxBitRateKbps = 1100;
inline constexpr int kBitRateStepKbps = 100;

int getValidBitRate(int kbps);

// Frames the link may still send when the transmitter took `reportedFrame` and `frameNo` were sent;
// none for a reported frame ahead of `frameNo` (within half the 16-bit range): the report is from
// before the count restarted.
std::optional<uint16_t> allowedTxFrames(uint16_t frameNo, uint32_t reportedFrame, uint16_t maxQueuedFrames);

struct RunningAverage {
  int32_t maximum = 0, minimum = 0, sum = 0, count = 0, window = 0;
  float average = 0;
  void reset(int32_t w) { *this = RunningAverage{}; window = w; }
  void update(int32_t v);
};

struct LevelClassifier {
  int32_t low = 0, high = 0, riseLimit = 0, fallLimit = 0, riseCounter = 0, fallCounter = 0;
  // 1 risen, 2 fallen, 0 neither yet.
  int classify(int32_t v);
};

class AutoBitRate {
 public:
  // A new stream: averages and the first-report flag start again.
  void reset();
  // One flow report in automatic mode; the new rate when it changes.
  std::optional<int> poll(int32_t emptyBuffer, uint32_t timestampMs, uint16_t frameNumber, int currentKbps,
                          int sampleRate, int bytesPerFrame, int bytesPerSample);
  bool keepAliveReady() const { return keepAliveReady_; }
  const RunningAverage& slot(int i) const { return slots_[i]; }

 private:
  RunningAverage slots_[3];
  LevelClassifier classifiers_[2];
  uint32_t previousTimestamp_ = 0;
  uint16_t previousFrame_ = 0;
  bool keepAliveReady_ = false;
};

}  // namespace lhdc
