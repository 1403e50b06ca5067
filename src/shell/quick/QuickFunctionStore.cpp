#include "shell/quick/QuickFunctionStore.h"

#include <algorithm>

#include "library/model/BaseMediaItem.h"
#include "platform/Paths.h"
#include "platform/Url.h"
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
  picks.clear();
}

std::string quickMusicPath(const BaseMediaItem& mediaItem) {
  const platform::Url url = mediaItem.assetURL();
  if (!url.isValid()) return {};
  std::string documents = platform::Url::fileUrl(platform::Paths::documents()).string();
  if (documents.empty() || documents.back() != '/') documents += '/';
  const std::string text = url.string();
  if (text.size() > documents.size() && text.compare(0, documents.size(), documents) == 0)
    return std::string("/").append(platform::percentDecode(std::string_view(text).substr(documents.size())));
  return platform::percentDecode(text);
}

bool InMemoryQuickFunction::isSelectedMediaItem(const Item& mediaItem) const {
  if (!mediaItem) return false;
  // By the path the song is kept by, not by object: a list makes new objects for its songs each
  // time it loads them, and a pick must still show when it is shown again.
  const std::string path = quickMusicPath(*mediaItem);
  return !path.empty() && std::any_of(picks.begin(), picks.end(), [&](const QuickMusicPick& p) { return p.path == path; });
}

void InMemoryQuickFunction::selectMediaItem(const Item& mediaItem, int64_t deviceID) {
  if (!mediaItem) return;
  const std::string path = quickMusicPath(*mediaItem);
  // A song without a file cannot be found again when the function runs.
  if (path.empty()) return;
  const auto picked = std::find_if(picks.begin(), picks.end(), [&](const QuickMusicPick& p) { return p.path == path; });
  if (picked != picks.end()) {
    picks.erase(picked);
    // The songs after it move up, so the play order has no gap nor a repeated place.
    for (size_t i = 0; i < picks.size(); ++i) picks[i].playOrder = int64_t(i);
    return;
  }
  picks.push_back({mediaItem, path, deviceID, int64_t(picks.size())});
}

void InMemoryQuickFunction::finishEdit() {
  songs.clear();
  for (const auto& pick : picks) songs.push_back(pick.mediaItem);
  picks.clear();
  if (songs.empty()) type = ActionOpenLocation;
}

void InMemoryQuickFunctionStore::finishLocationEditQuickFunction() {
  if (!editing) return;
  editing->finishEdit();
  if (std::find(items.begin(), items.end(), editing) == items.end()) items.push_back(editing);
  editing.reset();
}

}  // namespace shell
