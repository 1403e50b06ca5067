// A streaming service's items (albums, playlists), page by page, for a grid of tiles. The
// service's page source (its Web API client) is registered by the streaming layer per library
// source; until then a null source answers that the service is not available. Each grid keeps
// its own paging state and a ScrollPager, so one page is asked for at a time, none after the
// last, and a page that comes back after the grid was reset is dropped. Items a page holds but
// the grid never shows are counted as received, so a page of only such items moves on to the
// next one instead of leaving the grid with nothing to scroll to.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/MainQueue.h"
#include "ui/table/ScrollPager.h"

namespace screens {

template <class Tile>
struct TilePage {
  bool failed = false;      // the transfer failed: the same page may be asked for again
  QString errorText;        // the service refused (shown, paging ends); with `failed`, why it failed
  std::vector<Tile> tiles;  // the items to show
  uint64_t received = 0;    // items the page held, shown or not; never taken as fewer than the tiles
  std::optional<int64_t> total;
  std::optional<uint64_t> nextOffset;  // where the next page starts; none: after those received
};

// What a source without a service answers: a failed page, on the main queue.
template <class Tile>
void answerFailedPage(std::function<void(TilePage<Tile>)> done) {
  platform::MainQueue::async([done = std::move(done)] {
    TilePage<Tile> page;
    page.failed = true;
    done(std::move(page));
  });
}

// The page sources registered per library source (5 or 6); `NullSource` where none is.
template <class Source, class NullSource>
class TileSourceRegistry {
 public:
  static std::shared_ptr<Source> source(int64_t deviceType) {
    auto it = sources().find(deviceType);
    if (it != sources().end()) return it->second;
    return std::make_shared<NullSource>();
  }
  // nullptr: the null source again.
  static void registerSource(int64_t deviceType, std::shared_ptr<Source> source) {
    if (source)
      sources()[deviceType] = std::move(source);
    else
      sources().erase(deviceType);
  }

 private:
  static std::map<int64_t, std::shared_ptr<Source>>& sources() {
    static std::map<int64_t, std::shared_ptr<Source>> registered;
    return registered;
  }
};

// The position in the service's list and the rules of when to ask for more, whatever the tiles.
class TilePagingState {
 public:
  TilePagingState(const TilePagingState&) = delete;
  TilePagingState& operator=(const TilePagingState&) = delete;

  // Called after tiles were added or the state changed.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  uint64_t received() const { return received_; }
  uint64_t nextOffset() const { return nextOffset_; }
  std::optional<int64_t> total() const { return total_; }
  const QString& errorText() const { return errorText_; }
  // A page came back with items or without, since the start or the last reset.
  bool answered() const { return answered_; }

 protected:
  explicit TilePagingState(ui::ScrollPager& pager);
  ~TilePagingState();

  // Wraps a page's answer so that it is dropped once the grid was reset or is gone.
  template <class Page>
  std::function<void(Page)> whileCurrent(std::function<void(Page)> apply) const {
    return [generation = std::weak_ptr<uint64_t>(generation_), asked = *generation_,
            apply = std::move(apply)](Page page) {
      auto current = generation.lock();
      if (current && *current == asked) apply(std::move(page));
    };
  }
  void resetState();
  // No source to ask: paging ends.
  void endPaging();
  // Handles a failed or refused page; false when the page brings items.
  bool endedBy(bool failed, const QString& errorText);
  // Moves past a page asked at `offset` whose `shown` tiles were added.
  void advance(uint64_t offset, uint64_t shown, uint64_t received, std::optional<int64_t> total,
               std::optional<uint64_t> nextOffset);
  void changed() const;

  ui::ScrollPager& pager_;

 private:
  std::function<void()> changed_;
  uint64_t received_ = 0;
  uint64_t nextOffset_ = 0;
  std::optional<int64_t> total_;
  QString errorText_;
  bool answered_ = false;
  // Answers carry the generation they were asked in; a reset or the end moves it on.
  std::shared_ptr<uint64_t> generation_;
};

// `Request` is the source's page request (each port names its own).
template <class Tile, class Source, void (Source::*Request)(uint64_t, std::function<void(TilePage<Tile>)>)>
class TilePaging final : public TilePagingState {
 public:
  using Page = TilePage<Tile>;

  // `pager` (not owned) is the grid's; its requests come here.
  TilePaging(std::shared_ptr<Source> source, ui::ScrollPager& pager)
      : TilePagingState(pager), source_(std::move(source)) {
    pager_.takeOver(static_cast<TilePagingState*>(this), [this] { requestNextPage(); });
  }

  // Asks for the first page when the source is available.
  void start() {
    // An empty grid shows no tile to page from: its first page is asked for here.
    if (isAvailable()) pager_.willDisplay(0, int(tiles_.size()));
  }
  // Forgets the tiles and the position; answers to earlier requests are dropped.
  void reset() {
    tiles_.clear();
    resetState();
  }

  const std::vector<Tile>& tiles() const { return tiles_; }
  bool isAvailable() const { return source_ && source_->isAvailable(); }

 private:
  void requestNextPage() {
    if (!source_) return endPaging();
    const uint64_t offset = nextOffset();
    ((*source_).*Request)(offset, whileCurrent<Page>([this, offset](Page page) { apply(offset, std::move(page)); }));
  }

  void apply(uint64_t offset, Page page) {
    if (endedBy(page.failed, page.errorText)) return;
    const uint64_t shown = page.tiles.size();
    for (auto& tile : page.tiles) tiles_.push_back(std::move(tile));
    advance(offset, shown, page.received, page.total, page.nextOffset);
  }

  std::shared_ptr<Source> source_;
  std::vector<Tile> tiles_;
};

}  // namespace screens
