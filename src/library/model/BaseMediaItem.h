// One song, or one group row standing for many songs (album, artist, genre, composer,
// playlist, format or sampling-rate group, folder), of any library source, read through one
// set of properties. The kinds of item wrap the object their source hands out (`data`) and
// override the getters that read it; the base keeps plain stored values, takes over the
// stream properties of a metadata record, scales artwork, archives itself in the keyed-
// archive form and describes itself to network renderers as a DIDL-Lite item
// (urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/).
//
// Two item objects are the same item only when they are the same object: there is no value
// equality. Values that may be absent ("nothing") are optionals; an absent URL is an
// invalid Url.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library/model/MediaItemArtwork.h"
#include "platform/Error.h"
#include "platform/Image.h"
#include "platform/Url.h"
#include "platform/Value.h"

class OvMetaData;
class UPnPAlbumArtURI;

// Posted on the main thread when a metadata load of an item has finished; object the item.
inline constexpr const char* BaseMediaItemDidLoadedMetaDataNotification = "BaseMediaItemDidLoadedMetaDataNotification";
// The load's identifier, an unsigned 64-bit number (held in the integer's 64 bits).
inline constexpr const char* BaseMediaItemIdentifierUserInfoKey = "BaseMediaItemIdentifierUserInfoKey";

class BaseMediaItem : public std::enable_shared_from_this<BaseMediaItem> {
 public:
  static constexpr const char* kArchiveClassName = "BaseMediaItem";
  static constexpr const char* kErrorDomain = "BaseMediaItemErrorDomain";
  enum ErrorCode : long {
    kErrorSourceNotArchivable = 1,  // the source object has no archived form
    kErrorNotAnItem = 2,            // the archive holds no media item of a known kind
    kErrorAbandoned = 3,            // the caller gave up the list before it was archived
  };

  using Number = std::optional<int64_t>;
  using Text = std::optional<std::string>;

  // A plain object: no source, no uuid (what an archive is decoded into).
  BaseMediaItem() = default;
  // An item over a source object and, for an album-detail item, its song list; it gets a
  // new random uuid.
  explicit BaseMediaItem(std::any data, std::any songData = {});
  virtual ~BaseMediaItem() = default;
  BaseMediaItem(const BaseMediaItem&) = delete;
  BaseMediaItem& operator=(const BaseMediaItem&) = delete;

  // The class name under which the kind archives itself.
  virtual const char* archiveClassName() const { return kArchiveClassName; }

  uint64_t identifier() const { return identifier_; }
  void setIdentifier(uint64_t identifier) { identifier_ = identifier; }
  const std::string& uuid() const { return uuid_; }
  const std::any& data() const { return data_; }
  void setData(std::any data) { data_ = std::move(data); }
  const std::any& songData() const { return songData_; }

