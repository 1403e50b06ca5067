// A media item over a row of the imported-file library: a song row or folder entry, a named
// group row (album, artist, album artist, genre, composer, sampling-rate or format group) or
// a playlist. Every getter reads the row at the time of the call; nothing is copied. An album
// item of the album-detail list also carries its songs as `songData` (a vector of items).
#pragma once

#include <memory>
#include <vector>

#include "library/db/DatabaseObjectRoot.h"
#include "library/model/BaseMediaItem.h"

class DocumentItem : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "DocumentItem";
  using SongList = std::vector<std::shared_ptr<BaseMediaItem>>;

  DocumentItem() = default;
  explicit DocumentItem(std::shared_ptr<DatabaseObjectRoot> row) : BaseMediaItem(std::move(row)) {}
  DocumentItem(std::shared_ptr<DatabaseObjectRoot> row, SongList songs)
      : BaseMediaItem(std::move(row), std::move(songs)) {}

  const char* archiveClassName() const override { return kArchiveClassName; }
  // A song row's getters read the row alone.
  bool encodesOnAnyThread() const override;
  // The row, or null when the item has none.
  std::shared_ptr<DatabaseObjectRoot> row() const;

  Number songID() const override;
  Text title() const override;
  Text albumTitle() const override;
  Number albumID() const override;
  Text artist() const override;
  Number artistID() const override;
  Text albumArtist() const override;
  Number albumArtistID() const override;
  Text genre() const override;
  Number genreID() const override;
  Text format() const override;
  Number formatID() const override;
  Text samplingrate() const override;
  Number samplingrateID() const override;
  Text composer() const override;
  Number composerID() const override;
  double playbackDuration() const override;
  double totalPlaybackDuration() const override;
  uint64_t subItemCount() const override;
  int64_t albumCount() const override;
  int64_t songCount() const override;
  Number playlistID() const override;
  Text playlistTitle() const override;
  bool isHighReso() const override;
  platform::Url assetURL() const override;
  uint64_t albumTrackNumber() const override;
  uint64_t discCount() const override;
  uint64_t fileSize() const override;
  uint32_t samplingRate() const override;
  int32_t bitCount() const override;
  Number bitCountID() const override;
  int32_t audioFormat() const override;
  Text lyrics() const override;
  int32_t favorite() const override;
  bool isDirectoryItem() const override;
  bool isLoadedMetaData() const override { return true; }

  // Renames a playlist row in memory (the playlist table writes names); nothing otherwise.
  void setPlaylistTitle(Text title) override;
  uint64_t songItemCount() const override;
  std::shared_ptr<BaseMediaItem> songItemAtIndex(uint64_t index) const override;

  // The cover picture of the file, read again on every call.
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;
  std::shared_ptr<const MediaItemArtwork> artwork() const override;

  // A file URL of a path relative to the Documents folder; invalid for an empty path.
  static platform::Url documentsFileURL(std::string_view relativePath);

 protected:
  std::optional<platform::Value> encodeData(platform::Error* error) const override;
  std::any decodeData(const platform::Value& archived) const override;
};
