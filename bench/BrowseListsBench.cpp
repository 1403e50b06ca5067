// The folder browser, the favourites list and the recently added screen over a generated
// 100,000-song imported library (its folders made on disk), offscreen, each beside Qt's own
// list view (QListView with uniform rows) over the same titles. For each list, on several new
// screens in turn (the medians printed): the time from creating the screen in its list
// container to its first painted screen and to the screen painted with its first rows (read on
// a worker), then the peer's first paint with the list's rows. Goal: first rows painted under
// 100 ms.
//   browse_lists_bench [--songs N] [--runs N]
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "ListScreenBenchSupport.h"
#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "shell/list/OvTableViewController.h"

namespace fs = std::filesystem;
using namespace listbench;

namespace {

// The folders the library's songs are stored in, made on disk (the browser lists folders
// from the disk and songs from the database).
size_t makeFolders(const fs::path& db, const fs::path& documents) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(handle, "SELECT path FROM tblSong", -1, &stmt, nullptr);
  std::set<std::string> folders;
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    folders.insert(path.substr(0, path.rfind('/')));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  for (const auto& folder : folders) fs::create_directories(documents / fs::path(folder).relative_path());
  return folders.size();
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchLibrary library("browse-lists-bench", shape);
  const size_t folders = makeFolders(library.database().userDBPath(), library.documents());
  std::printf("library: %lld songs in %zu folders\n",
              static_cast<long long>(library.generated() ? library.generated()->songs : 0), folders);

  QApplication app(argc, argv);
  library.registerForScreens();
  warmUpQt();

  auto folderFilter = [](const std::string& path) {
    auto filter = BaseMediaQueryFilter::filter();
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(path)));
    return filter;
  };
  const struct {
    const char* name;
    ViewType type;
    std::shared_ptr<BaseMediaQueryFilter> filter;
  } lists[] = {
      {"folder browser (album folders)", ViewTypeDirectory, folderFilter("/Music/")},
      {"favourites", ViewTypeFavorite, BaseMediaQueryFilter::filter()},
      {"recently added", ViewTypeRecentlyAdded, BaseMediaQueryFilter::filter()},
  };
  std::printf("medians of %d\n%-32s %8s %12s %14s %14s %7s\n", runs, "list", "rows", "first paint", "first rows ms",
              "peer paint ms", "ratio");
  for (const auto& l : lists) {
    std::vector<double> firstPaints, firstRows, peers;
    uint64_t rows = 0;
    for (int run = 0; run < runs; ++run) {
      QStringList titles;
      {
        OpenedList opened = openList(l.type, BaseMediaQueryFilter::filterWithFilter(*l.filter));
        firstPaints.push_back(opened.firstPaintMs);
        firstRows.push_back(opened.firstRowsMs);
        waitForAllRows(*opened.list);
        if (auto* query = opened.list->query()) {
          rows = query->mediaItemCount();
          for (uint64_t i = 0; i < rows; ++i)
            if (auto item = query->mediaItemAtIndex(i)) titles << QString::fromStdString(item->title().value_or(""));
        }
      }
      peers.push_back(peerFirstPaint(titles));
    }
    const double ours = median(firstRows), peer = median(peers);
    std::printf("%-32s %8llu %12.1f %14.1f %14.1f %7.2f\n", l.name, static_cast<unsigned long long>(rows),
                median(firstPaints), ours, peer, peer > 0 ? ours / peer : 0.0);
  }
  return 0;
}
