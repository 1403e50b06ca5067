// The library database's access path at the scale the program serves, 100,000 songs, in the
// two forms it could take: every statement on a connection of its own (opened, prepared, run,
// closed) with each write committing alone, beside the program's form, one connection kept open
// with its prepared statements cached and a build's writes in one transaction per batch.
//
// Reads: every song row read by its id, as the lists read the rows they show. Writes: 100,000
// song rows written as a first build writes them. The file is the library's own schema
// (resources/ovmedia.sql) in a temporary folder; prints the time of each and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kSongs = 100000;
constexpr int kBatch = 500;

const char* kInsert =
    "INSERT INTO tblSong (id, storage_type, path, format_type, filesize, title, album_id, track_no, artist_id, "
    "duration, bit, samplingrate, favorite) VALUES (?, 1, ?, 2, ?, ?, ?, ?, ?, ?, 24, 96000, 0)";
const char* kSelect = "SELECT id, path, title, album_id, track_no, artist_id, duration FROM tblSong WHERE id = ?";

std::string schema() {
  std::ifstream in(fs::path(ORVALO_SOURCE_DIR) / "resources" / "ovmedia.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path freshDatabase(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("orvalo-db-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / name;
  fs::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, schema().c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return file;
}

void bindSong(sqlite3_stmt* s, int id) {
  const std::string path = "/Music/Artist " + std::to_string(id % 900) + "/Album " + std::to_string(id % 9000) +
                           "/" + std::to_string(id % 12 + 1) + " Song " + std::to_string(id) + ".flac";
  const std::string title = "Song " + std::to_string(id);
  sqlite3_bind_int(s, 1, id);
  sqlite3_bind_text(s, 2, path.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 3, 30000000 + id);
  sqlite3_bind_text(s, 4, title.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 5, id % 9000);
  sqlite3_bind_int(s, 6, id % 12 + 1);
  sqlite3_bind_int(s, 7, id % 900);
  sqlite3_bind_int(s, 8, 240000);
}

// Writes: a connection per statement, each committing alone.
void writeEachAlone(const fs::path& file, int count) {
  for (int id = 1; id <= count; ++id) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
    bindSong(s, id);
    sqlite3_step(s);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
}

// Writes: one kept connection, one cached statement, a transaction per batch.
void writeKept(const fs::path& file, int count) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
  for (int id = 1; id <= count; ++id) {
    if (id % kBatch == 1) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bindSong(s, id);
    sqlite3_step(s);
    sqlite3_reset(s);
    if (id % kBatch == 0 || id == count) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}

int64_t readEachAlone(const fs::path& file) {
  int64_t sum = 0;
  for (int id = 1; id <= kSongs; ++id) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr);
    sqlite3_bind_int(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int(s, 4);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  return sum;
}

int64_t readKept(const fs::path& file) {
  int64_t sum = 0;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr);
  for (int id = 1; id <= kSongs; ++id) {
    sqlite3_bind_int(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int(s, 4);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return sum;
}

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path& readFile() {
  static fs::path file;
  return file;
}

void BM_ReadEveryRow(benchmark::State& state) {
  const fs::path& file = readFile();
  for (auto _ : state) {
    const int64_t sum = state.range(0) ? readKept(file) : readEachAlone(file);
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(state.range(0) ? "kept connection, cached statement" : "a connection per statement");
}
BENCHMARK(BM_ReadEveryRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  readFile() = freshDatabase("read.db");
  writeKept(readFile(), kSongs);
  benchmark::RunSpecifiedBenchmarks();
  // The writes of a first build: each alone would commit (and sync) 100,000 times, so it is
  // timed on a tenth of the songs and scaled.
  const fs::path alone = freshDatabase("alone.db"), kept = freshDatabase("kept.db");
  const double aloneSeconds = seconds([&] { writeEachAlone(alone, kSongs / 10); }) * 10;
  const double keptSeconds = seconds([&] { writeKept(kept, kSongs); });
  std::printf("write %d songs: each alone %.1f s (from a tenth), kept + transactions %.2f s, ratio %.0f\n", kSongs,
              aloneSeconds, keptSeconds, aloneSeconds / keptSeconds);
  fs::remove_all(alone.parent_path());
  benchmark::Shutdown();
  return 0;
}
