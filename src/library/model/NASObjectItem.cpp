/*
 * Presents a media-server object as a playable item. Titles, names and metadata are read from the
 * held object at each call, while duration, size and address come from the one resource copied at
 * construction, so those three always describe the same resource. Without an object the texts are
 * empty or the localized unknown names; without a resource the duration and size are 0 and the URL
 * is empty.
 */
#include "library/model/NASObjectItem.h"

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/RemoteImageFetch.h"
#include "platform/LocalizedString.h"
#include "didl/OVUtilityUPnP.h"

namespace {

// The names in list order, joined by "," without a space; nothing for no names.
std::optional<std::string> joined(const std::vector<std::string>& names) {
  // An empty list must give nullopt and not an empty string: albumTitle and artist test the result
  // to choose their localized unknown text.
  if (names.empty()) return std::nullopt;
  std::string out = names.front();
  for (size_t i = 1; i < names.size(); ++i) out += "," + names[i];
  return out;
}

}  // namespace

NASObjectItem::NASObjectItem(std::shared_ptr<const UPnPObject> object) : BaseMediaItem(std::move(object)) {
  // The parameter has been moved from by now, so the object is read back through the item's data.
  if (const auto o = this->object()) {
    if (const UPnPResource* chosen = OVUtility::musicResource(o->resourceURIs())) resource_ = *chosen;
  }
}

std::shared_ptr<const UPnPObject> NASObjectItem::object() const {
  // The pointer form of any_cast gives null instead of throwing when the data is empty or of
  // another type. The type must match exactly, const included, what the constructor stored.
  const auto* object = std::any_cast<std::shared_ptr<const UPnPObject>>(&data());
  return object ? *object : nullptr;
}

BaseMediaItem::Text NASObjectItem::title() const {
  if (const auto o = object()) return o->title();
  return std::nullopt;
}

BaseMediaItem::Text NASObjectItem::albumTitle() const {
  if (const auto o = object()) {
    if (auto names = joined(o->albums())) return names;
  }
  return platform::localizedString("IDS_UNKNOWN_ALBUM");
}

BaseMediaItem::Text NASObjectItem::artist() const {
  if (const auto o = object()) {
    if (auto names = joined(o->artists())) return names;
  }
  return platform::localizedString("IDS_UNKNOWN_ARTIST");
}

BaseMediaItem::Text NASObjectItem::albumArtist() const {
  // Unlike artist, no unknown text is substituted here, so a missing album artist stays empty.
  if (const auto o = object()) return joined(o->albumArtists());
  return std::nullopt;
}

double NASObjectItem::playbackDuration() const { return resource_ ? resource_->duration() : 0; }

uint64_t NASObjectItem::fileSize() const { return resource_ ? resource_->resourceSize() : 0; }

platform::Url NASObjectItem::assetURL() const {
  if (!resource_ || resource_->URI().empty()) return {};
  return platform::Url::parse(resource_->URI());
}

std::optional<platform::Image> NASObjectItem::artworkImageWithSize(double width, double height) const {
  return artworkAttemptWithSize(width, height).image;
}

BaseMediaItem::ArtworkAttempt NASObjectItem::artworkAttemptWithSize(double width, double height) const {
  const auto o = object();
  if (!o) return {};
  const UPnPAlbumArtURI* art = OVUtility::sizeMaxAlbumArtURI(o->albumArtURIs());
  if (!art || art->URI().empty()) return {};
  ArtworkAttempt attempt;
  attempt.image = resizeArtworkImage(RemoteImageFetch::sharedImageWithURL(art->URI(), &attempt.mayComeLater), width, height);
  return attempt;
}

std::optional<std::string> NASObjectItem::metaDataForDLNAWithAlbumArtURI(const UPnPAlbumArtURI*, std::string_view,
                                                                         int32_t) const {
  if (const auto o = object()) return o->metadata();
  return std::nullopt;
}

std::shared_ptr<const MediaItemArtwork> NASObjectItem::artwork() const {
  auto image = ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(*this, 0, 0);
  // MediaItemArtwork accepts a null picture and would report 0 x 0 bounds, so a missing picture is
  // answered as null before one is built.
  if (!image) return nullptr;
  return std::make_shared<MediaItemArtwork>(std::move(image));
}
