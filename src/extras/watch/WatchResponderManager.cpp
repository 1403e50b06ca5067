/*
 * Answers the companion's commands by turning each into calls on a library responder or on the
 * play controller. List and detail requests build a responder from the configured query factory
 * and return its result unchanged, including an empty optional. Cover art goes from an id to a
 * group of media items, then to an image, and from there either back as JPEG data in the reply or,
 * for the batch request, to the sender from a background job. Playback commands answer with a bool
 * that says whether the command was carried out. The environment chosen at construction supplies
 * the collaborators throughout.
 */
#include "extras/watch/WatchResponderManager.h"

#include "extras/watch/WatchAPIManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "platform/DispatchQueue.h"
#include "playback/control/MusicPlayManager.h"

WatchResponderManager& WatchResponderManager::sharedManager() {
  static WatchResponderManager manager;
  return manager;
}

WatchResponderManager::WatchResponderManager() : WatchResponderManager(Environment()) {}

// Fills in only the functions the caller left empty, so a test can replace one and keep the
// others. After this queries, artwork and background can be called without a check. The player and
// api pointers may stay null and are resolved where they are used.
WatchResponderManager::WatchResponderManager(Environment environment) : env_(std::move(environment)) {
  if (!env_.queries) env_.queries = BaseWatchResponder::createLibraryQuery;
  if (!env_.artwork) {
    env_.artwork = [](const BaseMediaItem& item, double width, double height) {
      return ArtworkImageCacheManager::sharedManager().syncLoadImageWithMediaItem(item, width, height);
    };
  }
  if (!env_.background) env_.background = [](std::function<void()> job) { platform::DispatchQueue::globalAsync(std::move(job)); };
}

// Resolved on every call and not stored, so constructing this manager does not bring the shared
// play controller into being.
MusicPlayManager& WatchResponderManager::player() {
  return env_.player ? *env_.player : MusicPlayManager::sharedManager();
}

PlayingItem WatchResponderManager::currentPlayingItem() {
  auto& controller = player();
  PlayingItem item;
  // Without a selected item only the text fields and the duration keep their defaults; status,
  // position and modes are still read from the controller below.
  if (auto selected = controller.selectedMediaItem()) {
    item.dataSource = selected->assetURL().string();
    // A tag that the item lacks is sent as an empty string, so the field itself is present in
    // either case.
    item.title = selected->title().value_or("");
    item.albumTitle = selected->albumTitle().value_or("");
    item.artistName = selected->artist().value_or("");
    item.duration = selected->totalPlaybackDuration();
  }
  item.playStatus = controller.isPlaying() ? PlayStatusPlaying : PlayStatusStopped;
  item.currentPlayTime = controller.selectedMediaItemCurrentPosition();
  item.repeatType = int32_t(controller.repeatMode());
  item.shuffleType = int32_t(controller.playMode());
  return item;
}

// The responder lives for this one request, so no library state is carried over from one command
// to the next. The other list and detail requests work the same way.
std::optional<std::vector<AlbumItem>> WatchResponderManager::requestAlbumList(PhoneResponder&, int32_t sourceType) {
  return AlbumResponder(env_.queries).makeItemList(sourceType);
}
std::optional<std::vector<ArtistItem>> WatchResponderManager::requestArtistList(PhoneResponder&, int32_t sourceType) {
  return ArtistResponder(env_.queries).makeItemList(sourceType);
}
std::optional<std::vector<SamplingrateItem>> WatchResponderManager::requestSamplingrateList(PhoneResponder&,
                                                                                             int32_t sourceType) {
  return SamplingrateResponder(env_.queries).makeItemList(sourceType);
}
std::optional<std::vector<FormatItem>> WatchResponderManager::requestFormatList(PhoneResponder&, int32_t sourceType) {
  return FormatResponder(env_.queries).makeItemList(sourceType);
}
std::optional<std::vector<PlaylistItem>> WatchResponderManager::requestPlaylistList(PhoneResponder&,
                                                                                     int32_t sourceType) {
  return PlaylistResponder(env_.queries).makeItemList(sourceType);
}

std::optional<AlbumDetailItem> WatchResponderManager::requestAlbumDetail(PhoneResponder&, int32_t sourceType,
                                                                         int64_t albumId) {
  return AlbumResponder(env_.queries).makeDetail(sourceType, albumId);
}
std::optional<ArtistDetailItem> WatchResponderManager::requestArtistDetail(PhoneResponder&, int32_t sourceType,
                                                                           int64_t artistId) {
  return ArtistResponder(env_.queries).makeDetail(sourceType, artistId);
}
std::optional<SamplingrateDetailItem> WatchResponderManager::requestSamplingrateDetail(PhoneResponder&,
                                                                                       int32_t sourceType,
                                                                                       int64_t samplingrateId) {
  return SamplingrateResponder(env_.queries).makeDetail(sourceType, samplingrateId);
}
std::optional<FormatDetailItem> WatchResponderManager::requestFormatDetail(PhoneResponder&, int32_t sourceType,
                                                                           int64_t formatId) {
  return FormatResponder(env_.queries).makeDetail(sourceType, formatId);
}
std::optional<PlaylistDetailItem> WatchResponderManager::requestPlaylistDetail(PhoneResponder&, int32_t sourceType,
                                                                               int64_t playlistId) {
  return PlaylistResponder(env_.queries).makeDetail(sourceType, playlistId);
}

