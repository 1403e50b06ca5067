/*
 * Makes the item's artwork, hands any result to the manager's cache and leaves the outcome in
 * atomic flags for the manager's completion block to read.
 */
#include "library/loading/ArtworkLoadOperation.h"

#include "library/loading/ArtworkImageCacheManager.h"

void ArtworkLoadOperation::start() {
  if (isCancelled()) {
    setFinished(true);
    return;
  }
  setExecuting(true);
  std::optional<platform::Image> image;
  if (mediaItem_) {
    try {
      auto attempt = mediaItem_->artworkAttemptWithSize(width_, height_);
      image = std::move(attempt.image);
      mayComeLater_.store(!image && attempt.mayComeLater);
    } catch (...) {
      image.reset();  // a reader's failure is no artwork
    }
  }
  if (image && !key_.empty()) {
    // The cost must be read before the next line moves the image away.
    const uint64_t cost = ArtworkImageCacheManager::costOfImage(*image);
    cache_.setCacheImage(std::make_shared<const platform::Image>(std::move(*image)), key_, cost);
  }
  setExecuting(false);
  setFinished(true);
  completed_.store(true);
}
