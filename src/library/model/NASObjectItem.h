// A media item over an object of a media server on the local network (a ContentDirectory
// object read from DIDL-Lite). It plays the object's chosen resource and describes itself to
// a renderer with the server's own DIDL-Lite text for the object.
#pragma once

#include <memory>
#include <optional>

#include "library/model/BaseMediaItem.h"
#include "didl/UPnPObject.h"

class NASObjectItem : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "NASObjectItem";

  // An item over a server object; the resource played is chosen here, once.
  explicit NASObjectItem(std::shared_ptr<const UPnPObject> object);

  const char* archiveClassName() const override { return kArchiveClassName; }
  // The server object, or null when the item has none.
  std::shared_ptr<const UPnPObject> object() const;
  const std::optional<UPnPResource>& resource() const { return resource_; }

  Text title() const override;
  Text albumTitle() const override;
  Text artist() const override;
  Text albumArtist() const override;
  double playbackDuration() const override;
  uint64_t fileSize() const override;
  platform::Url assetURL() const override;

  // The picture the artwork cache holds for the item at size 0 x 0, answered at every size;
  // null when the cache has none.
  std::shared_ptr<const MediaItemArtwork> artwork() const override;
  // The largest album art the server offers, downloaded and scaled to fit.
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;
  ArtworkAttempt artworkAttemptWithSize(double width, double height) const override;
  // The server's own description of the object; the arguments are not used.
  std::optional<std::string> metaDataForDLNAWithAlbumArtURI(const UPnPAlbumArtURI* albumArtURI,
                                                            std::string_view resourceURI,
                                                            int32_t audioFormat) const override;

 private:
  std::optional<UPnPResource> resource_;
};
