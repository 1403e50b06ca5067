/*
 * Keeps the list of audio outputs together with the index of the one in use, and tells observers
 * why that route changed. Ports come from the backend: once on a detached thread at construction,
 * then on every watch callback or new user choice, which go through refresh() into applyPorts().
 * There the current output is chosen again, compared with the previous one and turned into a
 * reason. mutex_ guards the state that getters copy, refreshMutex_ puts whole refreshes in order,
 * and a separate delivery mutex per observer kind is held while callbacks run.
 */
#include "platform/AudioSession.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <thread>

#include "platform/AlsaBackend.h"
#include "platform/UserDefaults.h"

namespace platform {

AudioSession::Observation::Observation(Observation&& other) noexcept
    : session_(other.session_), id_(other.id_) {
  // The moved-from object must not keep the session, or its destructor would remove the observer
  // that now belongs to this one.
  other.session_ = nullptr;
}

AudioSession::Observation& AudioSession::Observation::operator=(Observation&& other) noexcept {
  // Without this check a self-move would unregister the observer and leave the object empty.
  if (this != &other) {
    reset();
    session_ = other.session_;
    id_ = other.id_;
    other.session_ = nullptr;
  }
  return *this;
}

AudioSession::Observation::~Observation() { reset(); }

// Clearing session_ makes a second call harmless. The pointer is not owning, so the session has to
// outlive its observations.
void AudioSession::Observation::reset() {
  if (session_) session_->removeObserver(id_);
  session_ = nullptr;
}

AudioSession& AudioSession::shared() {
  static AudioSession session(std::make_unique<AlsaBackend>());
  return session;
}

// Shared by the session and the detached reader thread, so whichever finishes last frees it.
// constructorWaits decides who takes the result: the waiting constructor through ports, or the
// thread itself through session.
struct AudioSession::FirstRead {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool constructorWaits = true;
  std::vector<AudioPort> ports;
  AudioSession* session = nullptr;  // null once the session is gone
};

AudioSession::AudioSession(std::unique_ptr<AudioBackend> backend, std::chrono::milliseconds firstReadLimit)
    : backend_(std::move(backend)), firstRead_(std::make_shared<FirstRead>()) {
  firstRead_->session = this;
  // The thread captures shared references instead of this, because a slow outputPorts() call may
  // still be running after the session is destroyed.
  std::thread([read = firstRead_, backend = backend_] {
    std::vector<AudioPort> ports = backend->outputPorts();
    std::lock_guard lock(read->mutex);
    read->finished = true;
    if (read->constructorWaits) {
      read->ports = std::move(ports);
      read->done.notify_all();
    } else if (read->session) {
      // Under the read's mutex, so the session's destructor waits for it.
      read->session->applyLateFirstRead(std::move(ports));
    }
  }).detach();
  std::vector<AudioPort> ports;
  {
    std::unique_lock lock(firstRead_->mutex);
    // The predicate covers a read that finished before the wait began as well as spurious wakeups.
    // On a timeout ports stays empty, so the session starts with no current output (-1).
    firstRead_->done.wait_for(lock, firstReadLimit, [&] { return firstRead_->finished; });
    // Changed under the lock the reader also takes: either its ports are already stored here, or
    // it will see false and hand them to applyLateFirstRead().
    firstRead_->constructorWaits = false;
    ports = std::move(firstRead_->ports);
  }
  {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
    // Remembered so that the first refresh does not mistake an existing choice for a new one and
    // report an override.
    lastPreferredUid_ = preferredOutput();
    current_ = chooseCurrentOutput(ports_, lastPreferredUid_);
  }
  watching_ = backend_->watch([this] { refresh(); });
}

AudioSession::~AudioSession() {
  {
    std::lock_guard lock(firstRead_->mutex);
    // A first read that ends after this finds no session and discards its ports.
    firstRead_->session = nullptr;
  }
  backend_->watch({});
}

void AudioSession::applyLateFirstRead(std::vector<AudioPort> ports) {
  // The caller holds the first read's mutex, so the lock order is that mutex, then refreshMutex_,
  // then mutex_ inside applyPorts().
  std::lock_guard order(refreshMutex_);
  // A refresh since then read the outputs afresh.
  if (portsRead_) return;
  portsRead_ = true;
  applyPorts(std::move(ports));
}

// Returns an index into ports, or -1 when the list is empty. Each rule runs only if the earlier
// ones found nothing. For speaker, USB, sound server in that order, an empty or absent preferred
// uid gives 2, the USB port's uid gives 1, and without the sound server an empty choice also gives
// 1.
int AudioSession::chooseCurrentOutput(const std::vector<AudioPort>& ports,
                                      const std::string& preferredUid) {
  auto find = [&](auto predicate) -> int {
    auto it = std::find_if(ports.begin(), ports.end(), predicate);
    return it == ports.end() ? -1 : static_cast<int>(it - ports.begin());
  };
  int index = -1;
  if (!preferredUid.empty())
    index = find([&](const AudioPort& p) { return p.uid == preferredUid; });
  // Without a choice the sound goes where the desktop's other programs play; a DAC is chosen.
  if (index < 0) index = find([](const AudioPort& p) { return p.type == AudioPortType::SoundServer; });
  if (index < 0) index = find([](const AudioPort& p) { return p.type == AudioPortType::UsbAudio; });
  if (index < 0)
    index = find([](const AudioPort& p) {
      // Headphones and speaker share one rule, so whichever is listed first wins.
      return p.type == AudioPortType::Headphones || p.type == AudioPortType::BuiltInSpeaker;
    });
  if (index < 0 && !ports.empty()) index = 0;
  return index;
}

std::vector<AudioPort> AudioSession::availableOutputs() const {
  std::lock_guard lock(mutex_);
  return ports_;
}

std::vector<AudioPort> AudioSession::currentRouteOutputs() const {
  std::lock_guard lock(mutex_);
  if (current_ < 0) return {};
  // The index is valid because ports_ and current_ are replaced together under mutex_.
  return {ports_[static_cast<size_t>(current_)]};
}

void AudioSession::setPreferredOutput(const std::string& uid) {
  auto& defaults = UserDefaults::standard();
  if (uid.empty())
    defaults.removeObject(kPreferredOutputKey);
  else
    defaults.setString(uid, kPreferredOutputKey);
  // The choice is stored before refreshing because applyPorts() reads it back from the defaults.
  // The refresh runs on the calling thread, so route observers have been called by the time this
  // returns.
  defaults.synchronize();
  refresh();
}

std::string AudioSession::preferredOutput() const {
  return UserDefaults::standard().stringForKey(kPreferredOutputKey);
}

std::vector<SoundServerOutput> AudioSession::soundServerOutputs() const { return backend_->soundServerOutputs(); }

bool AudioSession::chooseSoundServerOutput(const std::string& name) { return backend_->chooseSoundServerOutput(name); }

bool AudioSession::isOtherAudioPlaying() const {
  // Works on a copy, so mutex_ is not held during the backend's device query.
  const auto outputs = currentRouteOutputs();
  return !outputs.empty() && backend_->isHeldByAnotherProgram(outputs.front());
}

AudioRateProbe AudioSession::probeCurrentOutputRates(std::span<const uint32_t> rates) const {
  const auto outputs = currentRouteOutputs();
  if (outputs.empty()) return {};
  return backend_->probeRates(outputs.front(), rates);
}

AudioRateProbe AudioSession::probeOutputRates(const AudioPort& port, std::span<const uint32_t> rates) const {
  return backend_->probeRates(port, rates);
}

bool AudioSession::isHeldByAnotherProgram(const AudioPort& port) const {
  return backend_->isHeldByAnotherProgram(port);
}

void AudioSession::setPreferredSampleRate(uint32_t rate) {
  std::lock_guard lock(mutex_);
  preferredSampleRate_ = rate;
}

uint32_t AudioSession::preferredSampleRate() const {
  std::lock_guard lock(mutex_);
  return preferredSampleRate_;
}

void AudioSession::setPreferredIOBufferDuration(double seconds) {
  std::lock_guard lock(mutex_);
  preferredIOBufferSeconds_ = seconds;
}

double AudioSession::preferredIOBufferDuration() const {
  std::lock_guard lock(mutex_);
  return preferredIOBufferSeconds_;
}

void AudioSession::refresh() {
  // Held across both reading and applying, so a slower thread cannot overwrite a newer list with
  // an older one. It also keeps notifications in the order of the changes.
  std::lock_guard order(refreshMutex_);
  portsRead_ = true;
  applyPorts(backend_->outputPorts());
}

void AudioSession::applyPorts(std::vector<AudioPort> ports) {
  using R = RouteChangeReason;
  const std::string preferred = preferredOutput();
  std::optional<R> reason;
  {
    std::lock_guard lock(mutex_);
    const int current = chooseCurrentOutput(ports, preferred);
    // These pointers refer into ports_ and ports, so every comparison has to come before the move
    // below.
    const AudioPort* oldCurrent = current_ >= 0 ? &ports_[static_cast<size_t>(current_)] : nullptr;
    const AudioPort* newCurrent = current >= 0 ? &ports[static_cast<size_t>(current)] : nullptr;
    auto findUid = [](const std::vector<AudioPort>& list, const std::string& uid) {
      return std::find_if(list.begin(), list.end(),
                          [&](const AudioPort& p) { return p.uid == uid; });
    };
    const bool arrivals = std::any_of(ports.begin(), ports.end(), [&](const AudioPort& p) {
      return findUid(ports_, p.uid) == ports_.end();
    });
    // With an unchanged list the current output can differ only through a new preference. If
    // neither changed, no reason is set and nobody is notified.
    if (ports != ports_ || (oldCurrent == nullptr) != (newCurrent == nullptr) ||
        (oldCurrent && newCurrent && oldCurrent->uid != newCurrent->uid)) {
      if (!oldCurrent) {
        reason = newCurrent ? R::NewDeviceAvailable : R::RouteConfigurationChange;
      } else if (auto same = findUid(ports, oldCurrent->uid); same == ports.end()) {
        // Losing the output in use outranks everything else, even if another port arrived in the
        // same read.
        reason = R::OldDeviceUnavailable;
      } else if (same->type != oldCurrent->type) {
        // A jack: plugging headphones brings a device, pulling them takes one away.
        reason = same->type == AudioPortType::Headphones      ? R::NewDeviceAvailable
                 : oldCurrent->type == AudioPortType::Headphones ? R::OldDeviceUnavailable
                                                                 : R::RouteConfigurationChange;
      } else if (arrivals) {
        // Applies even when the route stays put: plugging in a USB port while the sound server
        // remains current is still reported as a new device.
        reason = R::NewDeviceAvailable;
      } else if (newCurrent && newCurrent->uid != oldCurrent->uid && preferred != lastPreferredUid_) {
        // Needs both a different output and a changed preference. Removing a port that was not
        // current falls through to the configuration change instead.
        reason = R::Override;
      } else {
        reason = R::RouteConfigurationChange;
      }
    }
    ports_ = std::move(ports);
    current_ = current;
    lastPreferredUid_ = preferred;
  }
  // Sent after mutex_ is released, so an observer can call getters such as currentRouteOutputs().
  if (reason) notifyRoute(*reason);
}

AudioSession::Observation AudioSession::addRouteChangeObserver(RouteChangeObserver observer) {
  std::lock_guard lock(routeDeliveryMutex_);
  const uint64_t id = nextObserverId_++;
  routeObservers_[id] = std::move(observer);
  return Observation(this, id);
}

AudioSession::Observation AudioSession::addAccessoryObserver(AccessoryObserver observer) {
  std::lock_guard lock(accessoryDeliveryMutex_);
  const uint64_t id = nextObserverId_++;
  accessoryObservers_[id] = std::move(observer);
  return Observation(this, id);
}

void AudioSession::removeObserver(uint64_t id) {
  {
    // Taking the delivery mutex waits for a delivery running on another thread, so the observer is
    // not called again once removal returns. Both maps draw ids from one counter, so a match here
    // ends the search.
    std::lock_guard lock(routeDeliveryMutex_);
    if (routeObservers_.erase(id)) return;
  }
  std::lock_guard lock(accessoryDeliveryMutex_);
  accessoryObservers_.erase(id);
}

void AudioSession::notifyRoute(RouteChangeReason reason) {
  std::lock_guard lock(routeDeliveryMutex_);
  // Ids are collected first and looked up again one by one, since callbacks may change the map. An
  // observer removed partway is skipped, and one added meanwhile waits for the next change.
  std::vector<uint64_t> ids;
  for (const auto& [id, _] : routeObservers_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = routeObservers_.find(id);
    if (it == routeObservers_.end()) continue;
    auto observer = it->second;  // a copy: the observer may remove itself
    observer(reason);
  }
}

std::vector<AudioAccessory> AudioSession::connectedAccessories() const {
  std::lock_guard lock(mutex_);
  return accessories_;
}

void AudioSession::accessoryDidConnect(const AudioAccessory& accessory) {
  {
    std::lock_guard lock(mutex_);
    // Names are not checked for duplicates: connecting the same name twice leaves two entries, and
    // each disconnect removes the first match.
    accessories_.push_back(accessory);
  }
  notifyAccessory(accessory, true);
}

void AudioSession::accessoryDidDisconnect(const std::string& name) {
  AudioAccessory gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(accessories_.begin(), accessories_.end(),
                           [&](const AudioAccessory& a) { return a.name == name; });
    if (it == accessories_.end()) return;
    // Copied before the erase so observers still receive the full accessory once mutex_ is
    // released. An unknown name returns above without notifying.
    gone = *it;
    accessories_.erase(it);
  }
  notifyAccessory(gone, false);
}

void AudioSession::notifyAccessory(const AudioAccessory& accessory, bool connected) {
  // Separate from the route mutex, so a slow route observer does not hold up accessory events.
  std::lock_guard lock(accessoryDeliveryMutex_);
  std::vector<uint64_t> ids;
  for (const auto& [id, _] : accessoryObservers_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = accessoryObservers_.find(id);
    if (it == accessoryObservers_.end()) continue;
    auto observer = it->second;
    observer(accessory, connected);
  }
}

}  // namespace platform
