// A streaming service's playlists, page by page, for the playlist grid. The service's page
// source (its Web API client) stands behind PlaylistTileSource and is registered by the
// streaming layer; until then a null source answers that the service is not available. The
// grid keeps its own paging state and a ScrollPager, so one page is asked for at a time and
// none after the last. Playlists without songs are received but never shown: the paging
// counts what it received, so a page of only such playlists moves on to the next one instead
// of leaving the grid with nothing to scroll to.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "streaming/services/SpotifyPlayListModel.h"

namespace ui {
class ScrollPager;
}

namespace screens {

struct PlaylistTilePage {
  bool failed = false;  // the transfer failed: the same page may be asked for again
  QString errorText;    // the service refused (shown, paging ends)
  std::vector<SpotifyPlayListModel> tiles;  // the playlists to show
  uint64_t received = 0;                    // playlists the page held, shown or not
  std::optional<int64_t> total;
  std::optional<uint64_t> nextOffset;  // where the next page starts; none: after those received
};

class PlaylistTileSource {
 public:
  virtual ~PlaylistTileSource() = default;
  virtual bool isAvailable() const = 0;
  // Asks for the page at `offset`; `done` runs once on the main queue.
  virtual void requestPlaylistPage(uint64_t offset, std::function<void(PlaylistTilePage)> done) = 0;
};

class NullPlaylistTileSource final : public PlaylistTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestPlaylistPage(uint64_t, std::function<void(PlaylistTilePage)> done) override;
};

std::shared_ptr<PlaylistTileSource> playlistTileSource(int64_t deviceType);
void registerPlaylistTileSource(int64_t deviceType, std::shared_ptr<PlaylistTileSource> source);

class PlaylistTilePaging {
 public:
  PlaylistTilePaging(std::shared_ptr<PlaylistTileSource> source, ui::ScrollPager& pager);
  ~PlaylistTilePaging();
  PlaylistTilePaging(const PlaylistTilePaging&) = delete;
  PlaylistTilePaging& operator=(const PlaylistTilePaging&) = delete;

  void start();
  void reset();
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  const std::vector<SpotifyPlayListModel>& tiles() const { return tiles_; }
  uint64_t received() const { return received_; }
  uint64_t nextOffset() const { return nextOffset_; }
  std::optional<int64_t> total() const { return total_; }
  const QString& errorText() const { return errorText_; }
  bool isAvailable() const { return source_ && source_->isAvailable(); }

 private:
  void requestNextPage();
  void apply(uint64_t offset, PlaylistTilePage page);

  std::shared_ptr<PlaylistTileSource> source_;
  ui::ScrollPager& pager_;
  std::function<void()> changed_;
  std::vector<SpotifyPlayListModel> tiles_;
  uint64_t received_ = 0;
  uint64_t nextOffset_ = 0;
  std::optional<int64_t> total_;
  QString errorText_;
  std::shared_ptr<uint64_t> generation_;
};

}  // namespace screens
