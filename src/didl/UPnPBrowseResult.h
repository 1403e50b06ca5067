// One page of a ContentDirectory Browse answer: where it starts, how many objects were asked
// for, returned and match in all, and the objects read from its DIDL-Lite "Result".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "didl/UPnPObject.h"

class UPnPBrowseResult {
 public:
  UPnPBrowseResult() = default;
  UPnPBrowseResult(uint32_t startingIndex, uint32_t requestedCount, uint32_t numberReturned,
                   uint32_t totalMatches, std::optional<std::vector<UPnPObject>> result);
  static std::shared_ptr<UPnPBrowseResult> browseResultWithStartingIndex(
      uint32_t startingIndex, uint32_t requestedCount, uint32_t numberReturned,
      uint32_t totalMatches, std::optional<std::vector<UPnPObject>> result);

  uint32_t startingIndex() const { return startingIndex_; }
  void setStartingIndex(uint32_t value) { startingIndex_ = value; }
  uint32_t requestedCount() const { return requestedCount_; }
  void setRequestedCount(uint32_t value) { requestedCount_ = value; }
  uint32_t numberReturned() const { return numberReturned_; }
  void setNumberReturned(uint32_t value) { numberReturned_ = value; }
  uint32_t totalMatches() const { return totalMatches_; }
  void setTotalMatches(uint32_t value) { totalMatches_ = value; }
  // None when the answer held no readable result.
  const std::optional<std::vector<UPnPObject>>& result() const { return result_; }
  void setResult(std::optional<std::vector<UPnPObject>> value) { result_ = std::move(value); }

  // Where the next page of a browse that asked from `start` begins; none when this page was the
  // last: it brought no object, or every match has come. TotalMatches 0 means "not known" to
  // many servers, so paging then goes on until a page comes back empty.
  std::optional<uint32_t> nextStartingIndex(uint32_t start) const;

 private:
  uint32_t startingIndex_ = 0;
  uint32_t requestedCount_ = 0;
  uint32_t numberReturned_ = 0;
  uint32_t totalMatches_ = 0;
  std::optional<std::vector<UPnPObject>> result_;
};
