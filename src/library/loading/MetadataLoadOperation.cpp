#include "library/loading/MetadataLoadOperation.h"

void MetadataLoadOperation::start() {
  setExecuting(true);
  if (mediaItem_) {
    try {
      metadata_ = OvMetaData::initWithContentsOfURL(mediaItem_->assetURL(), false);
    } catch (...) {
      metadata_ = nullptr;  // a reader's failure is an unreadable file
    }
  }
  setExecuting(false);
  setFinished(true);
}
