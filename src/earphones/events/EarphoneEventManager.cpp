/*
 * Carries a button press from the earphone library to a sound change and its spoken confirmation.
 * A data notification is dropped unless music plays; otherwise its value is queued to the main
 * queue, where the handler for the earphone type picks an action. The actions read the connected
 * model's stored settings, change them or the sound control, and end in playVoiceName(), which
 * lowers the music, starts the prompts and schedules the restore. Queued work and timers hold a
 * copy of alive_, so they do nothing once the manager is gone.
 */
#include "earphones/events/EarphoneEventManager.h"

#include <cstdio>

#include "earphones/events/EarphoneSoundControl.h"
#include "earphones/library/OvEarphoneData.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

namespace {

// The manager sits in a pointer slot so that isCreated() can look for it without creating it.
std::unique_ptr<EarphoneEventManager>& sharedSlot() {
  static std::unique_ptr<EarphoneEventManager> manager;
  return manager;
}

std::string numbered(const char* stem, int64_t number) { return std::string(stem) + std::to_string(number); }

}  // namespace

// Services left null in the options fall back to the process's shared ones. Only the library is
// held by shared ownership; the others are kept as references and must outlive the manager.
EarphoneEventManager::EarphoneEventManager(Options options)
    : library_(options.library ? options.library : OvEarphoneLibrary::sharedLibrary()),
      sound_(options.sound ? *options.sound : EarphoneSoundControl::shared()),
      center_(options.center ? *options.center : platform::NotificationCenter::defaultCenter()),
      clock_(options.clock ? *options.clock : platform::Clock::steady()),
      preferences_(options.preferences ? *options.preferences : PreferenceManager::sharedManager()),
      voiceFolder_(options.voiceFolder ? *options.voiceFolder : platform::Paths::resources() / "voice") {
  observers_.push_back(center_.addObserver(OvEarphoneLibraryDidConnectNotification, nullptr,
                                           [this](const platform::Notification&) { earphoneDidConnect(); }));
  observers_.push_back(center_.addObserver(OvEarphoneLibraryDidDisconnectNotification, nullptr,
                                           [this](const platform::Notification&) { earphoneDidDisconnect(); }));
  observers_.push_back(center_.addObserver(OvOldEarphoneLibraryDataReceivedNotification, nullptr,
                                           [this](const platform::Notification& n) { earphoneDataReceived(n); }));
  observers_.push_back(center_.addObserver(OvNewEarphoneLibraryDataReceivedNotification, nullptr,
                                           [this](const platform::Notification& n) { newEarphoneDataReceived(n); }));
  library_->setSupportedProtocols(
      {{"jp.co.brevant.vxt7", "OldType"}, {"jp.co.brevant.vxc5", "NewType"}, {"jp.co.brevant.vxk8", "NewType"}});
  library_->setDelegate(this);
}

// The alive flag falls first, so a press already queued or a volume restore still waiting finds it
// false and leaves the members alone.
EarphoneEventManager::~EarphoneEventManager() {
  *alive_ = false;
  observers_.clear();
  // Cleared only while it is still this manager, so a delegate set later by someone else stays.
  if (library_->delegate() == this) library_->setDelegate(nullptr);
  if (library_->isConnected()) library_->closeSession();
}

// The check and the creation take no lock, so calls belong on the main queue.
EarphoneEventManager& EarphoneEventManager::sharedManager() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<EarphoneEventManager>(Options{});
  return *slot;
}

bool EarphoneEventManager::isCreated() { return sharedSlot() != nullptr; }

std::optional<std::string> EarphoneEventManager::currentDeviceName() const {
  return earphones::modelNamed(library_->currentConnectedAccessory());
}

bool EarphoneEventManager::updateFirmware(const std::vector<uint8_t>& firmware, int64_t type,
                                          std::function<void(bool)> completion) {
  return library_->updateFirmware(firmware, int(type), std::move(completion));
}

std::optional<bool> EarphoneEventManager::isAudioActive() { return sound_.isPlaying(); }

// ---------------------------------------------------------------------------------------------
// Connection and events

void EarphoneEventManager::earphoneDidConnect() { library_->openSession(); }

void EarphoneEventManager::earphoneDidDisconnect() {
  if (library_->isOpened()) library_->closeSession();
}

void EarphoneEventManager::earphoneDataReceived(const platform::Notification& n) {
  const auto it = n.userObjects.find(OvEarphoneLibraryDataReceivedDataKey);
  if (it == n.userObjects.end()) return;
  // The pointer form of any_cast gives null for an object of another type instead of throwing, so
  // such a notification is ignored.
  const auto* packet = std::any_cast<OvEarphoneData>(&it->second);
  if (!packet) return;
  // Decided where the event arrives; the action follows on the main queue.
  if (!sound_.isPlaying()) return;
  // Only the number goes into the task; the packet belongs to the notification, which may be gone
  // when the task runs.
  const int64_t value = packet->value();
  platform::MainQueue::async([this, alive = alive_, value] {
    if (*alive) handleOldTypeEvent(value);
  });
}

