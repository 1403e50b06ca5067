// What the player does for each command of the watch companion: the list, detail and cover-art
// commands answered from either library through a new responder per request, the playback
// commands carried out by the play controller, and the playing item built from its state.
// Called on the main thread (WatchConnectivityManager hands every command over); only the batch
// cover-art job runs on a background queue.
#pragma once

#include <functional>
#include <memory>

#include "extras/watch/BaseWatchResponder.h"
#include "extras/watch/PhoneResponderDelegate.h"
#include "platform/Image.h"

class MusicPlayManager;
class WatchAPIManager;

class WatchResponderManager final : public PhoneResponderDelegate {
 public:
  static constexpr double kCoverArtJPEGQuality = 0.3;

  struct Environment {
    BaseWatchResponder::QueryFactory queries;  // default: the two libraries
    MusicPlayManager* player = nullptr;        // default: the shared play controller
    // The artwork of an item at a size; default: the shared artwork cache's synchronous load.
    std::function<std::shared_ptr<const platform::Image>(const BaseMediaItem&, double width, double height)> artwork;
    WatchAPIManager* api = nullptr;                     // default: the shared sender
    std::function<void(std::function<void()>)> background;  // default: the global background queue
  };

  static WatchResponderManager& sharedManager();
  WatchResponderManager();
  explicit WatchResponderManager(Environment environment);

  PlayingItem currentPlayingItem();

  std::optional<std::vector<AlbumItem>> requestAlbumList(PhoneResponder&, int32_t sourceType) override;
  std::optional<std::vector<ArtistItem>> requestArtistList(PhoneResponder&, int32_t sourceType) override;
  std::optional<std::vector<SamplingrateItem>> requestSamplingrateList(PhoneResponder&, int32_t sourceType) override;
  std::optional<std::vector<FormatItem>> requestFormatList(PhoneResponder&, int32_t sourceType) override;
  std::optional<std::vector<PlaylistItem>> requestPlaylistList(PhoneResponder&, int32_t sourceType) override;
  std::optional<AlbumDetailItem> requestAlbumDetail(PhoneResponder&, int32_t sourceType, int64_t albumId) override;
  std::optional<ArtistDetailItem> requestArtistDetail(PhoneResponder&, int32_t sourceType, int64_t artistId) override;
  std::optional<SamplingrateDetailItem> requestSamplingrateDetail(PhoneResponder&, int32_t sourceType,
                                                                  int64_t samplingrateId) override;
  std::optional<FormatDetailItem> requestFormatDetail(PhoneResponder&, int32_t sourceType, int64_t formatId) override;
  std::optional<PlaylistDetailItem> requestPlaylistDetail(PhoneResponder&, int32_t sourceType,
                                                          int64_t playlistId) override;
  std::optional<CoverArtItem> requestAlbumCoverArt(PhoneResponder&, int32_t sourceType, int64_t albumId,
                                                   int32_t requestWidth, int32_t requestHeight) override;
  std::optional<CoverArtItem> requestArtistCoverArt(PhoneResponder&, int32_t sourceType, int64_t artistId,
                                                    int32_t requestWidth, int32_t requestHeight) override;
  bool requestAlbumCoverArtAsync(PhoneResponder&, int32_t sourceType, const std::vector<int64_t>& albumIdList,
                                 int32_t requestWidth, int32_t requestHeight) override;
  bool requestArtistCoverArtAsync(PhoneResponder&, int32_t sourceType, const std::vector<int64_t>& artistIdList,
                                  int32_t requestWidth, int32_t requestHeight) override;
  PlayingItem responderRequestPlayingInfo(PhoneResponder&) override;
  bool requestSetPlayQuery(PhoneResponder&, int32_t queryType, int32_t sourceType, int64_t itemId,
                           int32_t startIndex) override;
  int32_t responderRequestGetPlayStatus(PhoneResponder&) override;
  bool requestPlayPause(PhoneResponder&, int32_t playStatus) override;
  bool requestChangeRepeatMode(PhoneResponder&, int32_t repeatMode) override;
  bool requestChangeShuffleMode(PhoneResponder&, int32_t shuffleType) override;
  bool responderRequestNext(PhoneResponder&) override;
  bool responderRequestBack(PhoneResponder&) override;

 private:
  MusicPlayManager& player();
  std::optional<CoverArtItem> coverArt(BaseWatchResponder& responder, int32_t sourceType, int64_t id, int32_t width,
                                       int32_t height);

  Environment env_;
};
