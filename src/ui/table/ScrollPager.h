// Paging of a lazily filled list: when its last item is about to show, ask for the next page,
// with at most one request in flight and none after the source said there is no more. A
// failed page clears the flight so the same page can be asked for again; a page that added no
// item asks again at once while more remain (the last item is still the one on show).
#pragma once

#include <functional>

namespace ui {

class ScrollPager {
 public:
  explicit ScrollPager(std::function<void()> requestNextPage = {})
      : requestNextPage_(std::move(requestNextPage)) {}
  void setRequestNextPage(std::function<void()> request) {
    requestNextPage_ = std::move(request);
    owner_ = nullptr;
  }
  // A paging that takes the pager over: the pager starts afresh (a request of the one before
  // is no longer in flight for it), and only its owner's release clears the hook, so a paging
  // that replaced another keeps it when the old one goes after it was made.
  void takeOver(const void* owner, std::function<void()> request) {
    reset();
    requestNextPage_ = std::move(request);
    owner_ = owner;
  }
  void release(const void* owner) {
    if (owner_ != owner) return;
    requestNextPage_ = {};
    owner_ = nullptr;
  }

  // The item `index` of `count` is about to show (count 0: the list shows empty).
  void willDisplay(int index, int count);
  // The requested page arrived: `added` items, and whether more remain.
  void pageLoaded(int added, bool hasMore);
  void pageFailed();
  void reset();

  bool inFlight() const { return inFlight_; }
  bool noMore() const { return noMore_; }

  // A source that keeps answering empty pages while claiming more is taken to have no more.
  static constexpr int kMaxEmptyPagesInARow = 8;

 private:
  void request();

  std::function<void()> requestNextPage_;
  const void* owner_ = nullptr;
  bool inFlight_ = false;
  bool noMore_ = false;
  int emptyPagesInARow_ = 0;
};

}  // namespace ui
