// The keyed archive of media items: the item's properties under their own keys, and the
// making of the right kind of item from an archive.
#include <atomic>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "library/model/BaseMediaItem.h"
#include "library/model/DocumentItem.h"
#include "library/model/iTunesItem.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/StorageItem.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/KeyedArchive.h"

namespace {

using platform::Value;

constexpr const char* kUrlClassName = "NSURL";
constexpr const char* kUrlRelativeKey = "NS.relative";

// Absent values are stored as null and come back as absent, so an absent text stays distinct from
// an empty one.
Value textValue(const BaseMediaItem::Text& text) { return text ? Value(*text) : Value(); }
Value numberValue(const BaseMediaItem::Number& number) { return number ? Value(*number) : Value(); }
Value dateValue(const std::optional<platform::Date>& date) { return date ? Value(*date) : Value(); }
// An invalid URL becomes null, which readUrl turns back into a default Url.
Value urlValue(const platform::Url& url) {
  if (!url.isValid()) return {};
  return platform::KeyedArchive::object(kUrlClassName, {{kUrlRelativeKey, url.string()}});
}

// A value of another type counts as absent; it is not converted to text.
BaseMediaItem::Text readText(const Value& value) {
  if (value.isString()) return value.stringValue();
  return std::nullopt;
}
BaseMediaItem::Number readNumber(const Value& value) {
  if (value.isNumber()) return value.toInt();
  return std::nullopt;
}
std::optional<platform::Date> readDate(const Value& value) {
  if (value.isDate()) return value.dateValue();
  return std::nullopt;
}
// Accepts both the URL object that urlValue writes and a plain string. Whatever matches neither
// gives a default Url.
platform::Url readUrl(const Value& value) {
  if (platform::KeyedArchive::isObjectOf(value, kUrlClassName)) {
    if (value.contains(kUrlRelativeKey)) return platform::Url::parse(value[kUrlRelativeKey].stringValue());
  }
  if (value.isString()) return platform::Url::parse(value.stringValue());
  return {};
}
// Keeps the low 32 bits of the stored integer, with no range check.
int32_t readInt32(const Value& value) { return static_cast<int32_t>(value.toInt()); }

// Runs work(begin, end) over [0, count) in contiguous parts on up to one thread per core; the
// parts are large enough that a short list stays on the calling thread.
void forParts(size_t count, const std::function<void(size_t, size_t)>& work) {
  // The part count is rounded down: 511 items make one part, while 600 items on two or more cores
  // make two, [0, 300) and [300, 600). An empty list still gets one part, over an empty range.
  constexpr size_t kMinPart = 256;
  // hardware_concurrency() may answer 0 when the count is unknown; std::clamp needs an upper bound
  // no lower than 1 here.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::clamp<size_t>(count / kMinPart, 1, cores);
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  // Part 0 is left for the calling thread. Neighbouring parts compute their shared border with the
  // same expression, so no index is lost or done twice: 1000 items in three parts split at 333 and
  // 666.
  for (size_t part = 1; part < parts; ++part)
    threads.emplace_back(work, count * part / parts, count * (part + 1) / parts);
  work(0, count / parts);
  // Joining before the return lets callers pass work that captures their local variables by
  // reference.
  for (auto& thread : threads) thread.join();
}

// A missing key reads like a stored null. The result refers into the dictionary or to the one
// shared null, so it must not outlive the dictionary.
const Value& entry(const platform::Dictionary& properties, const char* key) {
  static const Value null;
  auto it = properties.find(key);
  return it == properties.end() ? null : it->second;
}

}  // namespace

std::optional<platform::Value> BaseMediaItem::encodeData(platform::Error* error) const {
  // A null value means success without a source object, while nullopt means failure; callers must
  // keep the two apart.
  if (!data_.has_value()) return Value();
  if (error) {
    *error = {kErrorDomain, kErrorSourceNotArchivable,
              std::string(archiveClassName()) + ": the source object cannot be archived", {}};
  }
  return std::nullopt;
}

