// The controller over a scripted engine, items of the imported library, and helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "playback/control/FakePlayEngine.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

namespace controltest {

// An imported song at Documents/<name>.
inline std::shared_ptr<BaseMediaItem> song(const std::string& name) {
  auto row = std::make_shared<SongItemData>();
  row->path = name;
  row->title = name;
  return std::make_shared<DocumentItem>(row);
}

// An item of any source with this URL (an empty text: no URL, so not playable).
inline std::shared_ptr<BaseMediaItem> urlItem(const std::string& url) {
  auto item = std::make_shared<BaseMediaItem>();
  if (!url.empty()) item->setAssetURL(platform::Url::parse(url));
  return item;
}

inline MusicPlayManager::RandomSource seededRandom(uint64_t seed) {
  auto engine = std::make_shared<std::mt19937_64>(seed);
  return [engine](uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(*engine); };
}

struct NullPresets : MusicPresetSource {
  std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t, int64_t) override { return nullptr; }
  std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t) override { return nullptr; }
};

// A controller over a FakePlayEngine (owned by the controller; `engine` points at it).
struct Controller {
  FakePlayEngine* engine = nullptr;
  std::unique_ptr<MusicPlayManager> manager;

  explicit Controller(uint64_t seed = 1, std::shared_ptr<MusicPresetSource> presets = std::make_shared<NullPresets>(),
                      std::unique_ptr<MusicRendererPlayer> renderer = nullptr) {
    auto fake = std::make_unique<FakePlayEngine>();
    engine = fake.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::move(fake);
    environment.renderer = renderer ? std::move(renderer) : std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::move(presets);
    environment.random = seededRandom(seed);
    environment.renderers.deviceOfUdn = [this](const std::string& udn) { return presentRenderers.count(udn) > 0; };
    environment.renderers.research = [this] { ++researches; };
    manager = std::make_unique<MusicPlayManager>(std::move(environment));
  }
  MusicPlayManager* operator->() { return manager.get(); }

  std::set<std::string> presentRenderers;
  int researches = 0;
};

// Runs what is queued on the main queue now.
inline void drainMainQueue() {
  for (int i = 0; i < 50 && platform::RunLoop::main().performDueTasks() > 0; ++i) {
  }
}

inline std::string documentsURL(const std::string& name) {
  return platform::Url::fileUrl(platform::Paths::documents() / name).string();
}

}  // namespace controltest