  // Getters that the kinds override to read their source object.
  virtual Number songID() const { return songID_; }
  virtual Text title() const { return title_; }
  virtual Text albumTitle() const { return albumTitle_; }
  virtual Number albumID() const { return albumID_; }
  virtual Text artist() const { return artist_; }
  virtual Number artistID() const { return artistID_; }
  virtual Text albumArtist() const { return albumArtist_; }
  virtual Number albumArtistID() const { return albumArtistID_; }
  virtual Text genre() const { return genre_; }
  virtual Number genreID() const { return genreID_; }
  virtual Text format() const { return format_; }
  virtual Number formatID() const { return formatID_; }
  virtual Text samplingrate() const { return samplingrate_; }
  virtual Number samplingrateID() const { return samplingrateID_; }
  virtual Text composer() const { return composer_; }
  virtual Number composerID() const { return composerID_; }
  virtual Number playlistID() const { return playlistID_; }
  virtual Text playlistTitle() const { return playlistTitle_; }
  virtual double playbackDuration() const { return playbackDuration_; }
  virtual uint64_t albumTrackNumber() const { return albumTrackNumber_; }
  virtual uint64_t albumTrackCount() const { return albumTrackCount_; }
  virtual uint64_t discNumber() const { return discNumber_; }
  virtual uint64_t discCount() const { return discCount_; }
  virtual Text lyrics() const { return lyrics_; }
  virtual bool isCompilation() const { return compilation_; }
  virtual std::optional<platform::Date> releaseDate() const { return releaseDate_; }
  virtual uint64_t beatsPerMinute() const { return beatsPerMinute_; }
  virtual Text comments() const { return comments_; }
  virtual platform::Url assetURL() const { return assetURL_; }
  virtual bool isCloudItem() const { return cloudItem_; }
  virtual Text podcastTitle() const { return podcastTitle_; }
  virtual uint64_t playCount() const { return playCount_; }
  virtual uint64_t skipCount() const { return skipCount_; }
  virtual uint64_t rating() const { return rating_; }
  virtual std::optional<platform::Date> lastPlayedDate() const { return lastPlayedDate_; }
  virtual Text userGrouping() const { return userGrouping_; }
  virtual double bookmarkTime() const { return bookmarkTime_; }
  virtual std::shared_ptr<const MediaItemArtwork> artwork() const { return artwork_; }
  virtual uint64_t fileSize() const { return fileSize_; }
  virtual double totalPlaybackDuration() const { return totalPlaybackDuration_; }
  virtual uint64_t subItemCount() const { return subItemCount_; }
  virtual bool isLoadedMetaData() const { return isLoadedMetaData_; }
  virtual bool isHighReso() const { return isHighReso_; }
  virtual uint32_t samplingRate() const { return samplingRate_; }
  virtual int32_t bitCount() const { return bitCount_; }
  virtual Number bitCountID() const { return bitCountID_; }
  virtual int32_t channels() const { return channels_; }
  virtual int32_t audioFormat() const { return audioFormat_; }
  // The stored value is never read: the base answers -1.
  virtual int64_t albumCount() const { return -1; }
  virtual int64_t songCount() const { return songCount_; }
  virtual uint64_t songItemCount() const { return songItemCount_; }
  virtual bool isDirectory() const { return isDirectory_; }
  virtual int32_t favorite() const { return favorite_; }
  virtual bool isDirectoryItem() const { return false; }

  void setSongID(Number v) { songID_ = v; }
  void setTitle(Text v) { title_ = std::move(v); }
  void setAlbumTitle(Text v) { albumTitle_ = std::move(v); }
  void setAlbumID(Number v) { albumID_ = v; }
  void setArtist(Text v) { artist_ = std::move(v); }
  void setArtistID(Number v) { artistID_ = v; }
  void setAlbumArtist(Text v) { albumArtist_ = std::move(v); }
  void setAlbumArtistID(Number v) { albumArtistID_ = v; }
  void setGenre(Text v) { genre_ = std::move(v); }
  void setGenreID(Number v) { genreID_ = v; }
  void setFormat(Text v) { format_ = std::move(v); }
  void setFormatID(Number v) { formatID_ = v; }
  void setSamplingrate(Text v) { samplingrate_ = std::move(v); }
  void setSamplingrateID(Number v) { samplingrateID_ = v; }
  void setComposer(Text v) { composer_ = std::move(v); }
  void setComposerID(Number v) { composerID_ = v; }
  void setPlaylistID(Number v) { playlistID_ = v; }
  virtual void setPlaylistTitle(Text v) { playlistTitle_ = std::move(v); }
  void setPlaybackDuration(double v) { playbackDuration_ = v; }
  void setAlbumTrackNumber(uint64_t v) { albumTrackNumber_ = v; }
  void setAlbumTrackCount(uint64_t v) { albumTrackCount_ = v; }
  void setDiscNumber(uint64_t v) { discNumber_ = v; }
  void setDiscCount(uint64_t v) { discCount_ = v; }
  void setLyrics(Text v) { lyrics_ = std::move(v); }
  void setCompilation(bool v) { compilation_ = v; }
  void setReleaseDate(std::optional<platform::Date> v) { releaseDate_ = v; }
  void setBeatsPerMinute(uint64_t v) { beatsPerMinute_ = v; }
  void setComments(Text v) { comments_ = std::move(v); }
  void setAssetURL(platform::Url v) { assetURL_ = std::move(v); }
  void setCloudItem(bool v) { cloudItem_ = v; }
  void setPodcastTitle(Text v) { podcastTitle_ = std::move(v); }
  void setPlayCount(uint64_t v) { playCount_ = v; }
  void setSkipCount(uint64_t v) { skipCount_ = v; }
  void setRating(uint64_t v) { rating_ = v; }
  void setLastPlayedDate(std::optional<platform::Date> v) { lastPlayedDate_ = v; }
  void setUserGrouping(Text v) { userGrouping_ = std::move(v); }
  void setBookmarkTime(double v) { bookmarkTime_ = v; }
  void setArtwork(std::shared_ptr<const MediaItemArtwork> v) { artwork_ = std::move(v); }
  void setFileSize(uint64_t v) { fileSize_ = v; }
  void setTotalPlaybackDuration(double v) { totalPlaybackDuration_ = v; }
  void setSubItemCount(uint64_t v) { subItemCount_ = v; }
  void setIsLoadedMetaData(bool v) { isLoadedMetaData_ = v; }
  void setIsHighReso(bool v) { isHighReso_ = v; }
  void setSamplingRate(uint32_t v) { samplingRate_ = v; }
  void setBitCount(int32_t v) { bitCount_ = v; }
  void setBitCountID(Number v) { bitCountID_ = v; }
  void setChannels(int32_t v) { channels_ = v; }
  void setAudioFormat(int32_t v) { audioFormat_ = v; }
  void setAlbumCount(int64_t v) { albumCount_ = v; }
  void setSongCount(int64_t v) { songCount_ = v; }
  void setSongItemCount(uint64_t v) { songItemCount_ = v; }
  void setIsDirectory(bool v) { isDirectory_ = v; }
  void setFavorite(int32_t v) { favorite_ = v; }