// The uuid, identifier, song list, artwork, file size, total playback duration and album count get
// no key here, so initWithCoder leaves them as they were.
std::optional<platform::Dictionary> BaseMediaItem::encodeWithCoder(platform::Error* error) const {
  // The source object goes first because it is the step that can fail; the getters are then not
  // run for nothing.
  auto data = encodeData(error);
  if (!data) return std::nullopt;
  // Added in key order at the end, so no insertion searches the map.
  platform::Dictionary d;
  // The order is by byte value, capitals before small letters, which is why "playCount" precedes
  // "playbackDuration" and "samplingRate" precedes "samplingrate". A new key belongs at its sorted
  // place, or the hint is wrong and the insertion has to search.
  const auto add = [&d](const char* key, Value value) { d.emplace_hint(d.end(), key, std::move(value)); };
  add("albumArtist", textValue(albumArtist()));
  add("albumArtistID", numberValue(albumArtistID()));
  add("albumID", numberValue(albumID()));
  add("albumTitle", textValue(albumTitle()));
  // Unsigned counters are stored as signed 64-bit integers; initWithCoder casts them back, which
  // restores the same bits.
  add("albumTrackCount", int64_t(albumTrackCount()));
  add("albumTrackNumber", int64_t(albumTrackNumber()));
  add("artist", textValue(artist()));
  add("artistID", numberValue(artistID()));
  add("assetURL", urlValue(assetURL()));
  add("audioFormat", audioFormat());
  add("beatsPerMinute", int64_t(beatsPerMinute()));
  add("bitCount", bitCount());
  add("bitCountID", numberValue(bitCountID()));
  add("bookmarkTime", bookmarkTime());
  add("channels", channels());
  add("cloudItem", isCloudItem());
  add("compilation", isCompilation());
  add("composer", textValue(composer()));
  add("composerID", numberValue(composerID()));
  // Moves the source's archived form out of the optional, so data must not be read after this
  // step.
  add("data", std::move(*data));
  add("discCount", int64_t(discCount()));
  add("discNumber", int64_t(discNumber()));
  add("favorite", favorite());
  add("format", textValue(format()));
  add("formatID", numberValue(formatID()));
  add("genre", textValue(genre()));
  add("genreID", numberValue(genreID()));
  add("isDirectory", isDirectory());
  add("isHighReso", isHighReso());
  add("isLoadedMetaData", isLoadedMetaData());
  add("lastPlayedDate", dateValue(lastPlayedDate()));
  add("lyrics", textValue(lyrics()));
  add("playCount", int64_t(playCount()));
  add("playbackDuration", playbackDuration());
  add("playlistID", numberValue(playlistID()));
  add("playlistTitle", textValue(playlistTitle()));
  add("podcastTitle", textValue(podcastTitle()));
  add("rating", int64_t(rating()));
  add("releaseDate", dateValue(releaseDate()));
  // Passes through a signed 32-bit value, and reading reverses it: 3000000000 is stored as
  // -1294967296 and comes back as 3000000000.
  add("samplingRate", int64_t(int32_t(samplingRate())));
  add("samplingrate", textValue(samplingrate()));
  add("samplingrateID", numberValue(samplingrateID()));
  add("skipCount", int64_t(skipCount()));
  add("songCount", songCount());
  add("songID", numberValue(songID_));  // the stored value, not the getter's
  add("songItemCount", int64_t(songItemCount()));
  add("subItemCount", int64_t(subItemCount()));
  add("title", textValue(title()));
  add("userGrouping", textValue(userGrouping()));
  return d;
}

