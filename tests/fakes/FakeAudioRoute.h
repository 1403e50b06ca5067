// A device manager and audio session over a fake backend with the given ports, so a player
// follows test devices instead of whatever sound card the machine has (no ports: no device).
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "engine/output/OvAudioDeviceManager.h"
#include "engine/player/OvAudioPlayer.h"
#include "fakes/FakeAudioBackend.h"
#include "platform/AudioSession.h"

struct FakeAudioRoute {
  explicit FakeAudioRoute(std::vector<platform::AudioPort> ports = {}, std::set<uint32_t> rates = {}) {
    auto owned = std::make_unique<FakeAudioBackend>();
    backend = owned.get();
    owned->setPorts(ports);
    for (const auto& port : ports) owned->setAcceptedRates(port.uid, rates);
    session = std::make_unique<platform::AudioSession>(std::move(owned));
    manager = std::make_unique<OvAudioDeviceManager>(*session, OvAudioDeviceManager::Clock::steady());
  }

  OvAudioPlayer::DeviceRoute route() const {
    OvAudioPlayer::DeviceRoute r;
    r.devices = manager.get();
    r.session = session.get();
    return r;
  }

  FakeAudioBackend* backend = nullptr;  // owned by the session
  std::unique_ptr<platform::AudioSession> session;
  std::unique_ptr<OvAudioDeviceManager> manager;
};
