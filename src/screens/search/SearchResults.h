// The results of a library search: four queries (albums, artists, album artists that are not
// also artists, songs) over the screen's library source, the open state of their collapsible
// sections, and the mapping of result rows to items. Plain C++ beside the overlay that shows it.
//
// The queries run off the main thread, on the search queue: a new text makes new queries there
// and the last text typed wins, so the results of an earlier text that come back late are
// dropped, and a search not yet started for one is never run. The songs and albums come first
// as a page of their first rows, then whole; the results shown stay until the next ones are in.
#pragma once

#include <atomic>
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
  // Rows of the songs and albums that come before their whole lists.
  static constexpr uint64_t kFirstPageRows = 40;
  using QueryMaker = std::function<std::unique_ptr<BaseMediaQuery>()>;

  // `maker` gives a new query of the searched source, or null for a source without one; it is
  // called on the main thread.
  explicit SearchResults(QueryMaker maker);
  ~SearchResults();
  SearchResults(const SearchResults&) = delete;
  SearchResults& operator=(const SearchResults&) = delete;

  // New queries from the maker (none when it gives none), and the album counter.
  void updateQuery(QueryMaker maker);
  bool hasQueries() const { return !queries_.empty(); }
  const std::string& text() const { return text_; }
  // Stores the text and searches for it; an empty text empties the results at once.
  void setText(std::string text);
  // Searches for the stored text again.
  void reloadDataSource();
  // A search was asked for and its whole results are not shown yet.
  bool isSearching() const { return searching_; }
  // The text of the results shown ("" before any).
  const std::string& shownText() const { return shownText_; }
  // Called on the main thread each time new results are shown.
  void setResultsHandler(std::function<void()> handler) { resultsHandler_ = std::move(handler); }

  int numberOfSections() const { return hasQueries() ? kSectionCount : 0; }
  // An empty section has no rows at all, not even its header.
  int numberOfRows(int section) const;
  // Sections are open unless closed by a tap on their header.
  bool isOpen(int section) const;
  // Flips a section's open state (artists take the album artists along).
  void toggle(int section);
  // Every section open again, as a new search starts.
  void allCloseSections() { closed_.clear(); }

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
  struct Search;
  void search();
  void show(const std::shared_ptr<Search>& search, bool whole);

  QueryMaker maker_;
  std::vector<std::shared_ptr<BaseMediaQuery>> queries_;
  std::unique_ptr<BaseMediaQuery> albumCountQuery_;
  std::string text_;
  std::string shownText_;
  std::map<int, bool> closed_;
  bool searching_ = false;
  std::function<void()> resultsHandler_;
  // The number of the latest search, read by the searches under way to know they are outdated.
  std::shared_ptr<std::atomic<uint64_t>> latest_;
  // Gone with the results, so that a search coming back late shows nothing.
  std::shared_ptr<int> alive_;
};

}  // namespace screens