  // The song item at an index of an album-detail item; the base has none.
  virtual std::shared_ptr<BaseMediaItem> songItemAtIndex(uint64_t index) const { return nullptr; }

  // Stream properties on demand (main thread). Each answers the load's identifier, or 0 when
  // nothing had to be loaded: the item was loaded already, or the metadata cache knew its
  // asset URL (then the item takes the cached record at once, without a notification). A
  // request while the item's load is queued raises that load one step and answers its
  // identifier. The load reads the file on the metadata queue and ends in
  // finishLoadMetaData(). Only an item held by a std::shared_ptr can be queued (the queue
  // keeps it alive); any other item answers 0.
  uint64_t quickLoadMetaData();  // very high priority (+8)
  uint64_t loadMetaData();       // very low priority (-8)
  uint64_t loadMetaDataWithPriority(int64_t priority);
  // The end of a load, on the main thread: the item counts as loaded and takes the record's
  // stream properties (all 0 without a record: the file could not be read), the record goes
  // into the metadata cache under the asset URL, and BaseMediaItemDidLoadedMetaDataNotification
  // is posted with the identifier.
  void finishLoadMetaData(std::shared_ptr<const OvMetaData> metadata);

  // Takes over the stream properties of a metadata record: rate, format and channels; the
  // bit count for formats up to DSD (16 for AAC and MP3); the hi-res flag from the record's
  // own rate and bit count.
  void updateMetadata(const OvMetaData& metadata);

  // The artwork scaled to fit the size in pixels, or nothing; may block (file reads,
  // network requests). The base has none.
  virtual std::optional<platform::Image> artworkImageWithSize(double width, double height) const {
    return std::nullopt;
  }
  // The artwork as artworkImageWithSize makes it, and whether a missing one may come when asked
  // again later (its server was not reached, was busy or ran out of time); items that download
  // their artwork tell so.
  struct ArtworkAttempt {
    std::optional<platform::Image> image;
    bool mayComeLater = false;
  };
  virtual ArtworkAttempt artworkAttemptWithSize(double width, double height) const {
    return {artworkImageWithSize(width, height), false};
  }
  // Shrinks an image that does not fit the size to the largest size inside it with the same
  // aspect ratio; an image that fits comes back unchanged, never enlarged.
  static std::optional<platform::Image> resizeArtworkImage(std::optional<platform::Image> image,
                                                           double width, double height);

  // The DIDL-Lite document describing the item as one music track, with the resource URI
  // and the album-art URI given. Every text and URI is escaped for XML, so the document is
  // well-formed whatever the values hold. Nothing where the kind has no description.
  virtual std::optional<std::string> metaDataForDLNAWithAlbumArtURI(const UPnPAlbumArtURI* albumArtURI,
                                                                    std::string_view resourceURI,
                                                                    int32_t audioFormat) const;
  // The protocolInfo of a resource of a format code (1 WAV ... 6 DSD); empty for others.
  static std::string_view protocolInfoForAudioFormat(int32_t audioFormat);