// The value may come as a number in userInfo or as an object in userObjects, the first being
// preferred. The object must hold exactly an int64_t: any_cast does not convert, so a plain int is
// ignored.
void EarphoneEventManager::newEarphoneDataReceived(const platform::Notification& n) {
  std::optional<int64_t> value;
  if (const auto it = n.userInfo.find(OvEarphoneLibraryDataReceivedDataKey); it != n.userInfo.end() && it->second.isNumber())
    value = it->second.toInt();
  else if (const auto obj = n.userObjects.find(OvEarphoneLibraryDataReceivedDataKey); obj != n.userObjects.end())
    if (const auto* number = std::any_cast<int64_t>(&obj->second)) value = *number;
  if (!value) return;
  if (!sound_.isPlaying()) return;
  platform::MainQueue::async([this, alive = alive_, v = *value] {
    if (*alive) handleNewTypeEvent(v);
  });
}

// Here the long press toggles in both directions. The new type has double and long press the other
// way round, and its double press only switches off.
void EarphoneEventManager::handleOldTypeEvent(int64_t value) {
  switch (value) {
    case EarphoneButtonEventSingleClick: nextSetting(); break;
    case EarphoneButtonEventDoubleClick: switchEarphoneEventType(); break;
    case EarphoneButtonEventLongClick: toggleOnOff(false); break;
    default: break;
  }
}

