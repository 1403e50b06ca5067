// The play controller's queue: building the playing list of 100,000 items in order and shuffled
// (the start item's list handed over, a scripted engine behind it), and the last-played record
// of 10,000 imported songs: the time from the save to the archive in the user defaults, its
// size, and reading it back as at the next start. No peer tool plays a queue of our items, so
// these are absolute figures; the in-order build is the baseline the shuffle is compared with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "playback/control/FakePlayEngine.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

struct NoPresets : MusicPresetSource {
  std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t, int64_t) override { return nullptr; }
  std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t) override { return nullptr; }
};

std::unique_ptr<MusicPlayManager> makeController() {
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<FakePlayEngine>();
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NoPresets>();
  environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
  environment.renderers.research = [] {};
  return std::make_unique<MusicPlayManager>(std::move(environment));
}

// Items of no recorded source (only their kind is noted), so the build is measured alone.
MusicPlayManager::ItemList networkItems(size_t count) {
  MusicPlayManager::ItemList items;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto item = std::make_shared<BaseMediaItem>();
    item->setAssetURL(platform::Url::parse("http://server/music/" + std::to_string(i) + ".flac"));
    items.push_back(std::move(item));
  }
  return items;
}

MusicPlayManager::ItemList importedSongs(size_t count) {
  MusicPlayManager::ItemList items;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto row = std::make_shared<SongItemData>();
    row->path = "Artist " + std::to_string(i % 300) + "/Album " + std::to_string(i % 1000) + "/" +
                std::to_string(i) + " Song title.flac";
    row->title = "Song title " + std::to_string(i);
    row->itemID = int64_t(i) + 1;
    items.push_back(std::make_shared<DocumentItem>(row));
  }
  return items;
}

void BM_PlayQueue(benchmark::State& state) {
  const int64_t mode = state.range(0);
  auto items = networkItems(size_t(state.range(1)));
  auto controller = makeController();
  for (auto _ : state) {
    if (!controller->playWithMode(mode, MusicRepeatModeNone, items, items[items.size() / 2])) {
      state.SkipWithError("the queue was not built");
      break;
    }
    benchmark::DoNotOptimize(controller->playingMediaItems().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel(mode == MusicPlayModeShuffle ? "shuffled" : "in order");
}
BENCHMARK(BM_PlayQueue)
    ->Args({MusicPlayModeNormal, 100000})
    ->Args({MusicPlayModeShuffle, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From the save of a new list to its archive in the user defaults (archived on the background
// queue, stored from the main queue), then the size of that archive.
void BM_LastPlayedSave(benchmark::State& state) {
  auto items = importedSongs(size_t(state.range(0)));
  auto controller = makeController();
  auto& defaults = platform::UserDefaults::standard();
  size_t bytes = 0;
  for (auto _ : state) {
    controller->saveUpdatedSongWithMediaList(items[0], items);
    const bool stored = platform::RunLoop::main().runUntil(
        [&] { return defaults.objectForKey(MusicPlayManager::kStartItemKey).isData(); }, std::chrono::minutes(2));
    if (!stored) {
      state.SkipWithError("the list was not stored");
      break;
    }
    bytes = defaults.objectForKey(MusicPlayManager::kStartItemKey).dataValue().size();
  }
  state.counters["archive_bytes"] = double(bytes);
  state.counters["bytes_per_item"] = double(bytes) / double(state.range(0));
}
BENCHMARK(BM_LastPlayedSave)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the record back as the next start does.
void BM_LastPlayedRead(benchmark::State& state) {
  auto items = importedSongs(size_t(state.range(0)));
  auto controller = makeController();
  controller->saveUpdatedSongWithMediaList(items[0], items);
  platform::RunLoop::main().runUntil(
      [] { return platform::UserDefaults::standard().objectForKey(MusicPlayManager::kStartItemKey).isData(); },
      std::chrono::minutes(2));
  for (auto _ : state) {
    auto list = MusicPlayManager::lastPlayedMediaList();
    if (!list || list->size() != items.size()) {
      state.SkipWithError("the list was not read back");
      break;
    }
    benchmark::DoNotOptimize(list->data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LastPlayedRead)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the record costs every later settings change: the user defaults are written out whole.
void BM_DefaultsSynchronizeWithRecord(benchmark::State& state) {
  auto& defaults = platform::UserDefaults::standard();
  if (state.range(0) > 0) {
    auto items = importedSongs(size_t(state.range(0)));
    auto controller = makeController();
    controller->saveUpdatedSongWithMediaList(items[0], items);
    platform::RunLoop::main().runUntil(
        [&] { return defaults.objectForKey(MusicPlayManager::kStartItemKey).isData(); }, std::chrono::minutes(2));
  } else {
    defaults.removeObject(MusicPlayManager::kStartItemKey);
  }
  int64_t value = 0;
  for (auto _ : state) {
    defaults.setInteger(++value, "dPrefKeyImportStorageLocation");
    if (!defaults.synchronize()) {
      state.SkipWithError("the defaults were not written");
      break;
    }
  }
}
BENCHMARK(BM_DefaultsSynchronizeWithRecord)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A private home: the benchmark writes Documents/"data" and the user defaults.
  char pattern[] = "/tmp/orvalo-playqueue-bench-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (!home) return 1;
  setenv("ORVALO_HOME", home, 1);
  platform::MainQueue::setMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
