// The results of a library search: four queries (albums, artists, album artists that are not
// also artists, songs) over the screen's library source, the open state of their collapsible
// sections, and the mapping of result rows to items. Plain C++ beside the overlay that shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/table/IndexPath.h"

class BaseMediaItem;
class BaseMediaQuery;

namespace screens {

class SearchResults {
 public:
  enum Section : int { Albums = 0, Artists = 1, AlbumArtists = 2, Songs = 3 };
  static constexpr int kSectionCount = 4;
  using QueryMaker = std::function<std::unique_ptr<BaseMediaQuery>()>;

  // `maker` gives a new query of the searched source, or null for a source without one.
  explicit SearchResults(QueryMaker maker);
  ~SearchResults();

  // New queries from the maker (none when it gives none), and the album counter.
  void updateQuery(QueryMaker maker);
  bool hasQueries() const { return !queries_.empty(); }
  const std::string& text() const { return text_; }
  // Stores the text and runs the queries (an empty text empties them).
  void setText(std::string text);
  void reloadDataSource();

  int numberOfSections() const { return hasQueries() ? kSectionCount : 0; }
  int numberOfRows(int section) const;
  bool isOpen(int section) const;
  // Flips a section's open state (artists take the album artists along).
  void toggle(int section);
  void allCloseSections() { open_.clear(); }

  // Row 0 of the albums, artists and songs sections is their header.
  static bool isHeaderRow(ui::IndexPath path) { return path.row == 0 && path.section != AlbumArtists; }
  // The item's index in its section's query; none for a header row and rows past the items.
  std::optional<uint64_t> dataSourceRow(ui::IndexPath path) const;
  std::shared_ptr<BaseMediaItem> itemAt(ui::IndexPath path) const;
  // The count a header shows (artists: with the album artists).
  uint64_t headerCount(int section) const;
  uint64_t itemCount(int section) const;
  BaseMediaQuery* query(int section) const;
  std::vector<std::shared_ptr<BaseMediaItem>> allSongs() const;
  // The number of albums of an artist or album-artist row: the item's own count when it
  // knows one, else counted in the library.
  uint64_t albumCountOf(const BaseMediaItem& item, bool albumArtist);

 private:
  std::vector<std::unique_ptr<BaseMediaQuery>> queries_;
  std::unique_ptr<BaseMediaQuery> albumCountQuery_;
  std::string text_;
  std::map<int, bool> open_;
};

}  // namespace screens
