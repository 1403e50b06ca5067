// The process's audio session, as a phone's audio session presents the output side of the sound
// system: the current route (the one output the sound goes to), the outputs available, the
// preferred sample rate and IO buffer duration the output opens with, whether another program
// plays, and route-change reasons when outputs come and go. On Linux the outputs are ALSA PCM
// devices (AlsaBackend); the current one is the user's stored choice when it is present, else
// the sound server's shared device, else the first USB audio output, else the first analog
// output, else the first output there is.
//
// It also stands in for the accessory registry: the accessory layer reports the maker's
// accessories as they connect and disconnect, and the session tells its observers.
//
// Route changes are delivered on the backend's watcher thread (or the thread that called
// refresh()); accessory events on the thread that reported them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/AudioBackend.h"

namespace platform {

// A connected accessory (earphones, DAC) with the identity strings it reports.
struct AudioAccessory {
  std::string name;
  std::string manufacturer;
  std::string firmwareRevision;
  std::string hardwareRevision;
  friend bool operator==(const AudioAccessory&, const AudioAccessory&) = default;
};

class AudioSession {
 public:
  // The values of a phone's route-change reasons.
  enum class RouteChangeReason : int {
    Unknown = 0,
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2,
    CategoryChange = 3,
    Override = 4,
    WakeFromSleep = 6,
    NoSuitableRouteForCategory = 7,
    RouteConfigurationChange = 8,
  };

  // The user defaults key holding the uid of the output the user chose.
  static constexpr const char* kPreferredOutputKey = "AudioSessionPreferredOutputUID";

  // Posted on the main queue when something outside the program interrupts its sound and when
  // that ends (on the desktop: the computer going to sleep and waking, see SleepWatcher); the
  // user info holds the InterruptionType, as an integer, under kInterruptionTypeKey.
  static constexpr const char* kInterruptionNotification = "AudioSessionInterruptionNotification";
  static constexpr const char* kInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
  enum class InterruptionType : int { Ended = 0, Began = 1 };

  using RouteChangeObserver = std::function<void(RouteChangeReason)>;
  using AccessoryObserver = std::function<void(const AudioAccessory&, bool connected)>;

  // Removes its observer when destroyed; once that returns, the observer is not running and
  // is never called again.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept;
    Observation& operator=(Observation&&) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation();
    void reset();

   private:
    friend class AudioSession;
    Observation(AudioSession* session, uint64_t id) : session_(session), id_(id) {}
    AudioSession* session_ = nullptr;
    uint64_t id_ = 0;
  };

  // The session over ALSA, created on first use.
  static AudioSession& shared();

  // How long the constructor waits for the first read of the outputs. The read runs on a thread
  // of its own: a sound server that accepts and never answers holds ALSA's open of "default" for
  // half a minute, and the first caller is the window's thread. A read that comes later is applied
  // then, and route observers hear of it as of a device that arrived.
  static constexpr std::chrono::milliseconds kFirstReadLimit{2000};

  explicit AudioSession(std::unique_ptr<AudioBackend> backend,
                        std::chrono::milliseconds firstReadLimit = kFirstReadLimit);
  ~AudioSession();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // Every output, as last read.
  std::vector<AudioPort> availableOutputs() const;
  // The outputs of the current route: the current output, or none without a sound card.
  std::vector<AudioPort> currentRouteOutputs() const;

  // The user's choice by port uid ("" clears it); stored in the user defaults. A choice that is
  // not connected is kept and applies when it comes back.
  void setPreferredOutput(const std::string& uid);
  std::string preferredOutput() const;

  // The sound server's outputs (the shared port plays to the default one); none without a server.
  std::vector<SoundServerOutput> soundServerOutputs() const;
  // Makes the sound server play to output `name` (the desktop's default, kept by the server);
  // false when no server can be asked.
  bool chooseSoundServerOutput(const std::string& name);

  // Whether another program holds the current output.
  bool isOtherAudioPlaying() const;
  // Probes the current output; Unavailable without one.
  AudioRateProbe probeCurrentOutputRates(std::span<const uint32_t> rates) const;
  // Probes any output (the output chooser lists each with its rates).
  AudioRateProbe probeOutputRates(const AudioPort& port, std::span<const uint32_t> rates) const;
  bool isHeldByAnotherProgram(const AudioPort& port) const;

  // What the next output open uses; errors are not possible here, the device decides at open.
  void setPreferredSampleRate(uint32_t rate);
  uint32_t preferredSampleRate() const;
  void setPreferredIOBufferDuration(double seconds);
  double preferredIOBufferDuration() const;

  // Reads the outputs again, and tells route observers when the route changed (the backend's
  // watcher calls this on every hot-plug or jack event).
  void refresh();

  Observation addRouteChangeObserver(RouteChangeObserver observer);

  std::vector<AudioAccessory> connectedAccessories() const;
  void accessoryDidConnect(const AudioAccessory& accessory);
  void accessoryDidDisconnect(const std::string& name);
  Observation addAccessoryObserver(AccessoryObserver observer);

  // Whether hot-plug events reach the session.
  bool isWatching() const { return watching_.load(); }

  // The current-output rule over a port list (exposed for tests).
  static int chooseCurrentOutput(const std::vector<AudioPort>& ports,
                                 const std::string& preferredUid);

 private:
  void removeObserver(uint64_t id);
  void applyPorts(std::vector<AudioPort> ports);
  void notifyRoute(RouteChangeReason reason);
  void notifyAccessory(const AudioAccessory& accessory, bool connected);

  struct FirstRead;
  void applyLateFirstRead(std::vector<AudioPort> ports);

  // Shared with the first read's thread, which may outlive the session.
  std::shared_ptr<AudioBackend> backend_;
  std::shared_ptr<FirstRead> firstRead_;
  mutable std::mutex mutex_;  // guards the fields below
  std::vector<AudioPort> ports_;
  int current_ = -1;
  std::string lastPreferredUid_;
  std::vector<AudioAccessory> accessories_;
  uint32_t preferredSampleRate_ = 44100;
  double preferredIOBufferSeconds_ = 4096.0 / 44100.0;

  // Observers run under their kind's delivery mutex, so removing one waits for a running
  // delivery; recursive so that an observer may remove observers or refresh. Two mutexes,
  // because a route observer may wait for an accessory event.
  std::recursive_mutex routeDeliveryMutex_;
  std::recursive_mutex accessoryDeliveryMutex_;
  std::mutex refreshMutex_;  // one refresh at a time, so reasons follow each other in order
  bool portsRead_ = false;   // guarded by refreshMutex_: a read of the outputs was applied
  std::map<uint64_t, RouteChangeObserver> routeObservers_;
  std::map<uint64_t, AccessoryObserver> accessoryObservers_;
  std::atomic<uint64_t> nextObserverId_{1};
  std::atomic<bool> watching_{false};
};

}  // namespace platform
