/*
 * Holds one page of a browse and works out where the next begins, going by the objects actually
 * held rather than by the reported numberReturned.
 */
#include "didl/UPnPBrowseResult.h"

#include <utility>

UPnPBrowseResult::UPnPBrowseResult(uint32_t startingIndex, uint32_t requestedCount,
                                   uint32_t numberReturned, uint32_t totalMatches,
                                   std::optional<std::vector<UPnPObject>> result)
    : startingIndex_(startingIndex),
      requestedCount_(requestedCount),
      numberReturned_(numberReturned),
      totalMatches_(totalMatches),
      result_(std::move(result)) {}

std::shared_ptr<UPnPBrowseResult> UPnPBrowseResult::browseResultWithStartingIndex(
    uint32_t startingIndex, uint32_t requestedCount, uint32_t numberReturned,
    uint32_t totalMatches, std::optional<std::vector<UPnPObject>> result) {
  return std::make_shared<UPnPBrowseResult>(startingIndex, requestedCount, numberReturned,
                                            totalMatches, std::move(result));
}

std::optional<uint32_t> UPnPBrowseResult::nextStartingIndex(uint32_t start) const {
  const uint64_t returned = result_ ? result_->size() : 0;
  // Added in 64 bits so that a sum past UINT32_MAX ends the paging instead of wrapping round to an
  // early index.
  const uint64_t next = uint64_t(start) + returned;
  if (returned == 0 || next > UINT32_MAX) return std::nullopt;
  // Start 40 with 20 objects gives 60: a total of 60 ends here, while 61 or an unknown 0 continues
  // at 60.
  if (totalMatches_ > 0 && next >= totalMatches_) return std::nullopt;
  return uint32_t(next);
}
