/*
 * Turns the transmitter's reports into two decisions: how many frames may still be sent, and
 * whether the bit rate should move. For the rate, `AutoBitRate::poll` derives a delivery figure
 * from two successive reports, smooths it and the empty-buffer figure with `RunningAverage`, and
 * lets a `LevelClassifier` judge each. Only when both verdicts agree does the rate change. `reset`
 * must come before the first poll of a stream, since it sets the averaging windows.
 */
#include "earphones/lhdc/LhdcRateControl.h"

#include <algorithm>

namespace lhdc {

int getValidBitRate(int kbps) { return std::clamp(kbps, kMinBitRateKbps, kMaxBitRateKbps); }

std::optional<uint16_t> allowedTxFrames(uint16_t frameNo, uint32_t reportedFrame, uint16_t maxQueuedFrames) {
  // Frame numbers wrap at 16 bits, so the differences are taken modulo 65536. With 5 sent and
  // 65534 reported, 7 frames are in flight, and a maximum of 10 allows 3 more. With 9 reported,
  // the report is 4 ahead and gives no answer, which differs from 0, a full queue.
  const uint16_t ahead = uint16_t(uint16_t(reportedFrame) - frameNo);
  if (ahead != 0 && ahead < 0x8000) return std::nullopt;
  const uint16_t inFlight = uint16_t(frameNo - uint16_t(reportedFrame));
  return inFlight > maxQueuedFrames ? 0 : uint16_t(maxQueuedFrames - inFlight);
}

void RunningAverage::update(int32_t v) {
  if (count == 0) {
    maximum = minimum = v;
  } else {
    maximum = std::max(maximum, v);
    minimum = std::min(minimum, v);
  }
  if (count < window) {
    sum += v;
    count += 1;
  } else if (window > 0) {
    // Once the window is full, one average share is taken out before `v` is added: window 8, sum
    // 80 and value 18 give 18 + 70 = 88, an average of 11.
    sum = int32_t(v + int64_t(sum) * (window - 1) / window);
  }
  average = count ? float(sum) / float(count) : 0.0f;
}

// `low` is the upper threshold here: values from it up count as rising, values at or below `high`
// as falling. Anything between breaks both streaks, as 3500 does with 4000 and 3000. A verdict
// repeats while its streak lasts.
int LevelClassifier::classify(int32_t v) {
  if (v >= low) {
    ++riseCounter;
    fallCounter = 0;
    return riseCounter >= riseLimit ? 1 : 0;
  }
  riseCounter = 0;
  if (v > high) {
    fallCounter = 0;
    return 0;
  }
  ++fallCounter;
  return fallCounter >= fallLimit ? 2 : 0;
}

void AutoBitRate::reset() {
  slots_[0].reset(8);
  slots_[1].reset(5);
  slots_[2].reset(8);
  keepAliveReady_ = false;
}

std::optional<int> AutoBitRate::poll(int32_t emptyBuffer, uint32_t timestampMs, uint16_t frameNumber, int currentKbps,
                                     int sampleRate, int bytesPerFrame, int bytesPerSample) {
  // Leaves the previous time and frame alone, so the next usable report measures across the gap.
  if (emptyBuffer == -1) return std::nullopt;
  std::optional<int> changed;
  if (!keepAliveReady_) {
    // 92 % of the sample frames due per millisecond: 44 at 48000 Hz. This first report only sets
    // the baseline.
    const int32_t threshold = int32_t(int64_t(sampleRate) * 92 / 100000);
    classifiers_[0] = LevelClassifier{threshold, threshold, 8, 3, 0, 0};
    classifiers_[1] = LevelClassifier{4000, 3000, 1, 8, 0, 0};
    keepAliveReady_ = true;
  } else {
    const uint32_t frames = uint16_t(frameNumber - previousFrame_);
    const uint32_t elapsed = timestampMs - previousTimestamp_;
    const uint32_t perFrame = uint32_t(bytesPerFrame);
    const uint32_t perSample = uint32_t(bytesPerSample);
    // Ten frames of 960 bytes in 50 ms at 4 bytes per sample frame give 9600 / 50 / 4 = 48.
    const uint32_t delivery = (elapsed == 0 || perSample == 0) ? 0 : frames * perFrame / elapsed / perSample;
    slots_[0].update(int32_t(delivery));
    slots_[1].update(emptyBuffer);
    const int c = classifiers_[0].classify(int32_t(slots_[0].average));
    const int f = classifiers_[1].classify(int32_t(slots_[1].average));
    int rate = -1;
    if (c == 2 && f == 1) rate = kMinBitRateKbps;
    if (c == 1 && f == 2) rate = getValidBitRate(currentKbps + kBitRateStepKbps);
    if (rate > 0) {
      // Both streaks start again even when the rate is already at its bound, so another step up
      // needs 8 more agreeing reports; the averages carry on.
      for (auto& k : classifiers_) k.riseCounter = k.fallCounter = 0;
      if (rate != currentKbps) changed = rate;
    }
  }
  previousTimestamp_ = timestampMs;
  previousFrame_ = frameNumber;
  return changed;
}

}  // namespace lhdc
