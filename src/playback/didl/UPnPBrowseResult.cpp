/*
 * Holds one page of a browse answer just as it was received: the four counts are not checked
 * against the number of objects, and an absent list stays distinct from an empty one.
 */
#include "playback/didl/UPnPBrowseResult.h"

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
  // The list is moved twice on its way in, never copied.
  return std::make_shared<UPnPBrowseResult>(startingIndex, requestedCount, numberReturned,
                                            totalMatches, std::move(result));
}