// Since the double press never switches on, this type turns a function on through the other two
// presses: nextSetting() and switchEarphoneEventType() call toggleOnOff(false) when they find it
// off.
void EarphoneEventManager::handleNewTypeEvent(int64_t value) {
  switch (value) {
    case EarphoneButtonEventSingleClick: nextSetting(); break;
    case EarphoneButtonEventDoubleClick: toggleOnOff(true); break;
    case EarphoneButtonEventLongClick: switchEarphoneEventType(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Actions

void EarphoneEventManager::toggleOnOff(bool onlyOff) {
  // The state is changed before the prompt plays, because playVoiceName() picks the lowered level
  // from the surround state it finds. With onlyOff and the function already off, nothing changes
  // and no prompt is heard.
  const auto device = currentDeviceName();
  if (!device) return;
  const int64_t type = eventTypeWithDeviceName(device);
  if (type == EarphoneEventTypeSurround) {
    const bool on = sound_.surroundOn();
    if (onlyOff && !on) return;
    sound_.setSurroundOn(!on);
    if (on) playVoiceName("voice_s_off");
    else playVoiceName("voice_s_on", surroundVoiceName(sound_.surroundIndex()));
  } else if (type == EarphoneEventTypeEqualizer) {
    const bool on = sound_.equalizerOn();
    if (onlyOff && !on) return;
    sound_.setEqualizerOn(!on);
    if (on) {
      playVoiceName("voice_e_off");
    } else {
      const auto [section, row] = sound_.equalizerType();
      playVoiceName("voice_e_on", equalizerVoiceName({section, row}));
    }
  }
}

// Swaps what the buttons act on without switching the previous function off. If the new one is on,
// the prompt also names its preset; if it is off, the new earphone type switches it on, while the
// old type only hears the function named.
void EarphoneEventManager::switchEarphoneEventType() {
  const auto device = currentDeviceName();
  if (!device) return;
  const bool newType = earphones::isNewTypeModel(*device);
  const int64_t type = eventTypeWithDeviceName(device);
  if (type == EarphoneEventTypeEqualizer) {
    // Stored before toggleOnOff(false) below, which reads the event type again and would otherwise
    // act on the equalizer.
    setEventType(EarphoneEventTypeSurround, device);
    if (sound_.surroundOn()) playVoiceName("voice_s", surroundVoiceName(sound_.surroundIndex()));
    else if (newType) toggleOnOff(false);
    else playVoiceName("voice_s");
  } else if (type == EarphoneEventTypeSurround) {
    setEventType(EarphoneEventTypeEqualizer, device);
    if (sound_.equalizerOn()) {
      const auto [section, row] = sound_.equalizerType();
      playVoiceName("voice_e", equalizerVoiceName({section, row}));
    } else if (newType) {
      toggleOnOff(false);
    } else {
      playVoiceName("voice_e");
    }
  }
}

// Steps through the model's slots only while the selected function is on. When it is off, the new
// type switches it on without stepping, and the old type does nothing.
void EarphoneEventManager::nextSetting() {
  const auto device = currentDeviceName();
  if (!device) return;
  const bool newType = earphones::isNewTypeModel(*device);
  const int64_t type = eventTypeWithDeviceName(device);
  if (type == EarphoneEventTypeEqualizer && sound_.equalizerOn()) {
    const uint64_t current = uint64_t(currentEqualizerIndexWithDeviceName(device));
    const auto list = equalizerSettingsWithDeviceName(device);
    if (list.empty()) return;
    // Wraps at the end: with four slots, 1 leads to 2 and 3 leads back to 0. An index beyond the
    // list also restarts at 0.
    const uint64_t next = current + 1 < list.size() ? current + 1 : 0;
    // The index is stored before the sound changes, so a refused store leaves the sound as it was
    // and plays no prompt.
    if (!setCurrentEqualizerIndex(int64_t(next), device)) return;
    sound_.setEqualizerType({list[next].section, list[next].row});
    playVoiceName(equalizerVoiceName(list[next]));
  } else if (type == EarphoneEventTypeSurround && sound_.surroundOn()) {
    const uint64_t current = uint64_t(currentSurroundIndexWithDeviceName(device));
    const auto list = surroundSettingsWithDeviceName(device);
    if (list.empty()) return;
    const uint64_t next = current + 1 < list.size() ? current + 1 : 0;
    if (!setCurrentSurroundIndex(int64_t(next), device)) return;
    // The store keeps the slot position, whereas the sound control gets the preset number found in
    // that slot.
    sound_.setSurroundIndex(uint64_t(list[next]));
    playVoiceName(surroundVoiceName(uint64_t(list[next])));
  } else if ((type == EarphoneEventTypeEqualizer || type == EarphoneEventTypeSurround) && newType) {
    toggleOnOff(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Prompts

std::optional<std::string> EarphoneEventManager::equalizerVoiceName(IndexPath path) const {
  // Presets are numbered from their row, so row 0 gives "voice_e_p1". User settings are numbered
  // by their order among the user slots of the connected model: for the slots preset, user,
  // preset, user, the last one gives "voice_e_c2". A user setting in none of the slots has no
  // name.
  if (path.section == EqualizerManager::kPresetSection) return numbered("voice_e_p", path.row + 1);
  if (path.section != EqualizerManager::kUserSection) return std::nullopt;
  const auto device = currentDeviceName();
  if (!device) return std::nullopt;
  const auto list = equalizerSettingsWithDeviceName(device);
  int64_t ordinal = 1;
  for (const auto& slot : list) {
    if (slot == path) return numbered("voice_e_c", ordinal);
    if (slot.section == EqualizerManager::kUserSection) ++ordinal;
  }
  return std::nullopt;
}

// Prompt numbers start at 1, so index 0 gives "voice_s_p1".
std::string EarphoneEventManager::surroundVoiceName(uint64_t index) const {
  return numbered("voice_s_p", int64_t(index + 1));
}

std::shared_ptr<const OvShortSound> EarphoneEventManager::voice(const std::string& name) {
  if (const auto it = voices_.find(name); it != voices_.end()) return it->second;
  // Names are ours, formed from fixed stems and numbers: never a path.
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::string why;
  auto sound = OvShortSound::readWaveFile(voiceFolder_ / (name + ".wav"), &why);
  if (!sound) {
    // Said rather than left silent: a prompt missing from the installation is otherwise never
    // noticed, the press seeming to do its change without a word.
    std::fprintf(stderr, "orvalo: voice prompt %s: %s\n", name.c_str(), why.c_str());
    return nullptr;  // not kept: a file put in place later is read then
  }
  // Kept for the manager's lifetime, so a file replaced after its first use is not read again.
  voices_[name] = sound;
  return sound;
}

void EarphoneEventManager::playVoiceName(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second) {
  // Makes earlier restores stale. A prompt at 0 ms is due to restore at 2000; if another single
  // prompt starts at 1500, the first timer finds a newer generation and returns, and the music
  // comes back at 3500.
  const uint64_t generation = ++restoreGeneration_;
  sound_.setMasterVolume(sound_.surroundOn() ? kDuckedVolumeSurround : kDuckedVolume);
  restorePending_ = true;
  // The time depends on whether a second name was given, not on the sounds' length or on whether
  // their files could be read.
  clock_.callAfter(second ? kDuckTwoPromptsMs : kDuckOnePromptMs, [this, alive = alive_, generation] {
    if (*alive) fireEndMasterVolume(generation);
  });
  // A first prompt that cannot be read plays nothing, and so nothing follows it.
  OvShortSoundMixer::Chain chain;
  if (auto sound = first ? voice(*first) : nullptr) {
    chain.push_back(std::move(sound));
    // A missing second prompt leaves the first to play alone.
    if (auto then = second ? voice(*second) : nullptr) chain.push_back(std::move(then));
  }
  sound_.playShortSounds(std::move(chain));
}

void EarphoneEventManager::fireEndMasterVolume(uint64_t generation) {
  // Only the timer of the latest prompt passes, so the music is not raised while a newer prompt
  // still needs it low.
  if (generation != restoreGeneration_) return;
  restorePending_ = false;
  sound_.setMasterVolume(1.0);
}
