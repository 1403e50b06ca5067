// The song, album, recently-added, folder and playlist lists over a generated 100,000-song
// library, each measured through the table managers and, side by side, as the same SQL (the
// statements the manager ran on any of its connections, with their bound values) run one after
// the other by the sqlite3 tool on the same file. Prints one line per list: name, our ms, the reference's ms and their ratio. Goal:
// under 50 ms each and within 1.5 times the bare SQL.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "library/AlbumItemDataManager.h"
#include "library/DatabaseManager.h"
#include "library/PlaylistItemDataManager.h"
#include "library/PlaylistMemberItemDataManager.h"
#include "library/QueryItem.h"
#include "library/SongItemDataManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlaylistMembers = 500;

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
  std::mutex tracedLock;  // statements may start on several connections at once
  std::vector<std::string> traced;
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

using ListFunction = std::function<size_t(Library&)>;

QueryItemArray filterOf(QueryItemType type, platform::Value value) {
  return {QueryItem::queryItemWithType(type, std::move(value))};
}

const std::vector<std::pair<std::string, ListFunction>>& lists() {
  static const std::vector<std::pair<std::string, ListFunction>> all = {
      {"SongList",
       [](Library& l) { return l.songs->selectSongDataWithFilter({}).audioManagerData.size(); }},
      {"AlbumList",
       [](Library& l) { return l.albums->selectAlbumDataWithFilter({}).audioManagerData.size(); }},
      {"AlbumListByGenre",
       [](Library& l) {
         return l.albums->selectAlbumDataWithFilter(filterOf(QueryItemTypeGenreID, l.rockGenreID))
             .audioManagerData.size();
       }},
      {"AlbumListHiRes",
       [](Library& l) {
         return l.albums->selectAlbumDataWithFilter(filterOf(QueryItemTypeHighResolution, true))
             .audioManagerData.size();
       }},
      {"RecentlyAdded",
       [](Library& l) { return l.songs->selectRecentDataWithFilter({}).audioManagerData.size(); }},
      {"FolderList",
       [](Library& l) {
         return l.songs->selectSongDataWithFilter(filterOf(QueryItemTypeDirectory, l.folderPath))
             .audioManagerData.size();
       }},
      {"Playlist500",
       [](Library& l) {
         return l.songs->selectSongDataWithFilter(filterOf(QueryItemTypePlaylistID, l.playlistID))
             .audioManagerData.size();
       }},
  };
  return all;
}

std::map<std::string, std::vector<std::string>> gStatements;  // list name → the SQL it ran

void runList(benchmark::State& state, const std::string& name, const ListFunction& list) {
  Library& lib = library();
  size_t rows = 0;
  for (auto _ : state) {
    rows = list(lib);
    benchmark::DoNotOptimize(rows);
  }
  // Once more, traced on every connection, to hand the statements to the reference (which runs
  // them one after the other).
  lib.traced.clear();
  lib.db->setStatementTrace([&lib](const std::string& sql) {
    std::lock_guard<std::mutex> guard(lib.tracedLock);
    lib.traced.push_back(sql);
  });
  list(lib);
  lib.db->setStatementTrace({});
  gStatements[name] = lib.traced;
  state.counters["rows"] = static_cast<double>(rows);
}

// Runs `repeats` rounds of the statements in the sqlite3 tool; the tool's own timer lines in
// milliseconds, or nothing when the tool failed. With `wallMs` the whole run's wall time.
std::optional<std::vector<double>> runTool(const fs::path& database,
                                           const std::vector<std::string>& statements,
                                           int repeats, double* wallMs = nullptr) {
  const fs::path script = library().folder / "reference.sql";
  const fs::path output = library().folder / "reference.out";
  {
    std::ofstream out(script);
    out << ".output /dev/null\n.timer on\n";
    for (int i = 0; i < repeats; ++i)
      for (const std::string& sql : statements) out << sql << ";\n";
  }
  const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() +
                              "' > '" + output.string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  if (wallMs)
    *wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  std::ifstream in(output);
  std::vector<double> times;
  for (std::string line; std::getline(in, line);) {
    double real = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf", &real) == 1) times.push_back(real * 1000);
  }
  if (times.size() != statements.size() * static_cast<size_t>(repeats)) return std::nullopt;
  return times;
}

// Milliseconds the sqlite3 tool takes for the statements: the mean of five rounds after one
// that warms the cache, from the tool's own timer. Its timer counts whole milliseconds, so a
// list quicker than that is timed by the difference of a long and a short run of the tool.
double referenceMs(const fs::path& database, const std::vector<std::string>& statements) {
  if (statements.empty()) return -1;
  const auto times = runTool(database, statements, 6);
  if (!times) return -1;
  double sum = 0;
  for (size_t i = statements.size(); i < times->size(); ++i) sum += (*times)[i];
  if (sum / 5 >= 1.0) return sum / 5;
  constexpr int kRounds = 1000;
  double shortMs = 0, longMs = 0;
  if (!runTool(database, statements, 1, &shortMs) ||
      !runTool(database, statements, 1 + kRounds, &longMs))
    return -1;
  return (longMs - shortMs) / kRounds;
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        oursMs[run.run_name.function_name] =
            run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kSecond) /
            benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000;
  }
  std::map<std::string, double> oursMs;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, list] : lists())
    benchmark::RegisterBenchmark(name.c_str(), [name = name, list = list](benchmark::State& s) {
      runList(s, name, list);
    })->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %10s %14s %8s\n", "list", "ours ms", "sqlite3 ms", "ratio");
  for (const auto& [name, list] : lists()) {
    if (!reporter.oursMs.count(name) || gStatements[name].empty()) continue;
    const double ours = reporter.oursMs[name];
    const double reference = referenceMs(library().db->userDBPath(), gStatements[name]);
    std::printf("%-18s %10.2f %14.2f %8.2f\n", name.c_str(), ours, reference,
                reference > 0 ? ours / reference : 0.0);
  }
  benchmark::Shutdown();
  // ORVALO_BENCH_KEEP keeps the generated library for a look with the sqlite3 tool.
  std::error_code ec;
  if (std::getenv("ORVALO_BENCH_KEEP"))
    std::printf("kept %s\n", library().db->userDBPath().c_str());
  else
    fs::remove_all(library().folder, ec);
  return 0;
}
