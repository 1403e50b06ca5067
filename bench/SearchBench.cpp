// The library search overlay over a generated 100,000-song library, offscreen: shown as the
// search field is focused, and once what it prepares then is done, 20 keys typed at 30 ms
// intervals into the search, as the search row hands each text to the overlay, with
// the window's event loop running in between (the main queue's due tasks, posted events and a
// repaint of the results each turn). Reports the longest the main thread was held at once
// (a key's handling or a turn of the loop) with the main thread's CPU time in it, the most CPU
// time one key or turn took (on a busy machine a stall is also the waits for a core), and for
// each key the time from the key to the first results of its text being shown (or that a
// later key overtook it: its results are never shown). Run for the imported library (source
// 1) and for the Music-folder query (source 0, here over the same database file). Beside it,
// in the same run, SQLite's own query: the overlay's four name searches (albums, artists,
// album artists, song titles, LIKE '%text%') as plain statements on a connection of their
// own, for the last text and for every text, the latter beside each key's time to its first
// results.
//   search_bench [--songs N] [--keys N] [--interval-ms N]
// ORVALO_BENCH_LIBRARY=FILE keeps the generated library in FILE and reuses it in later runs.
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ListScreenBenchSupport.h"
#include "library/db/DatabaseManager.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/search/SearchResultView.h"
#include "shell/library/MediaQuerySource.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MainQueuePump.h"
#include "ui/table/TableView.h"

using namespace listbench;

