// The small interface between the audio session and the sound system: which playback outputs
// exist, which sample rates one accepts, whether another program holds one, and a signal when
// any of that may have changed (hot-plug, jack). ALSA implements it (AlsaBackend); tests use a
// scriptable fake.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// What kind of output a port is, in the terms of a phone's audio route.
enum class AudioPortType : int {
  Headphones,      // an analog jack: headphones or line out
  BuiltInSpeaker,  // the machine's own speaker
  UsbAudio,        // a USB audio class device (DAC, headset, adapter)
  Bluetooth,       // a Bluetooth audio sink
  Hdmi,            // HDMI or DisplayPort
  Other,           // S/PDIF, virtual and unknown outputs
  SoundServer,     // the desktop's sound server (PipeWire, PulseAudio) behind ALSA's "default"
};

const char* audioPortTypeName(AudioPortType type);

// One playback output: an ALSA PCM device of a card, or the sound server's shared device.
struct AudioPort {
  std::string uid;      // stable across plugging: USB identity, else card id and device
  std::string name;     // shown to the user and used as the rate-cache key
  AudioPortType type = AudioPortType::Other;
  std::string pcmName;  // what to open: "hw:CARD=id,DEV=n" for exclusive output, "default" shared
  int card = -1;
  int device = -1;
  std::string cardId;
  std::string cardName;
  std::string driver;
  // From the USB device's descriptors (sysfs); empty for other buses.
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string revision;  // bcdDevice as "major.minor" ("1.00")
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // The sound server's port only: the server's default output is a network sink (another
  // machine's server through a tunnel, an AirPlay receiver), the desktop's wireless route.
  bool networkSink = false;
  // The sound server's port only: how many outputs the server has, and the description of the
  // one it plays to (its default), as the desktop names it.
  int serverOutputCount = 0;
  std::string serverOutputName;

  friend bool operator==(const AudioPort&, const AudioPort&) = default;
};

struct AudioRateProbe {
  enum class Status {
    Ok,           // `rates` holds the accepted rates (possibly none)
    Busy,         // another program holds the device exclusively
    Unavailable,  // the device could not be opened or queried
  };
  Status status = Status::Unavailable;
  std::vector<uint32_t> rates;
};

// One output of the desktop's sound server (a sink): the shared port plays to the default one.
struct SoundServerOutput {
  std::string name;         // the server's own name for it
  std::string description;  // what the desktop shows ("Built-in Audio Analog Stereo")
  bool network = false;     // plays on another machine
  bool isDefault = false;   // where the shared port's sound goes now
  friend bool operator==(const SoundServerOutput&, const SoundServerOutput&) = default;
};

class AudioBackend {
 public:
  AudioBackend() = default;
  AudioBackend(const AudioBackend&) = delete;
  AudioBackend& operator=(const AudioBackend&) = delete;
  virtual ~AudioBackend() = default;

  // Every playback output, in card and device order.
  virtual std::vector<AudioPort> outputPorts() = 0;
  // The rates among `rates` (kept in that order) that the port accepts exactly, in any of the
  // integer formats used for output.
  virtual AudioRateProbe probeRates(const AudioPort& port, std::span<const uint32_t> rates) = 0;
  // Whether another program holds the port (this process's own output does not count).
  virtual bool isHeldByAnotherProgram(const AudioPort& port) = 0;
  // Calls `changed` (on a thread of the backend's) whenever outputs or jacks may have changed;
  // an empty function stops watching. Returns false when changes cannot be watched.
  virtual bool watch(std::function<void()> changed) = 0;
  // The sound server's outputs while changes are watched and a server answers, else none.
  virtual std::vector<SoundServerOutput> soundServerOutputs() { return {}; }
  // Asks the sound server to play to output `name` from now on; false when it cannot be asked.
  virtual bool chooseSoundServerOutput(const std::string& /*name*/) { return false; }
};

}  // namespace platform
