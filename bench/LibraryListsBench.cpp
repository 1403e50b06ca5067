// The album-artist, artist, genre and composer lists over a generated 100,000-song library,
// each measured through the table managers and, side by side, as the same SQL run by the
// sqlite3 tool on the same file. Prints one line per list: name, our ms, the reference's ms
// and their ratio. Goal: under 30 ms each on two cores (taskset -c 0,1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryBenchSupport.h"
#include "LibraryFixture.h"
#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/GenreItemDataManager.h"

namespace fs = std::filesystem;

namespace {

struct Library {
  fs::path folder;
  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<AlbumArtistItemDataManager> albumArtists;
  std::unique_ptr<ArtistItemDataManager> artists;
  std::unique_ptr<GenreItemDataManager> genres;
  std::unique_ptr<ComposerItemDataManager> composers;
};

Library& library() {
  static Library* instance = [] {
    auto* lib = new Library;
    char pattern[] = "/tmp/orvalo-library-bench-XXXXXX";
    lib->folder = ::mkdtemp(pattern);
    ::setenv("ORVALO_HOME", lib->folder.c_str(), 1);
    const fs::path documents = lib->folder / "Documents";
    fs::create_directories(documents);
    lib->db = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    const auto shape = libraryfixture::generateLibrary(lib->db->userDBPath());
    std::printf("library: %lld songs, %lld albums, %lld album artists, %lld artists, %lld genres, "
                "%lld composers\n",
                static_cast<long long>(shape.songs), static_cast<long long>(shape.albums),
                static_cast<long long>(shape.albumArtists), static_cast<long long>(shape.artists),
                static_cast<long long>(shape.genres), static_cast<long long>(shape.composers));
    lib->albumArtists = std::make_unique<AlbumArtistItemDataManager>(*lib->db);
    lib->artists = std::make_unique<ArtistItemDataManager>(*lib->db);
    lib->genres = std::make_unique<GenreItemDataManager>(*lib->db);
    lib->composers = std::make_unique<ComposerItemDataManager>(*lib->db);
    return lib;
  }();
  return *instance;
}

}  // namespace

int main(int argc, char** argv) {
  Library& l = library();
  const std::vector<librarybench::ListBench> lists = {
      {"AlbumArtistList", [&l] { return l.albumArtists->selectArtistDataWithFilter({}).audioManagerData.size(); }},
      {"ArtistList", [&l] { return l.artists->selectArtistDataWithFilter({}).audioManagerData.size(); }},
      {"GenreList", [&l] { return l.genres->selectGenreDataWithFilter({}).audioManagerData.size(); }},
      {"ComposerList", [&l] { return l.composers->selectComposerDataWithFilter({}).audioManagerData.size(); }},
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
