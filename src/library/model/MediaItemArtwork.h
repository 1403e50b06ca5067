// Artwork of a media item for the now-playing information: one picture and its bounds, which
// answers that same picture whatever size is asked of it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Image.h"

class MediaItemArtwork {
 public:
  explicit MediaItemArtwork(std::shared_ptr<const platform::Image> image)
      : image_(std::move(image)),
        width_(image_ ? image_->width() : 0),
        height_(image_ ? image_->height() : 0) {}

  uint32_t boundsWidth() const { return width_; }
  uint32_t boundsHeight() const { return height_; }
  const std::shared_ptr<const platform::Image>& imageWithSize(double width, double height) const {
    return image_;
  }

 private:
  std::shared_ptr<const platform::Image> image_;
  uint32_t width_;
  uint32_t height_;
};