  // Text made safe for XML character data (markup characters and the carriage return as
  // references, characters XML cannot hold dropped, malformed UTF-8 as U+FFFD).
  static std::string xmlEscapedText(std::string_view text);

  // The keyed archive: the item's properties under their keys, the getters' values (so a
  // kind writes what it computes) but the stored songID, and the source object's archived
  // form. Fails when the source object cannot be archived.
  virtual std::optional<platform::Dictionary> encodeWithCoder(platform::Error* error = nullptr) const;
  // Whether encodeWithCoder() may run on any thread beside other items' (its getters read the
  // item alone, no shared database); archivedList() encodes only such items on several threads.
  virtual bool encodesOnAnyThread() const { return false; }
  // Reads the archived keys (all but "lyrics") through the setters.
  virtual void initWithCoder(const platform::Dictionary& properties);
  std::optional<platform::Data> archivedData(platform::Error* error = nullptr) const;
  // An item of the archived kind; nothing for an archive of no known kind.
  static std::shared_ptr<BaseMediaItem> unarchivedItem(std::span<const uint8_t> bytes,
                                                       platform::Error* error = nullptr);
  // A list as one keyed archive whose root array holds each item's own archive (the items are
  // archived and read back on several threads). Archiving fails when an item is missing or
  // cannot be archived; reading fails when the root is no array or an entry is no item.
  // `abandoned`, asked between items, stops a list nobody will keep (a newer one overtook it).
  static std::optional<platform::Data> archivedList(const std::vector<std::shared_ptr<BaseMediaItem>>& items,
                                                    platform::Error* error = nullptr,
                                                    const std::function<bool()>& abandoned = {});
  static std::optional<std::vector<std::shared_ptr<BaseMediaItem>>> unarchivedList(
      std::span<const uint8_t> bytes, platform::Error* error = nullptr);

 protected:
  // The archived form of the source object: a null value without one; nothing, with an
  // error, when it cannot be archived. The base archives no source object but none.
  virtual std::optional<platform::Value> encodeData(platform::Error* error) const;
  // The source object from its archived form.
  virtual std::any decodeData(const platform::Value& archived) const { return {}; }
  // The stored title and lyrics, for kinds that fall back on them.
  const Text& storedTitle() const { return title_; }
  const platform::Url& storedAssetURL() const { return assetURL_; }

 private:
  uint64_t identifier_ = 0;
  std::string uuid_;
  std::any data_;
  std::any songData_;
  Number songID_;
  Text title_;
  Text albumTitle_;
  Number albumID_;
  Text artist_;
  Number artistID_;
  Text albumArtist_;
  Number albumArtistID_;
  Text genre_;
  Number genreID_;
  Text format_;
  Number formatID_;
  Text samplingrate_;
  Number samplingrateID_;
  Text composer_;
  Number composerID_;
  Number playlistID_;
  Text playlistTitle_;
  double playbackDuration_ = 0;
  uint64_t albumTrackNumber_ = 0;
  uint64_t albumTrackCount_ = 0;
  uint64_t discNumber_ = 0;
  uint64_t discCount_ = 0;
  Text lyrics_;
  bool compilation_ = false;
  std::optional<platform::Date> releaseDate_;
  uint64_t beatsPerMinute_ = 0;
  Text comments_;
  platform::Url assetURL_;
  bool cloudItem_ = false;
  Text podcastTitle_;
  uint64_t playCount_ = 0;
  uint64_t skipCount_ = 0;
  uint64_t rating_ = 0;
  std::optional<platform::Date> lastPlayedDate_;
  Text userGrouping_;
  double bookmarkTime_ = 0;
  std::shared_ptr<const MediaItemArtwork> artwork_;
  uint64_t fileSize_ = 0;
  double totalPlaybackDuration_ = 0;
  uint64_t subItemCount_ = 0;
  bool isLoadedMetaData_ = false;
  bool isHighReso_ = false;
  uint32_t samplingRate_ = 0;
  int32_t bitCount_ = 0;
  Number bitCountID_;
  int32_t channels_ = 0;
  int32_t audioFormat_ = 0;
  int64_t albumCount_ = 0;
  int64_t songCount_ = 0;
  uint64_t songItemCount_ = 0;
  bool isDirectory_ = false;
  int32_t favorite_ = 0;
};
