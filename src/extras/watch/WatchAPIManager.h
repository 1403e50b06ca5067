// What the player sends to the watch companion on its own: messages with a reply (the playing
// item), and album cover art as JPEG file transfers. Keeps no state of its own; safe on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "extras/watch/WatchMessages.h"
#include "extras/watch/WatchPayloadItems.h"
#include "extras/watch/WatchSession.h"
#include "platform/Error.h"
#include "platform/Image.h"

class WatchAPIManager {
 public:
  static constexpr double kCoverArtJPEGQuality = 0.3;
  using Completion = std::function<void(std::optional<Response>, std::optional<platform::Error>)>;

  static WatchAPIManager& shared();
  explicit WatchAPIManager(WatchSession& session);

  // The folder of the cover-art files waiting for their transfer: "Orvalo_WatchCache" in the
  // temporary folder.
  static std::filesystem::path watchCacheFolder();

  bool isSupported() const { return true; }
  // False with NotReachable, nothing sent, when no companion is connected; otherwise the
  // completion gets the companion's reply (InvalidResponse when it cannot be read) or the
  // session's error.
  bool sendRequest(const Request& request, Completion completion, platform::Error* error = nullptr);
  bool transferFileRequest(const Request& request, platform::Error* error = nullptr);
  bool updatePlayingItemWithPlayingItem(const PlayingItem& item, int32_t updateType, platform::Error* error = nullptr);
  bool transferAlbumCoverArtWithImage(const platform::Image& image, int32_t sourceType, int64_t albumId,
                                      platform::Error* error = nullptr);

 private:
  WatchSession& session_;
};