// Shared by the album and artist requests, which differ only in the responder they pass in. The
// first item of the grouping stands for the whole album or artist. No items, no artwork and a
// failed JPEG encoding all give an empty optional, so a returned record always went through a
// successful encoding.
std::optional<CoverArtItem> WatchResponderManager::coverArt(BaseWatchResponder& responder, int32_t sourceType,
                                                            int64_t id, int32_t width, int32_t height) {
  const auto albums = responder.makeAlbumGroupingMediaItemListWithSourceType(sourceType, id);
  if (albums.empty()) return std::nullopt;
  // The size is passed to the loader as doubles; the integers that were asked for are echoed in
  // the reply further down.
  const auto image = env_.artwork(*albums.front(), width, height);
  if (!image) return std::nullopt;
  auto jpeg = image->jpegRepresentation(kCoverArtJPEGQuality);
  if (!jpeg) return std::nullopt;
  CoverArtItem item;
  item.imageData = std::move(*jpeg);
  item.requestWidth = width;
  item.requestHeight = height;
  return item;
}

std::optional<CoverArtItem> WatchResponderManager::requestAlbumCoverArt(PhoneResponder&, int32_t sourceType,
                                                                        int64_t albumId, int32_t requestWidth,
                                                                        int32_t requestHeight) {
  AlbumResponder responder(env_.queries);
  return coverArt(responder, sourceType, albumId, requestWidth, requestHeight);
}

std::optional<CoverArtItem> WatchResponderManager::requestArtistCoverArt(PhoneResponder&, int32_t sourceType,
                                                                         int64_t artistId, int32_t requestWidth,
                                                                         int32_t requestHeight) {
  ArtistResponder responder(env_.queries);
  return coverArt(responder, sourceType, artistId, requestWidth, requestHeight);
}

// Returns true as soon as the job is handed over, before any image is loaded, so the result says
// nothing about how many covers will arrive. For the ids 4, 9 and 12 where 9 has no artwork, the
// answer is true and transfers are started for 4 and 12 only.
bool WatchResponderManager::requestAlbumCoverArtAsync(PhoneResponder&, int32_t sourceType,
                                                      const std::vector<int64_t>& albumIdList, int32_t requestWidth,
                                                      int32_t requestHeight) {
  // The job captures copies and not `this` or the caller's list, because the id list is a
  // reference that may be gone when the job runs. The api pointer is copied as a pointer, so a
  // sender given in the environment must outlive the job.
  env_.background([queries = env_.queries, artwork = env_.artwork, api = env_.api, sourceType, albumIdList,
                   requestWidth, requestHeight] {
    auto& sender = api ? *api : WatchAPIManager::shared();
    for (const int64_t id : albumIdList) {
      AlbumResponder responder(queries);
      const auto albums = responder.makeAlbumGroupingMediaItemListWithSourceType(sourceType, id);
      // An id without items or without an image is passed over, so that one gap does not keep the
      // remaining covers from being sent.
      if (albums.empty()) continue;
      const auto image = artwork(*albums.front(), requestWidth, requestHeight);
      if (!image) continue;
      // The source type and id go along because these images are sent apart from the reply and
      // could not be matched to an album otherwise.
      sender.transferAlbumCoverArtWithImage(*image, sourceType, id);
    }
  });
  return true;
}

bool WatchResponderManager::requestArtistCoverArtAsync(PhoneResponder&, int32_t, const std::vector<int64_t>&, int32_t,
                                                       int32_t) {
  return false;
}

PlayingItem WatchResponderManager::responderRequestPlayingInfo(PhoneResponder&) { return currentPlayingItem(); }

// Starts playback of a whole album, playlist or other group at one of its songs. An unknown query
// type, an empty group or an index out of range returns false before the controller is touched, so
// the current playback goes on.
bool WatchResponderManager::requestSetPlayQuery(PhoneResponder&, int32_t queryType, int32_t sourceType, int64_t itemId,
                                                int32_t startIndex) {
  auto responder = BaseWatchResponder::responderForQueryType(queryType, env_.queries);
  if (!responder) return false;
  const auto songs = responder->makeSongMediaItemListWithSourceType(sourceType, itemId);
  // The sign is tested before the cast, since -1 as size_t would be a huge number. With 12 songs
  // the indexes 0 to 11 are accepted and 12 is refused.
  if (songs.empty() || startIndex < 0 || size_t(startIndex) >= songs.size()) return false;
  auto& controller = player();
  // The complete list is handed over together with the starting song, so the controller has the
  // songs around it for going forward and back. The modes are the controller's own preferences, as
  // the command carries none.
  return controller.playWithMode(controller.prefPlayMode(), controller.prefRepeatMode(), songs,
                                 songs[size_t(startIndex)]);
}

int32_t WatchResponderManager::responderRequestGetPlayStatus(PhoneResponder&) {
  return player().isPlaying() ? PlayStatusPlaying : PlayStatusStopped;
}

// True means that the state was changed by this command. Asking for the state the player is
// already in returns false without calling play() or pause(), and so does a number that is neither
// of the two statuses.
bool WatchResponderManager::requestPlayPause(PhoneResponder&, int32_t playStatus) {
  auto& controller = player();
  const bool playing = controller.isPlaying();
  if (playStatus == PlayStatusPlaying) return !playing && controller.play();
  if (playStatus == PlayStatusStopped) return playing && controller.pause();
  return false;
}

// The companion's number is passed on as it came, and the controller's result becomes the answer;
// the shuffle command does the same.
bool WatchResponderManager::requestChangeRepeatMode(PhoneResponder&, int32_t repeatMode) {
  return player().setRepeatMode(repeatMode);
}

bool WatchResponderManager::requestChangeShuffleMode(PhoneResponder&, int32_t shuffleType) {
  return player().setPlayMode(shuffleType);
}

bool WatchResponderManager::responderRequestNext(PhoneResponder&) { return player().goForward(); }

bool WatchResponderManager::responderRequestBack(PhoneResponder&) { return player().goBack(); }
