// A media item that is only the address of a remote image (a device icon), so that the
// artwork cache can load and keep it like any item's artwork.
#pragma once

#include <string>

#include "library/model/BaseMediaItem.h"

class ImageCacheItem : public BaseMediaItem {
 public:
  static constexpr const char* kArchiveClassName = "ImageCacheItem";

  ImageCacheItem() = default;  // as decoded from an archive: no address
  explicit ImageCacheItem(std::string imageURL) : BaseMediaItem(std::any()), imageURL_(std::move(imageURL)) {}

  const char* archiveClassName() const override { return kArchiveClassName; }
  const std::string& imageURL() const { return imageURL_; }

  // The address as a URL (the artwork cache's key); nothing for an empty address.
  platform::Url assetURL() const override;
  // The image downloaded from the address and scaled to fit.
  std::optional<platform::Image> artworkImageWithSize(double width, double height) const override;
  ArtworkAttempt artworkAttemptWithSize(double width, double height) const override;

 private:
  std::string imageURL_;
};
