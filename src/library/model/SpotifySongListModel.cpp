/*
 * Answers for a streaming track from two sources: the service's dictionary held as the item's
 * data, and text fields kept beside it. Title and duration prefer the dictionary, the address
 * prefers the play parameters, and album, artist and cover use the fields alone. encodeWithCoder
 * writes both sources under fixed keys and initWithCoder restores them, so the keys of the two
 * must stay the same.
 */
#include "library/model/SpotifySongListModel.h"

#include <cstdlib>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/RemoteImageFetch.h"
#include "platform/KeyedArchive.h"
#include "platform/LocalizedString.h"
#include "streaming/urls/OvAppleMusicUtil.h"

namespace {

bool nonEmpty(const BaseMediaItem::Text& text) { return text && !text->empty(); }

// The number a text starts with, as a decimal in the "C" locale ("215" 215, "3:35" 3);
// 0 when it starts with none.
double leadingDouble(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t' || *begin == '\n') ++begin;
  char* end = nullptr;
  // Plain strtod follows the process locale, and one with a decimal comma would read "215.5" as
  // 215. The process locale is used only if the "C" locale cannot be made.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  const double value = c ? strtod_l(begin, &end, c) : std::strtod(begin, &end);
  if (c) freelocale(c);
  return end == begin ? 0 : value;
}

platform::Value textValue(const BaseMediaItem::Text& text) { return text ? platform::Value(*text) : platform::Value(); }
// A plain dictionary; an archived object of another class (which is a dictionary in memory,
// holding its class name) is none.
bool isPlainDictionary(const platform::Value& value) {
  return value.isDictionary() && !platform::KeyedArchive::isObject(value);
}

BaseMediaItem::Text readText(const platform::Value& value) {
  if (value.isString()) return value.stringValue();
  return std::nullopt;
}

}  // namespace

SpotifySongListModel::SpotifySongListModel(std::optional<platform::Dictionary> data)
    : BaseMediaItem(data ? std::any(std::move(*data)) : std::any()) {}

const platform::Dictionary* SpotifySongListModel::dictionary() const {
  // Null when the item holds no dictionary. The pointer leads into the item's own data, so it must
  // not be kept across setData.
  return std::any_cast<platform::Dictionary>(&data());
}

BaseMediaItem::Text SpotifySongListModel::title() const {
  // Once there is a dictionary it decides alone: a "name" that is not a string gives no title,
  // even when spotifySongName is set.
  if (const auto* d = dictionary()) return readText(platform::Value(*d)["name"]);
  return spotifySongName;
}

BaseMediaItem::Text SpotifySongListModel::albumTitle() const {
  if (nonEmpty(spotifyAlbumName)) return spotifyAlbumName;
  return platform::localizedString("IDS_UNKNOWN_ALBUM");
}

BaseMediaItem::Text SpotifySongListModel::artist() const {
  if (nonEmpty(spotifyArtistName)) return spotifyArtistName;
  return platform::localizedString("IDS_UNKNOWN_ARTIST");
}

// The track's artist serves as album artist, without the unknown text that artist() falls back to.
BaseMediaItem::Text SpotifySongListModel::albumArtist() const { return spotifyArtistName; }

double SpotifySongListModel::playbackDuration() const {
  if (const auto* d = dictionary()) {
    const platform::Value track(*d);
    // The key present decides, with "duration_ms" first; both are taken as milliseconds. A number
    // 215000 and the text "215000" each give 215 seconds.
    const platform::Value& ms = track.contains("duration_ms") ? track["duration_ms"] : track["durationInMillis"];
    const double milliseconds = ms.isString() ? leadingDouble(ms.stringValue()) : ms.toDouble();
    return milliseconds / 1000.0;
  }
  // The field is already in seconds, so it is not divided: "215" gives 215.
  return spotifySongDuration ? leadingDouble(*spotifySongDuration) : 0;
}

platform::Url SpotifySongListModel::assetURL() const {
  // With play parameters set, the dictionary's "uri" is not consulted.
  if (appleMusicPlayParams) return OvAppleMusicUtil::URLWithPlayParameters(*appleMusicPlayParams);
  if (const auto* d = dictionary()) return platform::Url::parse(platform::Value(*d)["uri"].stringValue());
  return BaseMediaItem::assetURL();
}

std::optional<platform::Image> SpotifySongListModel::artworkImageWithSize(double width, double height) const {
  return artworkAttemptWithSize(width, height).image;
}

BaseMediaItem::ArtworkAttempt SpotifySongListModel::artworkAttemptWithSize(double width, double height) const {
  // Guards the dereference below as well as sparing a download for an empty address.
  if (!nonEmpty(spotifySongImage)) return {};
  ArtworkAttempt attempt;
  attempt.image =
      resizeArtworkImage(RemoteImageFetch::sharedImageWithURL(*spotifySongImage, &attempt.mayComeLater), width, height);
  return attempt;
}

std::optional<platform::Dictionary> SpotifySongListModel::encodeWithCoder(platform::Error*) const {
  // An unset field is still written, as an empty value, which initWithCoder reads back as absent.
  platform::Dictionary d;
  d["spotifyParentDataSourceId"] = textValue(spotifyParentDataSourceId);
  const auto* track = dictionary();
  d["data"] = track ? platform::Value(*track) : platform::Value();
  d["spotifyArtistName"] = textValue(spotifyArtistName);
  d["spotifyAlbumName"] = textValue(spotifyAlbumName);
  d["spotifySongDuration"] = textValue(spotifySongDuration);
  d["spotifySongName"] = textValue(spotifySongName);
  d["spotifySongImage"] = textValue(spotifySongImage);
  d["appleMusicTrackId"] = textValue(appleMusicTrackId);
  d["appleMusicPlayParams"] = appleMusicPlayParams ? platform::Value(*appleMusicPlayParams) : platform::Value();
  return d;
}

void SpotifySongListModel::initWithCoder(const platform::Dictionary& properties) {
  const platform::Value p(properties);
  spotifyParentDataSourceId = readText(p["spotifyParentDataSourceId"]);
  if (isPlainDictionary(p["data"])) {
    setData(p["data"].dictionaryValue());
  } else {
    // Clears data the item may already hold; otherwise an old dictionary would go on overriding
    // the restored title and duration.
    setData({});
  }
  spotifyArtistName = readText(p["spotifyArtistName"]);
  spotifyAlbumName = readText(p["spotifyAlbumName"]);
  spotifySongDuration = readText(p["spotifySongDuration"]);
  spotifySongName = readText(p["spotifySongName"]);
  spotifySongImage = readText(p["spotifySongImage"]);
  appleMusicTrackId = readText(p["appleMusicTrackId"]);
  if (isPlainDictionary(p["appleMusicPlayParams"])) {
    appleMusicPlayParams = p["appleMusicPlayParams"].dictionaryValue();
  } else {
    // Parameters left from an earlier state would still take precedence in assetURL, so they are
    // dropped.
    appleMusicPlayParams.reset();
  }
}

std::shared_ptr<const MediaItemArtwork> SpotifySongListModel::artwork() const {
  auto image = ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(*this, 0, 0);
  // Callers get null, not an artwork object without a picture.
  if (!image) return nullptr;
  return std::make_shared<MediaItemArtwork>(std::move(image));
}
