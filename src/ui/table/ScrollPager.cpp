/*
 * Routes page requests through request(), whose flags the load, failure and reset calls change.
 */
#include "ui/table/ScrollPager.h"

namespace ui {

void ScrollPager::request() {
  if (inFlight_ || noMore_ || !requestNextPage_) return;
  // Set before the hook runs, so one that answers at once through pageLoaded() has its flag
  // cleared, not set again afterwards.
  inFlight_ = true;
  requestNextPage_();
}

void ScrollPager::willDisplay(int index, int count) {
  if (count == 0 || index >= count - 1) request();
}

void ScrollPager::pageLoaded(int added, bool hasMore) {
  inFlight_ = false;
  noMore_ = !hasMore;
  emptyPagesInARow_ = added > 0 ? 0 : emptyPagesInARow_ + 1;
  if (emptyPagesInARow_ >= kMaxEmptyPagesInARow) noMore_ = true;
  if (added <= 0) request();
}

void ScrollPager::pageFailed() { inFlight_ = false; }

void ScrollPager::reset() {
  inFlight_ = false;
  noMore_ = false;
  emptyPagesInARow_ = 0;
}

}  // namespace ui
