// The audio backend over ALSA: enumerates the playback PCM devices of every card
// (snd_ctl card and PCM info), names and classifies them from the driver, the card and PCM
// names, the jack and speaker controls and, for USB audio class devices, the USB descriptor
// strings in sysfs; probes rates on the hw: device with the hardware parameter space (nothing
// is played); watches udev "sound" events for hot-plug and the cards' control events for jacks,
// and the sound server's default output (SoundServerWatch) for a network sink.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/AudioBackend.h"

namespace platform {

class SoundServerWatch;

class AlsaBackend final : public AudioBackend {
 public:
  // What classification looks at, gathered per PCM device.
  struct PortFacts {
    std::string driver;    // "USB-Audio", "HDA-Intel", "Dummy" ...
    std::string cardId;
    std::string cardName;
    std::string pcmId;
    std::string pcmName;   // "ALC892 Analog", "HDMI 0" ...
    bool onUsbBus = false;
    std::optional<bool> headphonePlugged;  // a headphone jack control, when the card has one
    bool hasSpeaker = false;               // a speaker control or phantom jack
    bool hasAnalogJack = false;            // headphone or line-out controls
  };

  // The USB descriptor strings of a card's device, read from sysfs.
  struct UsbStrings {
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string revision;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
  };

  // `sysfsRoot` is "/sys" outside tests.
  explicit AlsaBackend(std::filesystem::path sysfsRoot = "/sys");
  ~AlsaBackend() override;

  std::vector<AudioPort> outputPorts() override;
  AudioRateProbe probeRates(const AudioPort& port, std::span<const uint32_t> rates) override;
  bool isHeldByAnotherProgram(const AudioPort& port) override;
  bool watch(std::function<void()> changed) override;
  std::vector<SoundServerOutput> soundServerOutputs() override;
  bool chooseSoundServerOutput(const std::string& name) override;

  static AudioPortType classify(const PortFacts& facts);
  // USB strings of sound card `card` under `sysfsRoot`; nullopt when the card is not on USB.
  static std::optional<UsbStrings> readUsbStrings(const std::filesystem::path& sysfsRoot, int card);
  // "0100" → "1.00", "0213" → "2.13"; "" for text that is not four hex digits.
  static std::string revisionFromBcd(const std::string& bcdDevice);

  // The shared output behind ALSA's "default" PCM (the sound server's device), listed before the
  // cards: nullopt when "default" cannot be opened for playback. Named after the sound server
  // that serves it.
  static std::optional<AudioPort> sharedDefaultPort();
  static constexpr const char* kSharedPortUid = "alsa:default";
  // "PipeWire" or "PulseAudio" when its socket is in the user's runtime folder ($XDG_RUNTIME_DIR),
  // else "" (ALSA's own configuration decides where "default" goes).
  static std::string soundServerName();
  // Probes an ALSA PCM by name (any PCM, plugins included).
  static AudioRateProbe probePcm(const std::string& pcmName, std::span<const uint32_t> rates);

 private:
  void watchLoop(int stopFd);
  void stopWatching();

  std::filesystem::path sysfsRoot_;
  std::mutex watchMutex_;  // guards the watcher's start and stop
  // Started with the watcher when a sound server runs; read by the watcher's thread only.
  std::unique_ptr<SoundServerWatch> soundServer_;
  // What the watcher last read from it, for the shared port of outputPorts().
  std::atomic<bool> networkDefault_{false};
  std::mutex serverMutex_;  // guards the two below
  int serverOutputCount_ = 0;
  std::string serverOutputName_;
  std::function<void()> changed_;
  std::thread watcher_;
  int stopFd_ = -1;
};

}  // namespace platform
