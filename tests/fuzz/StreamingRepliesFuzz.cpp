// The streaming Web API reply readers over arbitrary bytes: the first byte picks the reader, the
// rest is the body (a reply, a token answer, or the head of a browser's redirect). Whatever
// arrives, the readers neither crash nor keep an artwork address that is not safe to fetch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/HttpWorker.h"
#include "streaming/services/spotify/SpotifyAuthorization.h"
#include "streaming/services/web/ForYouSections.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingReply.h"

namespace {

void checkArtwork(const std::string& url) {
  if (!url.empty() && !platform::HttpWorker::isAllowedWebUrl(url)) std::abort();
}

template <typename Page>
void checkPage(const Page& page) {
  if (page.dropped > page.received || page.items.size() > page.received) std::abort();
  for (const auto& item : page.items) {
    if constexpr (std::is_same_v<Page, StreamingTrackPage>) {
      checkArtwork(item->spotifySongImage.value_or(""));
      (void)item->assetURL();
      (void)item->playbackDuration();
    } else {
      checkArtwork(item.playListImage);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      (void)SpotifyAuthorization::parseRedirectRequest(body);
      (void)SpotifyAuthorization::parseTokenReply(body, platform::Date{1.8e9});
      return 0;
    }
    default: break;
  }
  bool tooLarge = false;
  const auto reply = StreamingReply::parseJson(body, &tooLarge);
  // Inputs are far below the size bound; what is read is what the JSON parser reads.
  if (tooLarge || (reply && nlohmann::json::parse(body, nullptr, false).is_discarded())) std::abort();
  if (!reply) return 0;
  (void)StreamingReply::spotifyError(*reply);
  (void)StreamingReply::appleMusicError(*reply, data[0] & 0x80);
  (void)StreamingReply::nextOffset(StreamingReply::member(*reply, "next"));
  switch (data[0] % 4) {
    case 1:  // Spotify lists: search sets, playlist and saved pages, an album
      checkPage(StreamingPages::spotifyTracks(*reply, {"tracks", "items"}, false, 0, 950));
      checkPage(StreamingPages::spotifyTracks(*reply, {"items"}, true, 50, UINT64_MAX, "spotify:playlist:x"));
      checkPage(StreamingPages::spotifyAlbumTracks(*reply));
      break;
    case 2:
      checkPage(StreamingPages::spotifyRecords(*reply, {"albums", "items"}, false, 0, 950));
      checkPage(StreamingPages::spotifyRecords(*reply, {"items"}, true, UINT64_MAX - 1, UINT64_MAX));
      checkPage(StreamingPages::spotifyRecords(*reply, {"artists", "items"}, false, 0, UINT64_MAX));
      break;
    case 3:  // Apple Music result sets and library pages
      checkPage(StreamingPages::appleMusicSongs(*reply, {"results", "songs"}));
      checkPage(StreamingPages::appleMusicSongs(*reply, {}));
      checkPage(StreamingPages::appleMusicRecords(*reply, {"results", "albums"}));
      checkPage(StreamingPages::appleMusicRecords(*reply, {}));
      // For You: a storefront, recently played items, recommendation groups.
      (void)ForYouSections::supportedLanguages(*reply);
      for (const auto& entry : ForYouSections::entries(StreamingReply::member(*reply, "data"))) checkArtwork(entry.playListImage);
      for (const auto& section : ForYouSections::recommendations(*reply))
        for (const auto& entry : section.entries) checkArtwork(entry.playListImage);
      break;
  }
  return 0;
}
