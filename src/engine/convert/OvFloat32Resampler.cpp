/*
 * Input goes through a libsoxr converter into the chosen stage's pending queue, and a counted
 * share of that queue is copied to the caller. The size of the share comes from the stage's
 * running totals, not from what libsoxr made in that call, so its bursts stay in the queue.
 * Draining uses the same path without the hold-back and then clears both stages, which readies
 * them for another stream.
 */
#include "engine/convert/OvFloat32Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

namespace {

soxr_t makeConverter(uint32_t inputRate, uint32_t outputRate, double precisionBits) {
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_32_BITQ, SOXR_LINEAR_PHASE);
  quality.precision = precisionBits;
  quality.passband_end = OvFloat32Resampler::kPassbandEnd;
  quality.stopband_begin = OvFloat32Resampler::kStopbandBegin;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t converter = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
  if (error) {
    if (converter) soxr_delete(converter);
    return nullptr;
  }
  return converter;
}

}  // namespace

OvFloat32Resampler::OvFloat32Resampler(uint32_t inputRate, uint32_t outputRate)
    : inputRate_(inputRate), outputRate_(outputRate) {
  // The zero tests come first because the remainder by a zero output rate is undefined. Returning
  // here leaves both converters null, which is what isValid() tests.
  if (inputRate == 0 || outputRate == 0 || inputRate % outputRate != 0) return;
  normal_.converter = makeConverter(inputRate, outputRate, kNormalPrecisionBits);
  high_.converter = makeConverter(inputRate, outputRate, kHighPrecisionBits);
  if (!normal_.converter || !high_.converter) {
    if (normal_.converter) soxr_delete(normal_.converter);
    if (high_.converter) soxr_delete(high_.converter);
    normal_.converter = high_.converter = nullptr;
  }
}

OvFloat32Resampler::~OvFloat32Resampler() {
  if (normal_.converter) soxr_delete(normal_.converter);
  if (high_.converter) soxr_delete(high_.converter);
}

uint32_t OvFloat32Resampler::convert(const void* input, uint32_t inputBytes, OvAudioBufferSet* output) {
  if (!isValid() || !output) return 0;
  output->resize(1);
  const size_t count = inputBytes / sizeof(float);
  // A null input would tell libsoxr that the stream has ended.
  if (count == 0 || !input) return 0;
  // The flag is read once, so a whole call stays with one stage. A stage counts only its own
  // input, so one picked for the first time yields nothing until its own hold-back is filled.
  return convertWith(isHighQuality() ? high_ : normal_, static_cast<const float*>(input), count, output);
}

uint32_t OvFloat32Resampler::convertWith(Stage& stage, const float* samples, size_t count,
                                         OvAudioBufferSet* output) {
  const uint32_t ratio = inputRate_ / outputRate_;
  compact(stage);
  size_t consumed = 0;
  while (consumed < count) {
    const size_t base = stage.pending.size();
    const size_t room = (count - consumed) / ratio + 4096;
    stage.pending.resize(base + room);
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t error = soxr_process(stage.converter, samples + consumed, count - consumed, &used,
                                            stage.pending.data() + base, room, &made);
    stage.pending.resize(base + made);
    // Without progress the loop would spin forever. Input left over here is dropped and not
    // counted.
    if (error || (used == 0 && made == 0)) break;
    consumed += used;
  }
  stage.inputSamples += consumed;

  const uint64_t due = stage.inputSamples / ratio;
  // At ratio 2, calls of 4096 samples add 2048 due each: the fourth reaches 8192 and still yields
  // nothing, the fifth reaches 10240 and yields 2048.
  return handOut(stage, due > kHoldBackSamples ? due - kHoldBackSamples : 0, output);
}

uint32_t OvFloat32Resampler::handOut(Stage& stage, uint64_t target, OvAudioBufferSet* output) {
  // The inner minimum keeps the unsigned difference from wrapping below zero. The outer one limits
  // the share to what is queued; a shortfall stays owed, since handedOut grows only by what was
  // copied.
  const size_t share = size_t(std::min<uint64_t>(target - std::min(target, stage.handedOut),
                                                 stage.pending.size() - stage.pendingStart));
  output->ensureSize(share * sizeof(float));
  if (share > 0) std::memcpy(output->data(0), stage.pending.data() + stage.pendingStart, share * sizeof(float));
  stage.pendingStart += share;
  stage.handedOut += share;
  return uint32_t(share * sizeof(float));
}

uint32_t OvFloat32Resampler::drain(OvAudioBufferSet* output) {
  if (!isValid() || !output) return 0;
  output->resize(1);
  Stage& stage = isHighQuality() ? high_ : normal_;
  compact(stage);
  for (;;) {
    const size_t base = stage.pending.size();
    stage.pending.resize(base + 4096);
    size_t made = 0;
    // Null input tells libsoxr that the stream has ended, so it releases its tail over repeated
    // calls until it makes nothing.
    const soxr_error_t error = soxr_process(stage.converter, nullptr, 0, nullptr, stage.pending.data() + base, 4096, &made);
    stage.pending.resize(base + made);
    if (error || made == 0) break;
  }
  // The target caps the total at input / ratio; any surplus from the flush is discarded by the
  // reset, which the converter also needs before it can take new input.
  const uint32_t bytes = handOut(stage, stage.inputSamples / (inputRate_ / outputRate_), output);
  reset();
  return bytes;
}

void OvFloat32Resampler::reset() {
  if (!isValid()) return;
  clear(normal_);
  clear(high_);
}

void OvFloat32Resampler::compact(Stage& stage) {
  // Keep the unread part at the front so that the queue stops growing once warm; only once the
  // read part is the larger one, so that each sample is moved at most about once.
  if (stage.pendingStart == 0 || stage.pendingStart < stage.pending.size() - stage.pendingStart) return;
  const size_t left = stage.pending.size() - stage.pendingStart;
  std::memmove(stage.pending.data(), stage.pending.data() + stage.pendingStart, left * sizeof(float));
  stage.pending.resize(left);
  stage.pendingStart = 0;
}

void OvFloat32Resampler::clear(Stage& stage) {
  soxr_clear(stage.converter);
  stage.pending.clear();
  stage.pendingStart = 0;
  stage.inputSamples = 0;
  stage.handedOut = 0;
}