void BaseMediaItem::initWithCoder(const platform::Dictionary& p) {
  // decodeData is virtual, so each kind rebuilds its own source object; the base yields an empty
  // one. It runs first, so data_ is already set when the virtual setPlaylistTitle is called below.
  data_ = decodeData(entry(p, "data"));
  setSongID(readNumber(entry(p, "songID")));
  setTitle(readText(entry(p, "title")));
  setAlbumTitle(readText(entry(p, "albumTitle")));
  setAlbumID(readNumber(entry(p, "albumID")));
  setArtist(readText(entry(p, "artist")));
  setArtistID(readNumber(entry(p, "artistID")));
  setAlbumArtist(readText(entry(p, "albumArtist")));
  setAlbumArtistID(readNumber(entry(p, "albumArtistID")));
  setGenre(readText(entry(p, "genre")));
  setGenreID(readNumber(entry(p, "genreID")));
  setFormat(readText(entry(p, "format")));
  setFormatID(readNumber(entry(p, "formatID")));
  setSamplingrate(readText(entry(p, "samplingrate")));
  setSamplingrateID(readNumber(entry(p, "samplingrateID")));
  setComposer(readText(entry(p, "composer")));
  setComposerID(readNumber(entry(p, "composerID")));
  setPlaylistID(readNumber(entry(p, "playlistID")));
  setPlaylistTitle(readText(entry(p, "playlistTitle")));
  setPlaybackDuration(entry(p, "playbackDuration").toDouble());
  setAlbumTrackNumber(uint64_t(entry(p, "albumTrackNumber").toInt()));
  setAlbumTrackCount(uint64_t(entry(p, "albumTrackCount").toInt()));
  setDiscNumber(uint64_t(entry(p, "discNumber").toInt()));
  setDiscCount(uint64_t(entry(p, "discCount").toInt()));
  // "lyrics" is archived but not read back.
  setCompilation(entry(p, "compilation").toBool());
  setReleaseDate(readDate(entry(p, "releaseDate")));
  setBeatsPerMinute(uint64_t(entry(p, "beatsPerMinute").toInt()));
  setAssetURL(readUrl(entry(p, "assetURL")));
  setCloudItem(entry(p, "cloudItem").toBool());
  setPodcastTitle(readText(entry(p, "podcastTitle")));
  setPlayCount(uint64_t(entry(p, "playCount").toInt()));
  setSkipCount(uint64_t(entry(p, "skipCount").toInt()));
  setRating(uint64_t(entry(p, "rating").toInt()));
  setLastPlayedDate(readDate(entry(p, "lastPlayedDate")));
  setUserGrouping(readText(entry(p, "userGrouping")));
  setBookmarkTime(entry(p, "bookmarkTime").toDouble());
  setSubItemCount(uint64_t(entry(p, "subItemCount").toInt()));
  setIsLoadedMetaData(entry(p, "isLoadedMetaData").toBool());
  setIsHighReso(entry(p, "isHighReso").toBool());
  setSamplingRate(uint32_t(readInt32(entry(p, "samplingRate"))));
  setBitCount(readInt32(entry(p, "bitCount")));
  setBitCountID(readNumber(entry(p, "bitCountID")));
  setChannels(readInt32(entry(p, "channels")));
  setAudioFormat(readInt32(entry(p, "audioFormat")));
  setSongCount(entry(p, "songCount").toInt());
  setSongItemCount(uint64_t(entry(p, "songItemCount").toInt()));
  setIsDirectory(entry(p, "isDirectory").toBool());
  setFavorite(readInt32(entry(p, "favorite")));
}

std::optional<platform::Data> BaseMediaItem::archivedData(platform::Error* error) const {
  auto properties = encodeWithCoder(error);
  if (!properties) return std::nullopt;
  // The class name stored with the properties is what unarchivedItem later uses to choose the
  // kind.
  return platform::KeyedArchive::archiveObject(archiveClassName(), std::move(*properties), error);
}

std::shared_ptr<BaseMediaItem> BaseMediaItem::unarchivedItem(std::span<const uint8_t> bytes,
                                                             platform::Error* error) {
  auto object = platform::KeyedArchive::unarchiveObject(bytes, error);
  if (!object) return nullptr;
  // Maps an archived class name to a maker of an empty item. A new kind must be entered here, or
  // its archives are refused with kErrorNotAnItem. The table is built once, under the language's
  // guard for static locals, and is only read afterwards, so the threads of unarchivedList can
  // share it.
  static const std::map<std::string, std::function<std::shared_ptr<BaseMediaItem>()>, std::less<>> kinds = {
      {BaseMediaItem::kArchiveClassName, [] { return std::make_shared<BaseMediaItem>(); }},
      {DocumentItem::kArchiveClassName, [] { return std::make_shared<DocumentItem>(); }},
      {iTunesItem::kArchiveClassName, [] { return std::make_shared<iTunesItem>(); }},
      {StorageItem::kArchiveClassName, [] { return std::make_shared<StorageItem>(); }},
      {WirelessStorageItem::kArchiveClassName, [] { return std::make_shared<WirelessStorageItem>(); }},
      {ImageCacheItem::kArchiveClassName, [] { return std::make_shared<ImageCacheItem>(); }},
      {SpotifySongListModel::kArchiveClassName, [] { return std::make_shared<SpotifySongListModel>(); }},
  };
  auto kind = kinds.find(object->className);
  if (kind == kinds.end()) {
    if (error) *error = {kErrorDomain, kErrorNotAnItem, "not an archived media item: " + object->className, {}};
    return nullptr;
  }
  // Made as a shared_ptr, which an item needs to be queued for a metadata load; the virtual
  // initWithCoder then lets the kind read its own keys.
  auto item = kind->second();
  item->initWithCoder(object->properties);
  return item;
}

