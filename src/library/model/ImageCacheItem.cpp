#include "library/model/ImageCacheItem.h"

#include "library/model/RemoteImageFetch.h"

platform::Url ImageCacheItem::assetURL() const {
  if (imageURL_.empty()) return {};
  return platform::Url::parse(imageURL_);
}

std::optional<platform::Image> ImageCacheItem::artworkImageWithSize(double width, double height) const {
  if (imageURL_.empty()) return std::nullopt;
  return resizeArtworkImage(RemoteImageFetch::imageWithURL(imageURL_), width, height);
}
