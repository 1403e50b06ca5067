// The library's media query over a generated 100,000-song library beside the table managers'
// own lists: the song list, the album list and one album's detail (the album row with its
// songs in track order). The query side also makes the items of a first screen of rows, as a
// list screen does. Runs the two sides in turns, several rounds, and prints one line per list:
// name, the medians of both in ms and their ratio. Goal: a ratio of at most 1.2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/DocumentMediaQuery.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 15;
constexpr uint64_t kFirstScreenRows = 30;

double msOf(const std::function<size_t()>& run) {
  const auto start = std::chrono::steady_clock::now();
  size_t rows = run();
  benchmark::DoNotOptimize(rows);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What a list screen reads after a load: the count, the sections and a first screen of items.
size_t readFirstScreen(DocumentMediaQuery& query) {
  size_t touched = query.mediaItemCount() + query.mediaQuerySectionCount();
  for (uint64_t i = 0; i < std::min(query.mediaItemCount(), kFirstScreenRows); ++i) {
    touched += query.mediaItemAtIndex(i)->title().value_or("").size();
  }
  return touched;
}

QueryItemArray itemsOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items) {
  QueryItemArray array;
  for (const auto& [type, value] : items) array.push_back(QueryItem::queryItemWithType(type, value));
  return array;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/orvalo-media-query-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  ::setenv("ORVALO_HOME", folder.c_str(), 1);
  const fs::path documents = folder / "Documents";
  fs::create_directories(documents);
  DatabaseManager db(documents, DatabaseManager::templatePath());
  const auto shape = libraryfixture::generateLibrary(db.userDBPath());
  std::printf("library: %lld songs, %lld albums\n", static_cast<long long>(shape.songs),
              static_cast<long long>(shape.albums));
  const int64_t albumID = db.executeSelectCount("SELECT album_id FROM tblSong WHERE id = 50000");

  SongItemDataManager songs(db);
  AlbumItemDataManager albums(db);
  DocumentMediaQuery query(db);

  BaseMediaQueryFilter albumFilter;
  albumFilter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, albumID));

  struct Pair {
    const char* name;
    std::function<size_t()> managers;
    std::function<size_t()> mediaQuery;
  };
  const std::vector<Pair> pairs = {
      {"SongList", [&] { return songs.selectSongDataWithFilter({}).audioManagerData.size(); },
       [&] {
         query.loadSongsWithFilter({});
         return readFirstScreen(query);
       }},
      {"AlbumList", [&] { return albums.selectAlbumDataWithFilter({}).audioManagerData.size(); },
       [&] {
         query.loadAlbumsWithFilter({});
         return readFirstScreen(query);
       }},
      {"AlbumDetail",
       [&] {
         size_t rows = albums.selectAlbumDataWithFilter(itemsOf({{QueryItemTypeAlbumID, albumID}})).audioManagerData.size();
         QueryItemArray songFilter = itemsOf({{QueryItemTypeGroupingTrackOrder, {}}, {QueryItemTypeAlbumID, albumID}});
         return rows + songs.selectSongDataWithFilter(songFilter).audioManagerData.size();
       },
       [&] {
         query.loadAlbumsDeitalWithFilter(albumFilter);
         return readFirstScreen(query) + query.mediaItemAtIndex(0)->songItemCount();
       }},
  };

  std::printf("%-12s %12s %12s %8s\n", "list", "managers ms", "query ms", "ratio");
  for (const Pair& pair : pairs) {
    // One run each to warm the page cache, then turns.
    msOf(pair.managers);
    msOf(pair.mediaQuery);
    std::vector<double> managers, mediaQuery;
    for (int round = 0; round < kRounds; ++round) {
      managers.push_back(msOf(pair.managers));
      mediaQuery.push_back(msOf(pair.mediaQuery));
    }
    const double m = median(managers), q = median(mediaQuery);
    std::printf("%-12s %12.2f %12.2f %8.2f\n", pair.name, m, q, q / m);
  }
  (void)argc;
  (void)argv;
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
