// A scriptable audio backend for tests: outputs are plugged and pulled by hand, rates and the
// "held by another program" state are set per port uid, and emitChange() plays the part of a
// hot-plug or jack event (on the calling thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioBackend.h"

class FakeAudioBackend final : public platform::AudioBackend {
 public:
  static platform::AudioPort port(std::string uid, std::string name, platform::AudioPortType type) {
    platform::AudioPort p;
    p.uid = std::move(uid);
    p.name = std::move(name);
    p.type = type;
    p.pcmName = "fake:" + p.uid;
    return p;
  }

  std::vector<platform::AudioPort> outputPorts() override {
    std::unique_lock lock(mutex_);
    ++readsStarted_;
    readsChanged_.notify_all();
    readsChanged_.wait(lock, [&] { return !readsHeld_; });
    return ports_;
  }

  platform::AudioRateProbe probeRates(const platform::AudioPort& port,
                                      std::span<const uint32_t> rates) override {
    std::lock_guard lock(mutex_);
    ++probeCount_;
    if (heldByOthers_.count(port.uid)) return {platform::AudioRateProbe::Status::Busy, {}};
    auto it = acceptedRates_.find(port.uid);
    if (it == acceptedRates_.end()) return {platform::AudioRateProbe::Status::Unavailable, {}};
    platform::AudioRateProbe result{platform::AudioRateProbe::Status::Ok, {}};
    for (uint32_t r : rates)
      if (it->second.count(r)) result.rates.push_back(r);
    return result;
  }

  bool isHeldByAnotherProgram(const platform::AudioPort& port) override {
    std::lock_guard lock(mutex_);
    return heldByOthers_.count(port.uid) > 0;
  }

  bool watch(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
    return true;
  }

  std::vector<platform::SoundServerOutput> soundServerOutputs() override {
    std::lock_guard lock(mutex_);
    return serverOutputs_;
  }
  // As a server does: a known output becomes the default, an unknown name is refused.
  bool chooseSoundServerOutput(const std::string& name) override {
    std::lock_guard lock(mutex_);
    bool known = false;
    for (auto& output : serverOutputs_) known = known || output.name == name;
    if (!known) return false;
    for (auto& output : serverOutputs_) output.isDefault = output.name == name;
    return true;
  }

  // Test controls.
  void setSoundServerOutputs(std::vector<platform::SoundServerOutput> outputs) {
    std::lock_guard lock(mutex_);
    serverOutputs_ = std::move(outputs);
  }
  void setPorts(std::vector<platform::AudioPort> ports) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
  }
  void plug(platform::AudioPort port) {
    std::lock_guard lock(mutex_);
    ports_.push_back(std::move(port));
  }
  void pull(const std::string& uid) {
    std::lock_guard lock(mutex_);
    std::erase_if(ports_, [&](const platform::AudioPort& p) { return p.uid == uid; });
  }
  void setType(const std::string& uid, platform::AudioPortType type) {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_)
      if (p.uid == uid) p.type = type;
  }
  void setAcceptedRates(const std::string& uid, std::set<uint32_t> rates) {
    std::lock_guard lock(mutex_);
    acceptedRates_[uid] = std::move(rates);
  }
  void setHeldByAnotherProgram(const std::string& uid, bool held) {
    std::lock_guard lock(mutex_);
    if (held)
      heldByOthers_.insert(uid);
    else
      heldByOthers_.erase(uid);
  }
  int probeCount() const {
    std::lock_guard lock(mutex_);
    return probeCount_;
  }
  bool isWatched() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(changed_);
  }
  // While held, reads of the outputs wait, as ALSA's open of a sound server that never answers.
  void holdReads(bool held) {
    {
      std::lock_guard lock(mutex_);
      readsHeld_ = held;
    }
    readsChanged_.notify_all();
  }
  // Waits until `count` reads of the outputs have begun.
  void waitForReads(int count) {
    std::unique_lock lock(mutex_);
    readsChanged_.wait(lock, [&] { return readsStarted_ >= count; });
  }
  // A hot-plug event: the session reads the outputs again.
  void emitChange() {
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    if (changed) changed();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::SoundServerOutput> serverOutputs_;
  std::vector<platform::AudioPort> ports_;
  std::map<std::string, std::set<uint32_t>> acceptedRates_;
  std::set<std::string> heldByOthers_;
  int probeCount_ = 0;
  bool readsHeld_ = false;
  int readsStarted_ = 0;
  std::condition_variable readsChanged_;
  std::function<void()> changed_;
};
