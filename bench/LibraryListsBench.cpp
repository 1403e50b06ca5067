// The album-artist, artist, genre and composer lists over a generated 100,000-song library,
// each measured through the table managers and, side by side, as the same SQL run by the
// sqlite3 tool on the same file. Prints one line per list: name, our ms, the reference's ms
// and their ratio. Goal: under 50 ms each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "library/AlbumArtistItemDataManager.h"
#include "library/ArtistItemDataManager.h"
#include "library/ComposerItemDataManager.h"
#include "library/DatabaseManager.h"
#include "library/GenreItemDataManager.h"

namespace fs = std::filesystem;

namespace {

struct Library {
  fs::path folder;
  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<AlbumArtistItemDataManager> albumArtists;
  std::unique_ptr<ArtistItemDataManager> artists;
  std::unique_ptr<GenreItemDataManager> genres;
  std::unique_ptr<ComposerItemDataManager> composers;
  std::string lastSql;  // the expanded text of the last list statement run
};

int traceStatement(unsigned, void* context, void* p, void*) {
  auto* library = static_cast<Library*>(context);
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  if (sql) {
    library->lastSql = sql;
    sqlite3_free(sql);
  }
  return 0;
}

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
    // Catch the statements on the manager's own connection to hand them to the reference.
    lib->db->executeSelect("SELECT 1", [lib](sqlite3_stmt* stmt) {
      sqlite3_trace_v2(sqlite3_db_handle(stmt), SQLITE_TRACE_STMT, traceStatement, lib);
    });
    return lib;
  }();
  return *instance;
}

using ListFunction = std::function<size_t(Library&)>;

const std::vector<std::pair<std::string, ListFunction>>& lists() {
  static const std::vector<std::pair<std::string, ListFunction>> all = {
      {"AlbumArtistList",
       [](Library& l) { return l.albumArtists->selectArtistDataWithFilter({}).audioManagerData.size(); }},
      {"ArtistList",
       [](Library& l) { return l.artists->selectArtistDataWithFilter({}).audioManagerData.size(); }},
      {"GenreList",
       [](Library& l) { return l.genres->selectGenreDataWithFilter({}).audioManagerData.size(); }},
      {"ComposerList",
       [](Library& l) { return l.composers->selectComposerDataWithFilter({}).audioManagerData.size(); }},
  };
  return all;
}

std::map<std::string, std::string> gStatements;  // list name → the SQL it ran

void runList(benchmark::State& state, const std::string& name, const ListFunction& list) {
  Library& lib = library();
  size_t rows = 0;
  for (auto _ : state) {
    rows = list(lib);
    benchmark::DoNotOptimize(rows);
  }
  gStatements[name] = lib.lastSql;
  state.counters["rows"] = static_cast<double>(rows);
}

// Mean of five runs (after one to warm the cache) of the statement in the sqlite3 tool, from
// its own timer, in milliseconds; -1 when the tool failed.
double referenceMs(const fs::path& database, const std::string& sql) {
  const fs::path script = library().folder / "reference.sql";
  const fs::path output = library().folder / "reference.out";
  {
    std::ofstream out(script);
    out << ".output /dev/null\n.timer on\n";
    for (int i = 0; i < 6; ++i) out << sql << ";\n";
  }
  const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() +
                              "' > '" + output.string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(output);
  std::vector<double> runs;
  for (std::string line; std::getline(in, line);) {
    double real = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf", &real) == 1) runs.push_back(real * 1000);
  }
  if (runs.size() < 2) return -1;
  double sum = 0;
  for (size_t i = 1; i < runs.size(); ++i) sum += runs[i];
  return sum / static_cast<double>(runs.size() - 1);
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
  std::printf("\n%-16s %10s %14s %8s\n", "list", "ours ms", "sqlite3 ms", "ratio");
  for (const auto& [name, list] : lists()) {
    if (!reporter.oursMs.count(name) || gStatements[name].empty()) continue;
    const double ours = reporter.oursMs[name];
    const double reference = referenceMs(library().db->userDBPath(), gStatements[name]);
    std::printf("%-16s %10.2f %14.2f %8.2f\n", name.c_str(), ours, reference,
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
