// Voice prompts heard while the music is not coming out of this computer's own output (a network
// renderer plays it, or the streaming service's player does): the prompts go to the sound
// server's shared device on an output of their own, as the engine would have mixed them over
// the music. The output is opened for a chain of prompts and closed again once they are heard.
//
// Threads: play(), closeIfDone() and close() on the main thread; the render call on the output's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/graph/OvShortSoundMixer.h"
#include "engine/output/IOvAudioOutput.h"

class ShortSoundOutput {
 public:
  using OutputFactory = std::function<std::unique_ptr<IOvAudioOutput>()>;
  static constexpr double kSampleRateHz = 48000;
  static constexpr uint32_t kChannels = 2;

  // `makeOutput` empty: the sound server's shared "default" device.
  explicit ShortSoundOutput(OutputFactory makeOutput = {});
  ~ShortSoundOutput();
  ShortSoundOutput(const ShortSoundOutput&) = delete;
  ShortSoundOutput& operator=(const ShortSoundOutput&) = delete;

  // Plays the chain in place of any still playing; false when no output would open.
  bool play(OvShortSoundMixer::Chain sounds);
  // Closes the output when every prompt has been heard.
  void closeIfDone();
  // Stops any prompt and closes the output.
  void close();
  bool isOpen() const { return output_ != nullptr; }

  // The format prompts are rendered in: float, one plane per channel.
  static OvStreamDescription format();

 private:
  static int32_t render(void* context, uint32_t frames, OvAudioBufferList* buffers);

  OutputFactory makeOutput_;
  OvShortSoundMixer mixer_;
  std::unique_ptr<IOvAudioOutput> output_;
};
