// What the player does for each command of the watch companion; PhoneResponder reads the
// command's keys and calls one of these. A list or record that cannot be given is nullopt, which
// the companion receives as the failure reply.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extras/watch/WatchPayloadItems.h"

// A forward declaration is enough because the calls below take the responder by reference only.
// PhoneResponder.h includes this header, so including it back would make a cycle.
class PhoneResponder;

// PhoneResponder keeps a plain pointer to the delegate and does not own it, so the object must
// live until setDelegate() replaces or clears it. Commands that come through
// WatchConnectivityManager reach these methods on the main thread. A slow method therefore blocks
// that thread, and past the running time-out its result no longer reaches the companion.
class PhoneResponderDelegate {
 public:
  virtual ~PhoneResponderDelegate() = default;

  // An empty vector is still a value and means a list with no entries; nullopt is kept for a list
  // that could not be made.
  virtual std::optional<std::vector<AlbumItem>> requestAlbumList(PhoneResponder&, int32_t sourceType) = 0;
  virtual std::optional<std::vector<ArtistItem>> requestArtistList(PhoneResponder&, int32_t sourceType) = 0;
  virtual std::optional<std::vector<SamplingrateItem>> requestSamplingrateList(PhoneResponder&, int32_t sourceType) = 0;
  virtual std::optional<std::vector<FormatItem>> requestFormatList(PhoneResponder&, int32_t sourceType) = 0;
  virtual std::optional<std::vector<PlaylistItem>> requestPlaylistList(PhoneResponder&, int32_t sourceType) = 0;

  virtual std::optional<AlbumDetailItem> requestAlbumDetail(PhoneResponder&, int32_t sourceType, int64_t albumId) = 0;
  virtual std::optional<ArtistDetailItem> requestArtistDetail(PhoneResponder&, int32_t sourceType, int64_t artistId) = 0;
  virtual std::optional<SamplingrateDetailItem> requestSamplingrateDetail(PhoneResponder&, int32_t sourceType,
                                                                          int64_t samplingrateId) = 0;
  virtual std::optional<FormatDetailItem> requestFormatDetail(PhoneResponder&, int32_t sourceType, int64_t formatId) = 0;
  virtual std::optional<PlaylistDetailItem> requestPlaylistDetail(PhoneResponder&, int32_t sourceType,
                                                                  int64_t playlistId) = 0;

  // The image is the return value, so it has to be ready before the call ends, within the time the
  // session waits for a reply.
  virtual std::optional<CoverArtItem> requestAlbumCoverArt(PhoneResponder&, int32_t sourceType, int64_t albumId,
                                                           int32_t requestWidth, int32_t requestHeight) = 0;
  virtual std::optional<CoverArtItem> requestArtistCoverArt(PhoneResponder&, int32_t sourceType, int64_t artistId,
                                                            int32_t requestWidth, int32_t requestHeight) = 0;
  // One width and height apply to the whole id list. The bool has no room for image data, so the
  // covers themselves must travel by another way than this reply.
  virtual bool requestAlbumCoverArtAsync(PhoneResponder&, int32_t sourceType, const std::vector<int64_t>& albumIdList,
                                         int32_t requestWidth, int32_t requestHeight) = 0;
  virtual bool requestArtistCoverArtAsync(PhoneResponder&, int32_t sourceType,
                                          const std::vector<int64_t>& artistIdList, int32_t requestWidth,
                                          int32_t requestHeight) = 0;

  // Returned by value without an optional, so an implementation has to supply an item even when it
  // has little to put in it.
  virtual PlayingItem responderRequestPlayingInfo(PhoneResponder&) = 0;
  // A call that outlasts the running time-out still takes effect although the companion was told
  // it failed, so a repeated command may be carried out twice.
  virtual bool requestSetPlayQuery(PhoneResponder&, int32_t queryType, int32_t sourceType, int64_t itemId,
                                   int32_t startIndex) = 0;
  virtual int32_t responderRequestGetPlayStatus(PhoneResponder&) = 0;
  virtual bool requestPlayPause(PhoneResponder&, int32_t playStatus) = 0;
  virtual bool requestChangeRepeatMode(PhoneResponder&, int32_t repeatMode) = 0;
  virtual bool requestChangeShuffleMode(PhoneResponder&, int32_t shuffleType) = 0;
  virtual bool responderRequestNext(PhoneResponder&) = 0;
  virtual bool responderRequestBack(PhoneResponder&) = 0;
};