namespace {

// What is typed: names the generated library is made of, so the texts find fewer and fewer rows.
constexpr const char* kTyped = "Dream Light Heart 12345";

struct Typing {
  double longestStall = 0;                 // ms
  double longestStallCpu = 0;              // ms of it the main thread ran (the rest it waited for a core)
  double mostCpu = 0;                      // the most CPU time one key or turn took, ms
  std::vector<double> firstResults;        // ms from the key; negative: overtaken
  double lastKeyToWhole = 0;               // ms from the last key to its whole results
};

// One turn of the window's event loop.
void turn(screens::SearchResultView& view) {
  platform::RunLoop::main().performDueTasks();
  QCoreApplication::processEvents();
  view.tableView()->view()->viewport()->repaint();
}

// Times one key or turn: its length and the main thread's CPU time in it.
template <class Work>
void held(Typing& typing, Work&& work) {
  const auto start = Clock::now();
  const double cpu = threadCpuMs();
  work();
  const double ms = msSince(start), cpuMs = threadCpuMs() - cpu;
  if (ms > typing.longestStall) {
    typing.longestStall = ms;
    typing.longestStallCpu = cpuMs;
  }
  typing.mostCpu = std::max(typing.mostCpu, cpuMs);
}

Typing type(int64_t source, int keys, std::chrono::milliseconds interval) {
  screens::SearchResultView view;
  view.resize(375, 667);
  view.setDeviceType(source);
  view.show();
  // The search field is focused a moment before the first key: the overlay shown and what it
  // prepares as it shows done.
  const auto shown = Clock::now();
  do {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (view.results().runningSearches() > 0 && Clock::now() - shown < std::chrono::seconds(10));
  drain();
  Typing typing;
  const std::string typed(kTyped);
  std::vector<std::string> texts;
  for (int k = 1; k <= keys; ++k) texts.push_back(typed.substr(0, size_t(std::min<int>(k, int(typed.size())))));
  std::vector<Clock::time_point> keyAt(texts.size());
  typing.firstResults.assign(texts.size(), -1);
  const auto begin = Clock::now();
  size_t next = 0;
  const auto seen = [&] {
    // Which key's text is shown now (the texts differ, so the shown text names its key).
    for (size_t k = 0; k < next; ++k)
      if (typing.firstResults[k] < 0 && view.results().shownText() == texts[k] && !view.results().shownText().empty())
        typing.firstResults[k] = std::chrono::duration<double, std::milli>(Clock::now() - keyAt[k]).count();
  };
  while (next < texts.size() || view.results().isSearching()) {
    if (next < texts.size() && Clock::now() >= begin + interval * int(next)) {
      keyAt[next] = Clock::now();
      held(typing, [&] { view.setText(QString::fromStdString(texts[next])); });
      ++next;
      continue;
    }
    held(typing, [&] { turn(view); });
    seen();
    if (next < texts.size() || view.results().isSearching()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (Clock::now() - begin > std::chrono::seconds(120)) {
      std::fprintf(stderr, "the search did not end within 120 s\n");
      break;
    }
  }
  typing.lastKeyToWhole = std::chrono::duration<double, std::milli>(Clock::now() - keyAt.back()).count();
  return typing;
}

// The overlay's four searches as plain statements; ms for one text.
double sqliteSearch(sqlite3* db, const std::string& text) {
  static const char* statements[] = {
      "SELECT id, name FROM tblAlbum WHERE name LIKE ?1",
      ("SELECT DISTINCT tblArtist.id, tblArtist.name FROM tblArtist JOIN tblSong ON tblSong.artist_id = tblArtist.id "
       "WHERE tblArtist.name LIKE ?1"),
      "SELECT id, name FROM tblAlbumArtist WHERE name LIKE ?1",
      "SELECT id, title FROM tblSong WHERE title LIKE ?1 ORDER BY title_initial_key, title",
  };
  const std::string pattern = "%" + text + "%";
  const auto start = Clock::now();
  for (const char* sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      continue;
    }
    sqlite3_bind_text(stmt, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
  }
  return msSince(start);
}

void report(const char* name, const Typing& t, int keys) {
  std::printf("%s: longest main-thread stall %.2f ms; last key to its whole results %.1f ms\n", name, t.longestStall,
              t.lastKeyToWhole);
  std::printf("  main-thread CPU time: %.2f ms in the longest stall; at most %.2f ms in one key or turn\n",
              t.longestStallCpu, t.mostCpu);
  std::printf("  key to first results (ms, '-' overtaken by a later key):");
  int shown = 0;
  for (int k = 0; k < keys; ++k) {
    if (t.firstResults[size_t(k)] < 0) {
      std::printf(" -");
    } else {
      std::printf(" %.1f", t.firstResults[size_t(k)]);
      ++shown;
    }
  }
  std::printf("\n  keys whose results were shown: %d of %d; last key to first results %.1f ms\n", shown, keys,
              t.firstResults.back());
}

std::string shownMs(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// Per key, side by side: its text, the time to its first results on both sources and
// SQLite's own four searches for the same text.
void reportPerKey(const std::vector<std::string>& texts, const Typing& imported, const Typing& music,
                  const std::vector<double>& reference) {
  std::printf("%-4s %-26s %10s %10s %10s\n", "key", "text", "imported", "music", "sqlite3");
  for (size_t k = 0; k < texts.size(); ++k)
    std::printf("%-4zu %-26s %10s %10s %10.1f\n", k + 1, ("\"" + texts[k] + "\"").c_str(),
                shownMs(imported.firstResults[k]).c_str(), shownMs(music.firstResults[k]).c_str(), reference[k]);
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  int keys = 20;
  int intervalMs = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--keys") keys = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--interval-ms") intervalMs = std::max(1, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchLibrary library("search-bench", shape);
  if (library.generated())
    std::printf("library: %lld songs\n", static_cast<long long>(library.generated()->songs));
  else
    std::printf("library: reused %s\n", std::getenv("ORVALO_BENCH_LIBRARY"));
  QApplication app(argc, argv);
  ui::Appearance::apply(app, "en");
  ui::MainQueuePump pump;
  library.registerForScreens();
  // The Music-folder query over the same file: its own way of answering the same searches.
  auto source = std::make_shared<iTunesLibrarySource>();
  source->database = &library.database();
  shell::registerMediaQueryMaker(0, [source] { return std::make_unique<iTunesMediaQuery>(source); });
  warmUpQt();

  const auto interval = std::chrono::milliseconds(intervalMs);
  std::printf("typing %d keys, one every %d ms\n", keys, intervalMs);
  const Typing imported = type(1, keys, interval);
  report("imported library (source 1)", imported, keys);
  const Typing music = type(0, keys, interval);
  report("Music-folder query (source 0)", music, keys);

  // The reference: SQLite's own statements on a connection of their own, same file, same run.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(library.database().userDBPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: cannot open the library\n");
    return 1;
  }
  const std::string typed(kTyped);
  const std::string last = typed.substr(0, size_t(std::min<int>(keys, int(typed.size()))));
  sqliteSearch(db, last);  // warm, as our searches found the file warm
  std::vector<double> lastRuns;
  for (int i = 0; i < 5; ++i) lastRuns.push_back(sqliteSearch(db, last));
  double everyText = 0;
  std::vector<std::string> texts;
  std::vector<double> perKey;
  for (int k = 1; k <= keys; ++k) {
    texts.push_back(typed.substr(0, size_t(std::min<int>(k, int(typed.size())))));
    perKey.push_back(sqliteSearch(db, texts.back()));
    everyText += perKey.back();
  }
  sqlite3_close(db);
  reportPerKey(texts, imported, music, perKey);
  const double reference = median(lastRuns);
  std::printf("sqlite3 reference: the four searches for the last text %.1f ms (median of 5); for all %d texts %.1f ms\n",
              reference, keys, everyText);
  std::printf("ratio last key to first results / reference: imported %.2f, Music folder %.2f\n",
              imported.firstResults.back() / reference, music.firstResults.back() / reference);
  drain();
  return 0;
}