std::optional<platform::Data> BaseMediaItem::archivedList(const std::vector<std::shared_ptr<BaseMediaItem>>& items,
                                                          platform::Error* error,
                                                          const std::function<bool()>& abandoned) {
  std::atomic<bool> stopped{false};
  // Runs on the calling thread and inside the parallel parts, so the abandoned callback must bear
  // calls from several threads at once. Once stopped is set, later calls no longer ask it.
  auto stop = [&] {
    if (!stopped && abandoned && abandoned()) stopped = true;
    return stopped.load();
  };
  // Items whose getters may reach shared state give their properties on this thread first;
  // the others' properties and every archive are made on several.
  std::vector<std::optional<platform::Dictionary>> properties(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) {
      if (error) *error = {kErrorDomain, kErrorNotAnItem, "no item to archive", {}};
      return std::nullopt;
    }
    // The slot stays empty, which tells the parallel pass below to encode this item itself.
    if (items[i]->encodesOnAnyThread()) continue;
    // Leaving the loop is enough: stopped stays set, so the parts below skip their items,
    // including those not yet checked for null, and the abandoned error is filled in after them.
    if (stop()) break;
    properties[i] = items[i]->encodeWithCoder(error);
    if (!properties[i]) return std::nullopt;
  }
  platform::Array archives(items.size());
  // One error and one archive slot per item: each thread writes only to the indexes of its own
  // part, so no lock is needed and the list order is kept.
  std::vector<platform::Error> errors(items.size());
  forParts(items.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && !stop(); ++i) {
      if (!properties[i]) properties[i] = items[i]->encodeWithCoder(&errors[i]);
      // The slot in archives stays null, which the check after the threads have ended takes as
      // failure.
      if (!properties[i]) continue;
      // The properties are moved into the archive call, so their slot must not be read again.
      auto data = platform::KeyedArchive::archiveObject(items[i]->archiveClassName(), std::move(*properties[i]),
                                                        &errors[i]);
      if (data) archives[i] = Value(std::move(*data));
    }
  });
  // Tested before the slots are checked, because a stopped run leaves some empty without an error
  // of their own.
  if (stopped) {
    if (error) *error = {kErrorDomain, kErrorAbandoned, "archive abandoned", {}};
    return std::nullopt;
  }
  // Goes through the list in order, so among failures in the parallel pass the one at the lowest
  // index is reported, whichever thread finished first.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!archives[i].isData()) {
      if (error) *error = errors[i];
      return std::nullopt;
    }
  }
  // Each entry is already a complete archive held as data, so unarchivedList can hand it to
  // unarchivedItem alone.
  return platform::KeyedArchive::archive(Value(std::move(archives)), error);
}

std::optional<std::vector<std::shared_ptr<BaseMediaItem>>> BaseMediaItem::unarchivedList(
    std::span<const uint8_t> bytes, platform::Error* error) {
  auto root = platform::KeyedArchive::unarchive(bytes, error);
  if (!root) return std::nullopt;
  if (!root->isArray()) {
    if (error) *error = {kErrorDomain, kErrorNotAnItem, "the archived list is no array", {}};
    return std::nullopt;
  }
  const platform::Array& entries = root->arrayValue();
  // Sized ahead so that each thread fills its own indexes and the items keep their archived order.
  std::vector<std::shared_ptr<BaseMediaItem>> items(entries.size());
  std::vector<platform::Error> errors(entries.size());
  forParts(entries.size(), [&](size_t begin, size_t end) {
    // An entry that is not data is skipped and leaves a null item for the check below.
    for (size_t i = begin; i < end; ++i)
      if (entries[i].isData()) items[i] = unarchivedItem(entries[i].dataValue(), &errors[i]);
  });
  for (size_t i = 0; i < items.size(); ++i) {
    // One unreadable entry fails the whole list; no shortened list is returned.
    if (!items[i]) {
      // An entry that is not data never reached unarchivedItem and has no error in its slot, so
      // one is made here.
      if (error) *error = entries[i].isData() ? errors[i] : platform::Error{kErrorDomain, kErrorNotAnItem, "a list entry is no archive", {}};
      return std::nullopt;
    }
  }
  return items;
}
