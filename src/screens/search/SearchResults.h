// The results of a library search: four queries (albums, artists, album artists that are not
// also artists, songs) over the screen's library source, the open state of their collapsible
// sections, and the mapping of result rows to items. Plain C++ beside the overlay that shows it.
//
// The queries run off the main thread, the songs, the albums and the artists of a search each
// on a pool thread of its own and their selects on read-only connections of their own: a new
// text starts its search at once, the one it overtook stops in the middle of its select, and
// the results of an earlier text that come back late are dropped. Sections show as they come,
// the first of a new text replacing the results of the one before; the songs and albums come
// first as a page of their first rows, then whole, each with the items of its first rows made
// on its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

  // New queries from the maker (none when it gives none).
  void updateQuery(QueryMaker maker);
  bool hasQueries() const { return !queries_.empty(); }
  const std::string& text() const { return text_; }
  // Stores the text and searches for it; an empty text empties the results at once.
  void setText(std::string text);
  // Searches for the stored text again.
  void reloadDataSource();
  // Pays what the first search costs the first time (the connections its threads read on,
  // their statements, the pages they read) before the first key: the first pages of the songs
  // and albums of a search for a common letter are loaded on the search's threads and nothing
  // of them is shown. The next key overtakes it.
  void prepare();
  // A search was asked for and its whole results are not shown yet.
  bool isSearching() const { return searching_; }
  // Searches of this object still on their threads, overtaken ones and a preparing one
  // included (they stop at their next look at the latest text).
  int runningSearches() const { return running_->load(); }
  // The text of the results shown ("" before any).
  const std::string& shownText() const { return shownText_; }
  // Called on the main thread each time new results are shown.
  void setResultsHandler(std::function<void()> handler) { resultsHandler_ = std::move(handler); }

  int numberOfSections() const { return hasQueries() ? kSectionCount : 0; }
  // A section's header row, and its items while open; an empty section keeps its header.
  int numberOfRows(int section) const;
  // The rows the section has while open.
  int numberOfOpenRows(int section) const;
  // Sections are closed until opened by a tap on their header, and stay as they are while the
  // text changes.
  bool isOpen(int section) const;
  // Flips a section's open state (artists take the album artists along).
  void toggle(int section);
  // Every section closed again, as a new search starts.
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
  // The number of albums of an artist or album-artist row, counted on the search's thread
  // with its section: painting a row never waits for the library. 0 for other rows.
  uint64_t albumCountAt(ui::IndexPath path) const;

 private:
  struct Search;
  // The search's queries, from the maker; false when it gives none.
  bool makeQueries(Search& search) const;
  // Runs the search on the pool threads.
  void start(std::shared_ptr<Search> search);
  // Loads the search's `sections` on a pool thread and hands each result to the main thread.
  static void run(SearchResults* self, const std::shared_ptr<Search>& search, const std::weak_ptr<int>& alive,
                  const std::vector<int>& sections);
  // Shows results of `search` for `sections` (the sections' queries, in order); `whole`: the
  // sections' whole lists.
  void show(const Search& search, const std::vector<int>& sections,
            const std::vector<std::shared_ptr<BaseMediaQuery>>& queries, bool whole);

  QueryMaker maker_;
  std::vector<std::shared_ptr<BaseMediaQuery>> queries_;
  std::string text_;
  std::string shownText_;
  std::map<int, bool> open_;
  // The search whose results are shown, and its sections shown whole.
  uint64_t shownNumber_ = 0;
  std::set<int> wholeSections_;
  // The album counts of the shown artists and album artists, by row.
  std::vector<uint64_t> artistAlbumCounts_;
  std::vector<uint64_t> albumArtistAlbumCounts_;
  bool searching_ = false;
  std::function<void()> resultsHandler_;
  // The number of the latest search, read by the searches under way to know they are outdated.
  std::shared_ptr<std::atomic<uint64_t>> latest_;
  std::shared_ptr<std::atomic<int>> running_;
  // Gone with the results, so that a search coming back late shows nothing.
  std::shared_ptr<int> alive_;
};

}  // namespace screens
