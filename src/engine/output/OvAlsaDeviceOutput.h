// The device output over an ALSA playback PCM: a real-time thread of its own renders one device
// period at a time through the graph's render function and writes it to the device, so the
// device's pace drives the graph.
//
// The graph's output format decides the path. The float working format (non-interleaved) is PCM:
// the device opens at its rate and channels in the first integer format it offers and falls back
// to the sound server's shared "default" device when it refuses (held by another program, gone)
// or is lost while playing, so a held card never means silence. The 24-bit integer DoP format (DSD over PCM, v1.1; packed
// in 3 bytes or aligned high in 4) is direct: the DoP words go out unchanged in an S24_3LE or
// S32_LE container of a device opened exactly (never "default", never S16_LE), and every gap
// (a failed render, the play-out on stop) is filled with DoP idle frames that continue the
// marker phase, so a DAC never loses DoP lock.
#pragma once

#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/IOvAudioOutput.h"
#include "engine/output/OvDoPIdleFiller.h"
#include "platform/AudioDevice.h"

namespace platform {
class AudioSession;
}

class OvAlsaDeviceOutput final : public IOvAudioOutput {
 public:
  using SampleFormat = platform::AudioDevice::SampleFormat;

  static constexpr int kRealtimePriority = 20;
  static constexpr const char* kThreadName = "alsa output";
  // Direct output plays out what the device holds, then this many periods of idle frames, before
  // it stops; a device that takes longer than its buffer plus this slack is cut off.
  static constexpr uint32_t kStopIdlePeriods = 1;
  static constexpr int kStopSlackMs = 250;

  struct Options {
    // The PCM to open; empty: the audio session's current output (with the "default" fallback
    // for PCM output).
    std::string pcmName;
    // Where the current output and the preferred IO buffer duration come from; null: the shared
    // session when no PCM is named, else the session's default duration.
    platform::AudioSession* session = nullptr;
    // Device sample formats in order of preference (direct output uses only the 24-bit-capable ones).
    std::vector<SampleFormat> formats = {SampleFormat::S32LE, SampleFormat::S24_3LE,
                                         SampleFormat::S16LE};
    // Told after each PCM open of the current route's device, with null when that device plays,
    // else why the sound server's shared device plays instead (the device refused to open, e.g.
    // held by another program: kErrorFellBack; or went away while playing: kErrorDeviceLost,
    // told from the output thread). Domain kErrorDomain, user info kFallbackPcmKey.
    std::function<void(const platform::Error*)> onRouteOpened;
  };

  static constexpr const char* kErrorDomain = "OvAlsaDeviceOutput";
  enum ErrorCode : long { kErrorFormat = 1, kErrorNoDevice = 2, kErrorFellBack = 3, kErrorDeviceLost = 4 };
  // The PCM name of the device that did not play, and whether another program held it.
  static constexpr const char* kFallbackPcmKey = "pcmName";
  static constexpr const char* kFallbackBusyKey = "busy";

  OvAlsaDeviceOutput();
  explicit OvAlsaDeviceOutput(Options options);
  ~OvAlsaDeviceOutput() override;

  bool open(const OvStreamDescription& format) override;
  bool start() override;
  void stop() override;
  void close() override;
  bool isGeneric() const override { return false; }
  // Any thread: the output thread reopens the device when it is lost.
  uint32_t latencyFrames() const override { return latencyFrames_.load(std::memory_order_relaxed); }

  bool isOpen() const { return device_.isOpen(); }
  bool isDirect() const { return direct_; }
  // Why the last open failed (empty after a successful one).
  const platform::Error& openError() const { return openError_; }
  // The device as opened (name, format, period).
  const platform::AudioDevice& device() const { return device_; }
  // Underruns and suspends the device recovered from since open.
  uint64_t xrunCount() const { return device_.xrunCount(); }
  // Periods written since open (idle periods of a stop included).
  uint64_t renderedPeriods() const { return renderedPeriods_.load(std::memory_order_relaxed); }
  // The device went away while playing; the thread has ended.
  bool isDeviceLost() const { return deviceLost_.load(std::memory_order_acquire); }

 private:
  bool openDevice(const OvStreamDescription& format);
  bool failAllocation();
  void run();
  // One period from the graph into the period buffers; false when the device write failed.
  bool playPeriod();
  bool writeDirect();
  void playIdleTail();
  // After the route's device was lost mid-play: the shared device at the same format, so the
  // song plays on; false when that is what was lost or it does not open either.
  bool reopenShared();
  void tellRoute(const platform::Error* fallback) const;
  void joinThread();

  Options options_;
  OvStreamDescription format_{};
  platform::AudioDevice device_;
  platform::Error openError_;
  platform::AudioDevice::Config config_;
  bool direct_ = false;
  uint32_t periodFrames_ = 0;

  // Period buffers, sized at open: one float plane per channel, or one interleaved DoP buffer
  // in the graph's container (plus the device's 3-byte container when that differs).
  std::vector<std::vector<float>> planes_;
  std::vector<const float*> planePointers_;
  std::vector<uint8_t> dop_;
  std::vector<uint8_t> packed_;
  OvAudioBufferListPtr buffers_;
  std::optional<OvDoPIdleFiller> filler_;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> renderedPeriods_{0};
  std::atomic<bool> deviceLost_{false};
  std::atomic<uint32_t> latencyFrames_{0};  // the open device's buffer
  std::mutex doneMutex_;
  std::condition_variable doneCondition_;
  bool threadDone_ = false;  // guarded by doneMutex_
};
