// The saved albums of a streaming service, page by page, for an album grid. A service's page
// source (its Web API client) stands behind AlbumTileSource and is registered by the streaming
// layer; until then a null source answers that the service is not available. Each grid keeps
// its own paging state (next offset, total, tiles) and a ScrollPager, so only one page is
// asked for at a time, nothing is asked for after the last page, and a page that comes back
// after the grid was reset is dropped.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class ScrollPager;
}

namespace screens {

// One album tile (the service's album id, name, first artist and artwork URL).
struct AlbumTile {
  std::string playListID;
  std::string playListName;
  std::string playListArtistName;
  std::string playListImage;
};

struct AlbumTilePage {
  bool failed = false;     // the transfer failed: the same page may be asked for again
  QString errorText;       // the service refused (shown, paging ends)
  std::vector<AlbumTile> tiles;
  std::optional<int64_t> total;
  std::optional<uint64_t> nextOffset;  // where the next page starts; none: after these tiles
};

class AlbumTileSource {
 public:
  virtual ~AlbumTileSource() = default;
  // Signed in, so that pages may be asked for.
  virtual bool isAvailable() const = 0;
  // Asks for the page at `offset`; `done` runs once on the main queue.
  virtual void requestAlbumPage(uint64_t offset, std::function<void(AlbumTilePage)> done) = 0;
};

// No service here: never available, and a request fails.
class NullAlbumTileSource final : public AlbumTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestAlbumPage(uint64_t, std::function<void(AlbumTilePage)> done) override;
};

// The source of a streaming library source (5 or 6); a null source when none is registered.
std::shared_ptr<AlbumTileSource> albumTileSource(int64_t deviceType);
// Registers a source (nullptr: the null source again).
void registerAlbumTileSource(int64_t deviceType, std::shared_ptr<AlbumTileSource> source);

class AlbumTilePaging {
 public:
  // `pager` (not owned) is the grid's; its requests come here.
  AlbumTilePaging(std::shared_ptr<AlbumTileSource> source, ui::ScrollPager& pager);
  ~AlbumTilePaging();
  AlbumTilePaging(const AlbumTilePaging&) = delete;
  AlbumTilePaging& operator=(const AlbumTilePaging&) = delete;

  // Asks for the first page when the source is available.
  void start();
  // Forgets the tiles and the position; answers to earlier requests are dropped.
  void reset();
  // Called after tiles were added or the state changed.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  const std::vector<AlbumTile>& tiles() const { return tiles_; }
  uint64_t nextOffset() const { return nextOffset_; }
  std::optional<int64_t> total() const { return total_; }
  const QString& errorText() const { return errorText_; }
  bool isAvailable() const { return source_ && source_->isAvailable(); }

 private:
  void requestNextPage();
  void apply(uint64_t offset, AlbumTilePage page);

  std::shared_ptr<AlbumTileSource> source_;
  ui::ScrollPager& pager_;
  std::function<void()> changed_;
  std::vector<AlbumTile> tiles_;
  uint64_t nextOffset_ = 0;
  std::optional<int64_t> total_;
  QString errorText_;
  // Answers carry the generation they were asked in; a reset or the end moves it on.
  std::shared_ptr<uint64_t> generation_;
};

}  // namespace screens
