// A media item over one track of a streaming service: a Spotify track (its JSON dictionary as
// `data`) or an Apple Music song (its "attributes" dictionary as `data`, with its play
// parameters), or a track described only by its texts (the remote player's current track).
// It archives only its own nine values, none of the base item's.
#pragma once

#include <optional>
#include <string>

#include "library/model/BaseMediaItem.h"

class SpotifySongListModel : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "SpotifySongListModel";

  // A plain item (nothing given) or one over a track dictionary.
  SpotifySongListModel() = default;
  explicit SpotifySongListModel(std::optional<platform::Dictionary> data);

  const char* archiveClassName() const override { return kArchiveClassName; }
  // The track dictionary, or null when the item has none.
  const platform::Dictionary* dictionary() const;

  Text spotifyParentDataSourceId;
  Text spotifySongName;
  Text spotifyArtistName;
  Text spotifyAlbumName;
  Text spotifySongDuration;
  Text spotifySongImage;
  Text appleMusicTrackId;
  std::optional<platform::Dictionary> appleMusicPlayParams;

  Text title() const override;
  Text albumTitle() const override;
  Text artist() const override;
  Text albumArtist() const override;
  double playbackDuration() const override;
  uint64_t fileSize() const override { return 0; }
  platform::Url assetURL() const override;
  // The picture the artwork cache holds for the item at size 0 x 0, answered at every size;
  // null when the cache has none.
  std::shared_ptr<const MediaItemArtwork> artwork() const override;
  // The cover downloaded from `spotifySongImage` and scaled to fit; an album's tracks share one
  // download.
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;
  ArtworkAttempt artworkAttemptWithSize(double width, double height) const override;

  std::optional<platform::Dictionary> encodeWithCoder(platform::Error* error = nullptr) const override;
  void initWithCoder(const platform::Dictionary& properties) override;
};
