/*
 * Plays prompt chains through a mixer that an output of its own pulls from. play() fills the mixer
 * and opens an output if none is open, render() mixes on the output's thread, and closeIfDone()
 * has to be called from outside to notice the end, as nothing here closes by itself.
 */
#include "playback/control/ShortSoundOutput.h"

#include <algorithm>
#include <vector>

#include "engine/output/OvAlsaDeviceOutput.h"

ShortSoundOutput::ShortSoundOutput(OutputFactory makeOutput) : makeOutput_(std::move(makeOutput)) {
  if (!makeOutput_)
    makeOutput_ = [] {
      OvAlsaDeviceOutput::Options options;
      // Shared, so a prompt never takes a device another program (or the engine) may want.
      options.pcmName = "default";
      return std::make_unique<OvAlsaDeviceOutput>(std::move(options));
    };
}

ShortSoundOutput::~ShortSoundOutput() { close(); }

OvStreamDescription ShortSoundOutput::format() {
  OvStreamDescription format;
  format.mSampleRate = kSampleRateHz;
  format.mFormatID = kOvAudioFormatLinearPCM;
  format.mFormatFlags = kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsPacked | kOvAudioFormatFlagIsNonInterleaved;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = kChannels;
  format.mBitsPerChannel = 32;
  return format;
}

bool ShortSoundOutput::play(OvShortSoundMixer::Chain sounds) {
  if (sounds.empty()) {
    close();
    return true;
  }
  mixer_.play(std::move(sounds));
  if (output_) return true;
  auto output = makeOutput_ ? makeOutput_() : nullptr;
  // Set before open(), so the output never runs without a source.
  if (output) output->setRenderFunction(&ShortSoundOutput::render, this);
  if (!output || !output->open(format())) {
    // Drops the chain just queued, which has no output to play it.
    mixer_.stop();
    return false;
  }
  if (!output->start()) {
    output->close();
    mixer_.stop();
    return false;
  }
  // Kept only once started, so isOpen() means a running output.
  output_ = std::move(output);
  return true;
}

void ShortSoundOutput::closeIfDone() {
  if (output_ && !mixer_.isPlaying()) close();
}

void ShortSoundOutput::close() {
  if (output_) {
    // The output stops before the mixer is cleared, since render() reads it.
    output_->stop();
    output_->close();
    output_.reset();
  }
  mixer_.stop();
}

int32_t ShortSoundOutput::render(void* context, uint32_t frames, OvAudioBufferList* buffers) {
  auto* self = static_cast<ShortSoundOutput*>(context);
  if (!buffers || buffers->mNumberBuffers == 0) return -1;
  float* planes[kChannels] = {};
  const uint32_t channels = std::min<uint32_t>(buffers->mNumberBuffers, kChannels);
  // Surplus planes are silenced too: with six buffers, two get sound and four stay zero.
  for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c) {
    auto* plane = static_cast<float*>(buffers->mBuffers[c].mData);
    if (!plane) return -1;
    std::fill(plane, plane + frames, 0.0f);
    if (c < channels) planes[c] = plane;
  }
  self->mixer_.mixInto(planes, channels, frames, kSampleRateHz);
  return 0;
}
