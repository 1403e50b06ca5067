// The last-played list as the next start reads it from the user defaults (a keyed archive
// whose root is an array of archived media items; the preferences file may be damaged or
// tampered with): any bytes give a list or none, never a crash, and every item of a list read
// archives again to an item of the same kind and URL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/model/BaseMediaItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"
#include "platform/Url.h"
#include "platform/Utf8.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The user defaults of a private home, never written out.
const bool kHomeReady = [] {
  char pattern[] = "/tmp/orvalo-lastplayed-fuzz-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (!home) std::abort();
  setenv("ORVALO_HOME", home, 1);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  require(kHomeReady);
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(platform::Value(platform::Data(data, data + size)), MusicPlayManager::kStartItemKey);
  const auto list = MusicPlayManager::lastPlayedMediaList();
  if (!list) return 0;
  for (const auto& item : *list) {
    require(item != nullptr);
    const auto again = item->archivedData();
    if (!again) continue;
    const auto decoded = BaseMediaItem::unarchivedItem(*again);
    require(decoded != nullptr);
    require(std::string(decoded->archiveClassName()) == item->archiveClassName());
    // Other URLs come back as they went, except that a path that is not UTF-8 comes back
    // repaired (malformed parts as U+FFFD), and from then on stays as it is.
    if (item->assetURL().scheme() != "applemusic") {
      if (platform::isValidUTF8(platform::percentDecode(item->assetURL().string()))) {
        require(decoded->assetURL() == item->assetURL());
      } else if (const auto third = decoded->archivedData()) {
        const auto thirdItem = BaseMediaItem::unarchivedItem(*third);
        require(thirdItem != nullptr && thirdItem->assetURL() == decoded->assetURL());
      }
    }
  }
  return 0;
}
