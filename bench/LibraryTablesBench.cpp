// The song, album, recently-added, folder and playlist lists over a generated 100,000-song
// library, each measured through the table managers (the song list and recently added as the
// list reads them: laid out from their order with the rows at the reader's place, and apart,
// every row as read after the list is shown) and, side by side, as the same SQL (the
// statements the manager ran on any of its connections, with their bound values) run one after
// the other by the sqlite3 tool on the same file. Prints one line per list: name, our ms, the reference's ms and their ratio. Goal:
// under 30 ms each and within 1.5 times the bare SQL. ORVALO_BENCH_PLANS=1 also prints the query
// plan of every statement each list ran.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LibraryBenchSupport.h"
#include "LibraryFixture.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/DocumentMediaQuery.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlaylistMembers = 500;
// The rows about the reader's place a list reads before it is shown: three screens.
constexpr uint64_t kPlaceRows = 60;

struct Library {
  fs::path folder;
  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<SongItemDataManager> songs;
  std::unique_ptr<AlbumItemDataManager> albums;
  std::unique_ptr<PlaylistItemDataManager> playlists;
  std::unique_ptr<PlaylistMemberItemDataManager> members;
  int64_t rockGenreID = 0;
  int64_t playlistID = 0;
  std::string folderPath;
};

int64_t firstInteger(DatabaseManager& db, const std::string& sql) {
  return db.executeSelectCount(sql);
}

Library& library() {
  static Library* instance = [] {
    auto* lib = new Library;
    char pattern[] = "/tmp/orvalo-tables-bench-XXXXXX";
    lib->folder = ::mkdtemp(pattern);
    ::setenv("ORVALO_HOME", lib->folder.c_str(), 1);
    const fs::path documents = lib->folder / "Documents";
    fs::create_directories(documents);
    lib->db = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    const auto shape = libraryfixture::generateLibrary(lib->db->userDBPath());
    std::printf("library: %lld songs, %lld albums\n", static_cast<long long>(shape.songs),
                static_cast<long long>(shape.albums));
    lib->songs = std::make_unique<SongItemDataManager>(*lib->db);
    lib->albums = std::make_unique<AlbumItemDataManager>(*lib->db);
    lib->playlists = std::make_unique<PlaylistItemDataManager>(*lib->db);
    lib->members = std::make_unique<PlaylistMemberItemDataManager>(*lib->db);
    lib->rockGenreID = firstInteger(*lib->db, "SELECT id FROM tblGenre WHERE name = 'Rock'");
    // A folder of the middle of the library.
    const int64_t albumID = firstInteger(*lib->db, "SELECT album_id FROM tblSong WHERE id = 50000");
    lib->folderPath = "/Music/" + std::to_string(albumID) + "/";
    // A playlist of songs chosen across the library, written as the editor writes one.
    PlaylistItemData playlist;
    playlist.name = "Bench";
    lib->playlistID = lib->playlists->addPlaylistData(playlist);
    std::mt19937 rng(7);
    std::vector<PlaylistMemberItemData> members(kPlaylistMembers);
    for (auto& member : members) {
      const int64_t songID = std::uniform_int_distribution<int64_t>(1, shape.songs)(rng);
      member.storage_type = 1;
      member.duration = 200;
      lib->db->executeSelect("SELECT path FROM tblSong WHERE id = " + std::to_string(songID),
                             [&](sqlite3_stmt* stmt) {
                               member.path = reinterpret_cast<const char*>(
                                   sqlite3_column_text(stmt, 0));
                             });
    }
    if (!lib->members->rewritePlaylistMemberData(lib->playlistID, members))
      std::fprintf(stderr, "the playlist could not be written\n");
    return lib;
  }();
  return *instance;
}

QueryItemArray filterOf(QueryItemType type, platform::Value value) {
  return {QueryItem::queryItemWithType(type, std::move(value))};
}

}  // namespace

int main(int argc, char** argv) {
  Library& l = library();
  const std::vector<librarybench::ListBench> lists = {
      // What the list waits for: the order laid out and the rows at the reader's place read.
      {"SongList",
       [&l] {
         DocumentMediaQuery query(*l.db);
         query.loadSongsWithFilter(BaseMediaQueryFilter());
         query.readRows(0, kPlaceRows);
         return query.mediaItemCount();
       }},
      // Every row, as the list reads them after it is shown.
      {"SongListRows",
       [&l] { return l.songs->selectSongDataWithFilter({}).audioManagerData.size(); }},
      {"AlbumList",
       [&l] { return l.albums->selectAlbumDataWithFilter({}).audioManagerData.size(); }},
      {"AlbumListByGenre",
       [&l] {
         return l.albums->selectAlbumDataWithFilter(filterOf(QueryItemTypeGenreID, l.rockGenreID))
             .audioManagerData.size();
       }},
      {"AlbumListHiRes",
       [&l] {
         return l.albums->selectAlbumDataWithFilter(filterOf(QueryItemTypeHighResolution, true))
             .audioManagerData.size();
       }},
      {"RecentlyAdded",
       [&l] {
         DocumentMediaQuery query(*l.db);
         query.loadRecentAddedWithFilter(BaseMediaQueryFilter());
         query.readRows(0, kPlaceRows);
         return query.mediaItemCount();
       }},
      {"RecentlyAddedRows",
       [&l] { return l.songs->selectRecentDataWithFilter({}).audioManagerData.size(); }},
      {"FolderList",
       [&l] {
         return l.songs->selectSongDataWithFilter(filterOf(QueryItemTypeDirectory, l.folderPath))
             .audioManagerData.size();
       }},
      {"Playlist500",
       [&l] {
         return l.songs->selectSongDataWithFilter(filterOf(QueryItemTypePlaylistID, l.playlistID))
             .audioManagerData.size();
       }},
  };
  const int status = librarybench::runListBenchmarks(argc, argv, lists, *l.db, l.folder);
  // ORVALO_BENCH_KEEP keeps the generated library for a look with the sqlite3 tool.
  std::error_code ec;
  if (std::getenv("ORVALO_BENCH_KEEP"))
    std::printf("kept %s\n", l.db->userDBPath().c_str());
  else
    fs::remove_all(l.folder, ec);
  return status;
}
