#include "shell/quick/QuickFunctionStore.h"

#include <algorithm>

#include "library/model/BaseMediaItem.h"
#include "playback/control/MusicPlayManager.h"

namespace shell {

namespace {

QuickFunctionStore* installedStore = nullptr;

InMemoryQuickFunctionStore& emptyStore() {
  static InMemoryQuickFunctionStore store;
  return store;
}

}  // namespace

QuickFunctionStore& QuickFunctionStore::sharedManager() { return installedStore ? *installedStore : emptyStore(); }

void QuickFunctionStore::install(QuickFunctionStore* store) { installedStore = store; }

QuickFunction::ItemList InMemoryQuickFunction::acceptMusicPlayer(MusicPlayManager& player) {
  player.setPlayMode(shuffle ? MusicPlayModeShuffle : MusicPlayModeNormal);
  player.setRepeatMode(repeat == 1 ? MusicRepeatModeOne : repeat == 2 ? MusicRepeatModeAll : MusicRepeatModeNone);
  player.setEqualizerOn(equalizer);
  player.setSurroundOn(surround);
  return allMediaItems();
}

QuickFunction::ItemList InMemoryQuickFunction::allMediaItems() {
  // A song whose file is gone is left out, as the database leaves out deleted rows.
  ItemList kept;
  for (const auto& song : songs)
    if (song && song->assetURL().isValid()) kept.push_back(song);
  return kept;
}

void InMemoryQuickFunction::addLocation(int64_t viewType, int64_t nextViewType, const Item& mediaItem,
                                        int64_t deviceID) {
  QuickLocationStep step;
  step.viewType = viewType;
  step.nextViewType = nextViewType;
  step.hasMediaItem = mediaItem != nullptr;
  step.mediaItem = mediaItem;
  step.deviceID = deviceID;
  locations.push_back(std::move(step));
}

void InMemoryQuickFunction::removeLastLocation() {
  if (!displayPath.empty()) displayPath.pop_back();
  if (!locations.empty()) locations.pop_back();
}

void InMemoryQuickFunctionStore::finishLocationEditQuickFunction() {
  if (!editing) return;
  if (std::find(items.begin(), items.end(), editing) == items.end()) items.push_back(editing);
  editing.reset();
}

}  // namespace shell
