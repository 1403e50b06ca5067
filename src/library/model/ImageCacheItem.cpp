/*
 * Resolves a stored image address into a parsed URL and a downloaded, scaled picture; an empty
 * address ends both paths early, and the plain artwork call drops the attempt's retry flag.
 */
#include "library/model/ImageCacheItem.h"

#include "library/model/RemoteImageFetch.h"

platform::Url ImageCacheItem::assetURL() const {
  if (imageURL_.empty()) return {};
  return platform::Url::parse(imageURL_);
}

std::optional<platform::Image> ImageCacheItem::artworkImageWithSize(double width, double height) const {
  return artworkAttemptWithSize(width, height).image;
}

BaseMediaItem::ArtworkAttempt ImageCacheItem::artworkAttemptWithSize(double width, double height) const {
  if (imageURL_.empty()) return {};
  ArtworkAttempt attempt;
  attempt.image = resizeArtworkImage(
      RemoteImageFetch::imageWithURL(imageURL_, RemoteImageFetch::limits(), &attempt.mayComeLater), width, height);
  return attempt;
}
