/*
 * Reads the stored last played song and works out whether it can be shown and replayed. getItem()
 * has to run first, since isShown() and startList() judge the source, item and list flag it
 * stores; before that nothing is shown. The list itself is loaded only in startList().
 */
#include "screens/home/HomeLastPlayed.h"

#include "library/model/BaseMediaItem.h"
#include "library/model/DocumentItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/iTunesItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"
#include "streaming/services/OvSpotifyRemoteManager.h"

namespace screens {

namespace {

// Sources 5 and 6 share one model class, so this check cannot tell them apart; any other source
// fits nothing.
bool kindFitsSource(const BaseMediaItem& item, int64_t source) {
  switch (source) {
    case 0: return dynamic_cast<const iTunesItem*>(&item) != nullptr;
    case 1: return dynamic_cast<const DocumentItem*>(&item) != nullptr;
    case 5:
    case 6: return dynamic_cast<const SpotifySongListModel*>(&item) != nullptr;
    default: return false;
  }
}

// The streaming track's id: "id" of its data (5) or "playParams"."id" (6); none when absent or
// not a text.
std::optional<std::string> streamingId(const BaseMediaItem& item, int64_t source) {
  const auto* model = dynamic_cast<const SpotifySongListModel*>(&item);
  const platform::Dictionary* data = model ? model->dictionary() : nullptr;
  if (!data) return std::nullopt;
  const platform::Value root(*data);
  const platform::Value& id = source == 5 ? root["id"] : root["playParams"]["id"];
  // An empty id counts as none, so two tracks without an id are never taken for the same song.
  if (!id.isString() || id.stringValue().empty()) return std::nullopt;
  return id.stringValue();
}

}  // namespace

void HomeLastPlayed::getItem() {
  auto& defaults = platform::UserDefaults::standard();
  source_ = defaults.integerForKey(MusicPlayManager::kSelectedDeviceInfoKey, -1);
  listStored_ = defaults.hasObjectForKey(MusicPlayManager::kStartItemKey);
  // Cleared before the early return, so a second read with an unsupported source does not keep the
  // previous song.
  item_ = nullptr;
  if (source_ != 0 && source_ != 1 && source_ != 5 && source_ != 6) return;
  auto item = MusicPlayManager::lastPlayedMediaItem();
  if (item && kindFitsSource(*item, source_)) item_ = std::move(item);
}

bool HomeLastPlayed::isShown() const {
  if (!item_ || !listStored_) return false;
  switch (source_) {
    case 0:
    case 1: return true;
    case 5: {
      auto spotify = OvSpotifyRemoteManager::sharedManager();
      return spotify && spotify->isLoggedIn();
    }
    case 6:
      // Only the presence of a stored token is tested here, not whether the service still accepts
      // it.
      return !platform::UserDefaults::standard().stringForKey(MusicPlayManager::kAppleMusicUserTokenKey).empty();
    default: return false;
  }
}

std::optional<HomeLastPlayed::StartList> HomeLastPlayed::startList() const {
  if (!isShown()) return std::nullopt;
  auto list = MusicPlayManager::lastPlayedMediaList();
  if (!list || list->empty()) return std::nullopt;
  StartList start;
  // The search has to come before the move below, which empties the list.
  start.startItem = findStartItem(*list, item_, source_);
  start.items = std::move(*list);
  return start;
}

HomeLastPlayed::Item HomeLastPlayed::findStartItem(const ItemList& list, const Item& lastItem, int64_t source) {
  if (!lastItem) return nullptr;
  if (source == 0 || source == 1) {
    const platform::Url url = lastItem->assetURL();
    // Stops here because two invalid URLs could compare equal and match the wrong song.
    if (!url.isValid()) return nullptr;
    for (const auto& item : list)
      if (item && item->assetURL() == url) return item;
    return nullptr;
  }
  if (source == 5 || source == 6) {
    const auto id = streamingId(*lastItem, source);
    if (!id) return nullptr;
    for (const auto& item : list)
      if (item && streamingId(*item, source) == id) return item;
  }
  return nullptr;
}

}  // namespace screens
