// One open ALSA playback PCM for a real-time output thread. A hw: device is opened for exclusive,
// bit-perfect output: no resampling, interleaved frames in the first of S32_LE, S24_3LE or
// S16_LE (by default) that the device offers. Writes block until the device took every frame;
// an underrun (xrun) or a suspend is recovered and counted, and requestStop() makes a blocked
// write return at once. Float samples are scaled by 2^31, 2^23 or 2^15, rounded and clipped,
// so 16- and 24-bit sources reach a 24- or 32-bit device unchanged.
//
// The period is the preferred IO buffer duration (4096 frames at 44.1 kHz) at the open rate,
// at most 4096 frames; the buffer holds four periods.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Error.h"

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

class AudioDevice {
 public:
  enum class SampleFormat : uint8_t { S16LE, S24_3LE, S32LE };
  static constexpr uint32_t kMaxPeriodFrames = 4096;
  static constexpr uint32_t kPeriodsPerBuffer = 4;
  static constexpr const char* kDefaultPcmName = "default";
  static constexpr const char* kErrorDomain = "AudioDevice";
  enum ErrorCode : long { kErrorOpen = 1, kErrorFormat = 2, kErrorLost = 3, kErrorNotOpen = 4, kErrorBusy = 5 };

  struct Config {
    uint32_t sampleRate = 44100;
    uint32_t channels = 2;
    // Preference order; the first the device offers is used.
    std::vector<SampleFormat> formats = {SampleFormat::S32LE, SampleFormat::S24_3LE,
                                         SampleFormat::S16LE};
    // 0: the preferred IO buffer duration at the open rate.
    uint32_t periodFrames = 0;
    double preferredIOBufferSeconds = 4096.0 / 44100.0;
  };

  static uint32_t bytesPerSample(SampleFormat format);
  static const char* formatName(SampleFormat format);

  AudioDevice() = default;
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens `pcmName` exclusively at exactly the config's rate, channels and one of its formats.
  bool open(const std::string& pcmName, const Config& config, Error* error = nullptr);
  // Opens `hwName`; when that fails opens the shared "default" device, which may resample.
  bool openWithFallback(const std::string& hwName, const Config& config, Error* error = nullptr);
  // Why `hwName` did not open when the last openWithFallback fell back (kErrorBusy while another
  // program holds it); empty otherwise.
  const Error& fallbackReason() const { return fallbackReason_; }
  // Waits for queued frames to play out (not after requestStop()).
  void drain();
  // Discards queued frames at once (pause, stop): no xrun counted. The next write prepares the
  // device again.
  void drop();
  void close();

  bool isOpen() const { return pcm_ != nullptr; }
  bool isFallback() const { return fallback_; }
  const std::string& pcmName() const { return pcmName_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t channels() const { return channels_; }
  SampleFormat format() const { return format_; }
  uint32_t bytesPerFrame() const { return bytesPerSample(format_) * channels_; }
  uint32_t periodFrames() const { return periodFrames_; }
  uint32_t bufferFrames() const { return bufferFrames_; }
  uint64_t xrunCount() const { return xruns_.load(std::memory_order_relaxed); }

  // Real-time thread. Each write blocks until every frame was taken; false when the device was
  // lost, is not open, or requestStop() was called (the frames not yet taken are dropped).
  // Float samples, one plane per channel.
  bool write(std::span<const float* const> planes, uint32_t frames);
  // Frames already in the device format, interleaved.
  bool writeInterleaved(std::span<const uint8_t> bytes);
  // Interleaved packed 24-bit little-endian samples (DoP words) placed unchanged in the device's
  // 24- or 32-bit container (the low byte of a 32-bit container is zero). False on S16_LE.
  bool writePacked24(std::span<const uint8_t> samples);

  // Any thread: makes blocked and later writes return false until clearStop().
  void requestStop() { stopRequested_.store(true, std::memory_order_release); }
  void clearStop() { stopRequested_.store(false, std::memory_order_release); }

  // Runs `use` with this process's open handle of hw card `card`, device `device` while it stays
  // open; false (and `use` not run) when this process does not hold that device.
  static bool withOwnHandle(int card, int device, const std::function<void(snd_pcm_t*)>& use);

 private:
  bool openPcm(const std::string& pcmName, const Config& config, bool allowResample, Error* error);
  // Writes whole frames of device-format bytes, recovering xruns.
  bool writeFrames(const uint8_t* bytes, uint32_t frames);
  bool recover(int error);

  snd_pcm_t* pcm_ = nullptr;
  std::string pcmName_;
  bool fallback_ = false;
  Error fallbackReason_;
  uint32_t sampleRate_ = 0;
  uint32_t channels_ = 0;
  SampleFormat format_ = SampleFormat::S32LE;
  uint32_t periodFrames_ = 0;
  uint32_t bufferFrames_ = 0;
  int card_ = -1;
  int device_ = -1;
  std::vector<uint8_t> scratch_;  // one period in the device format
  std::vector<int32_t> integers_;  // one period of planar integers on the way to scratch_
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> prepareDue_{false};  // dropped: prepare before the next write
};

}  // namespace platform
