#include "engine/graph/OvGraphFormatConverter.h"

#include <algorithm>
#include <cstring>

OvGraphFormatConverter::~OvGraphFormatConverter() { release(); }

void OvGraphFormatConverter::release() {
  if (soxr_) soxr_delete(soxr_);
  soxr_ = nullptr;
}

bool OvGraphFormatConverter::configure(const OvStreamDescription& input, uint32_t outputChannels,
                                       double outputRateHz, uint32_t maxPullFrames) {
  release();
  if (input.mChannelsPerFrame == 0 || input.mSampleRate <= 0 || outputRateHz <= 0 || outputChannels == 0 ||
      outputChannels > 2) {
    return false;
  }
  inputChannels_ = input.mChannelsPerFrame;
  outputChannels_ = outputChannels;
  maxPullFrames_ = std::max(maxPullFrames, kMaxFramesPerSlice);
  input_.assign(inputChannels_, std::vector<float>(maxPullFrames_));
  interleavedIn_.assign(size_t(maxPullFrames_) * outputChannels_, 0.0f);
  interleavedOut_.assign(size_t(kMaxFramesPerSlice) * outputChannels_, 0.0f);
  inputList_ = OvAllocateAudioBufferList(inputChannels_);
  if (!inputList_) return false;
  for (uint32_t c = 0; c < inputChannels_; ++c) {
    inputList_->mBuffers[c].mNumberChannels = 1;
    inputList_->mBuffers[c].mData = input_[c].data();
  }
  if (input.mSampleRate != outputRateHz) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(input.mSampleRate, outputRateHz, outputChannels_, &error, &io, &quality, &runtime);
    if (error || !soxr_) {
      release();
      return false;
    }
    if (soxr_set_input_fn(soxr_, &OvGraphFormatConverter::soxrInput, this, maxPullFrames_)) {
      release();
      return false;
    }
  }
  return true;
}

int32_t OvGraphFormatConverter::pullInput(uint32_t frames) {
  for (uint32_t c = 0; c < inputChannels_; ++c) inputList_->mBuffers[c].mDataByteSize = frames * 4;
  int32_t status = inputProc_ ? inputProc_(inputRefCon_, frames, inputList_.get()) : -1;
  if (status != 0) {
    // Never pass on what a failed pull left in the buffers.
    for (auto& in : input_) std::fill_n(in.begin(), frames, 0.0f);
  }
  return status;
}

size_t OvGraphFormatConverter::soxrInput(void* state, soxr_in_t* data, size_t requestedFrames) noexcept {
  auto* self = static_cast<OvGraphFormatConverter*>(state);
  const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(requestedFrames, self->maxPullFrames_));
  int32_t status = self->pullInput(frames);
  if (status != 0) self->lastStatus_ = status;
  // Interleaved hand-over: libsoxr's input-function path is dependable with interleaved buffers.
  // The channels are mapped on the way (one pass over the samples, not a copy and then another).
  const uint32_t channels = self->outputChannels_;
  float* dst = self->interleavedIn_.data();
  if (channels == 2) {
    const float* left = self->input_[0].data();
    const float* right = self->input_[std::min(1u, self->inputChannels_ - 1)].data();
    for (uint32_t i = 0; i < frames; ++i) {
      dst[i * 2] = left[i];
      dst[i * 2 + 1] = right[i];
    }
  } else {
    std::memcpy(dst, self->input_[0].data(), size_t(frames) * sizeof(float));
  }
  *data = dst;
  // Never report the end of input: the graph runs on, with silence when the source has none.
  return frames;
}

int32_t OvGraphFormatConverter::render(float* const* out, uint32_t frames) {
  frames = std::min(frames, kMaxFramesPerSlice);
  if (!soxr_) {
    // Equal rates: the source writes straight into the output planes (its channels past the
    // output's into their own buffers), instead of being copied there twice.
    for (uint32_t c = 0; c < inputChannels_; ++c) {
      inputList_->mBuffers[c].mData = c < outputChannels_ ? out[c] : input_[c].data();
      inputList_->mBuffers[c].mDataByteSize = frames * 4;
    }
    const int32_t status = inputProc_ ? inputProc_(inputRefCon_, frames, inputList_.get()) : -1;
    for (uint32_t c = 0; c < inputChannels_; ++c) {
      // Never pass on what a failed pull left in the buffers.
      if (status != 0) std::fill_n(static_cast<float*>(inputList_->mBuffers[c].mData), frames, 0.0f);
      inputList_->mBuffers[c].mData = input_[c].data();
    }
    // Mono stays mono on both sides of a stereo mixer.
    for (uint32_t c = inputChannels_; c < outputChannels_; ++c) {
      std::memcpy(out[c], out[inputChannels_ - 1], size_t(frames) * sizeof(float));
    }
    return status;
  }
  lastStatus_ = 0;
  const uint32_t channels = outputChannels_;
  uint32_t done = 0;
  while (done < frames) {
    size_t got = soxr_output(soxr_, interleavedOut_.data(), frames - done);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      for (uint32_t c = 0; c < channels; ++c) out[c][done + i] = interleavedOut_[i * channels + c];
    }
    done += static_cast<uint32_t>(got);
  }
  for (uint32_t c = 0; c < outputChannels_; ++c) std::fill(out[c] + done, out[c] + frames, 0.0f);
  return lastStatus_;
}
