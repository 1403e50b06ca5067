#include "screens/library/TilePaging.h"

#include <algorithm>

namespace screens {

TilePagingState::TilePagingState(ui::ScrollPager& pager)
    : pager_(pager), generation_(std::make_shared<uint64_t>(0)) {}

TilePagingState::~TilePagingState() {
  pager_.release(this);
  ++*generation_;
}

void TilePagingState::changed() const {
  if (changed_) changed_();
}

void TilePagingState::resetState() {
  ++*generation_;
  received_ = 0;
  nextOffset_ = 0;
  total_.reset();
  errorText_.clear();
  answered_ = false;
  pager_.reset();
  changed();
}

void TilePagingState::endPaging() { pager_.pageLoaded(0, false); }

bool TilePagingState::endedBy(bool failed, const QString& errorText) {
  if (failed) {
    // The same page can be asked for again at the next scroll to the end. A failure that says
    // why is shown; one that does not leaves the list as it was.
    if (!errorText.isEmpty()) errorText_ = errorText;
    pager_.pageFailed();
    changed();
    return true;
  }
  if (!errorText.isEmpty()) {
    errorText_ = errorText;
    pager_.pageLoaded(0, false);
    changed();
    return true;
  }
  errorText_.clear();
  return false;
}

void TilePagingState::advance(uint64_t offset, uint64_t shown, uint64_t received, std::optional<int64_t> total,
                              std::optional<uint64_t> nextOffset) {
  // A source that counts only what it shows leaves `received` at 0.
  received = std::max(received, shown);
  received_ += received;
  answered_ = true;
  if (total) total_ = total;
  nextOffset_ = nextOffset.value_or(offset + received);
  // A page that neither received anything nor moved the offset would be asked for again forever.
  const bool moved = received > 0 || nextOffset_ > offset;
  // Without a total, pages are asked for until one brings nothing.
  const bool below = !total_ || (*total_ > 0 && received_ < uint64_t(*total_));
  changed();
  // A page that adds no tile leaves the last tile on show; the pager then asks for the next at once.
  pager_.pageLoaded(int(shown), moved && below);
}

}  // namespace screens
