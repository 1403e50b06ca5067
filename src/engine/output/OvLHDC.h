// The wireless transmitter as the engine's offline output sees it: a consumer of non-interleaved
// float blocks at 96000 Hz that converts them to 24-bit (clipped at ±0.9999) before returning.
// There is no transmitter on this platform: the shared manager is a transmitter that never opens,
// unless a program or a test installs one of its own.
#pragma once

#include <cstdint>
#include <string>

class OvLHDC;

class OvLHDCDelegate {
 public:
  virtual ~OvLHDCDelegate() = default;
  virtual void lhdcDidConnected(OvLHDC&) {}
  virtual void lhdcDiPrepared(OvLHDC&) {}
  virtual void lhdcDidDisconnected(OvLHDC&) {}
};

class OvLHDC {
 public:
  static constexpr uint32_t kSamplingRateHz = 96000;
  static constexpr float kClip = 0.9999f;

  virtual ~OvLHDC() = default;
  // The installed transmitter, or one that never opens.
  static OvLHDC& sharedManager();
  // Installs a transmitter (null: back to none); the caller keeps it alive while installed.
  static void setSharedManager(OvLHDC* manager);

  // The accessory protocol of the transmitter to connect to whenever one appears.
  virtual void setAutoConnect(const std::string& accessoryProtocol) { autoConnectProtocol_ = accessoryProtocol; }
  const std::string& autoConnectProtocol() const { return autoConnectProtocol_; }

  void setDelegate(OvLHDCDelegate* delegate) { delegate_ = delegate; }
  OvLHDCDelegate* delegate() const { return delegate_; }
  virtual bool opened() { return false; }
  virtual bool startWithSamplingrate(uint32_t rateHz, uint32_t channels) { return false; }
  virtual void stop() {}
  // May block until the transmitter has room: this is what paces the offline render.
  virtual void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) {}

  // A float sample as the transmitter's 24-bit word.
  static int32_t toInt24(float sample);

 private:
  OvLHDCDelegate* delegate_ = nullptr;
  std::string autoConnectProtocol_;
};
