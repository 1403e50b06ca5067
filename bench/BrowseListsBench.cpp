// The folder browser, the favourites list and the recently added screen over a generated
// 100,000-song imported library (its folders made on disk), offscreen, each beside Qt's own
// list view (QListView with uniform rows) over the same titles: the time from creating the
// screen in its list container to its first painted screen and to the screen painted with its
// rows (read on a worker), then the peer's first paint with its rows. Goal: first rows painted
// under 100 ms.
//   browse_lists_bench [--songs N]
#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "LibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/library/LibraryScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ViewType.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void drain() {
  for (int i = 0; i < 100; ++i) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents();
    if (ran == 0) break;
  }
}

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

struct Measured {
  double firstPaintMs = 0, firstRowsMs = 0;
  uint64_t rows = 0;
  QStringList titles;
};

Measured measure(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter) {
  Measured m;
  const auto start = Clock::now();
  auto* container = new shell::ListContainerViewController(type);
  container->setFilter(std::move(filter));
  container->setDeviceType(1);
  shell::TabContentsNavigationController stack(container);
  stack.resize(375, 667);
  stack.show();
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  drain();
  auto* list = qobject_cast<shell::OvTableViewController*>(container->contentVC());
  if (!list) return m;
  QImage first = list->grab().toImage();
  m.firstPaintMs = msSince(start);
  while (list->isLoadingDataSource() && !list->isShowingFirstPage()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  QImage withRows = list->grab().toImage();
  m.firstRowsMs = msSince(start);
  while (list->isLoadingDataSource()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  if (auto* query = list->query()) {
    m.rows = query->mediaItemCount();
    for (uint64_t i = 0; i < m.rows; ++i)
      if (auto item = query->mediaItemAtIndex(i)) m.titles << QString::fromStdString(item->title().value_or(""));
  }
  container->beginAppearanceTransition(false, false);
  container->endAppearanceTransition();
  return m;
}

double peerFirstPaint(const QStringList& titles) {
  const auto start = Clock::now();
  QStringListModel model(titles);
  QListView peer;
  peer.setUniformItemSizes(true);
  peer.setModel(&model);
  peer.resize(375, 667);
  peer.show();
  QImage first = peer.grab().toImage();
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char pattern[] = "/tmp/orvalo-browse-lists-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  ::setenv("ORVALO_HOME", folder.c_str(), 1);
  const fs::path documents = folder / "Documents";
  fs::create_directories(documents);
  DatabaseManager db(documents, DatabaseManager::templatePath());
  const auto generated = libraryfixture::generateLibrary(db.userDBPath(), shape);
  const size_t folders = makeFolders(db.userDBPath(), documents);
  std::printf("library: %lld songs in %zu folders\n", static_cast<long long>(generated.songs), folders);

  QApplication app(argc, argv);
  screens::registerLibraryScreens();
  shell::registerMediaQueryMaker(1, [&db] { return std::make_unique<DocumentMediaQuery>(db); });
  shell::listPlayManager();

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
  std::printf("%-32s %8s %12s %14s %14s %7s\n", "list", "rows", "first paint", "first rows ms", "peer paint ms",
              "ratio");
  for (const auto& l : lists) {
    const Measured ours = measure(l.type, l.filter);
    const double peer = peerFirstPaint(ours.titles);
    std::printf("%-32s %8llu %12.1f %14.1f %14.1f %7.2f\n", l.name, static_cast<unsigned long long>(ours.rows),
                ours.firstPaintMs, ours.firstRowsMs, peer, peer > 0 ? ours.firstRowsMs / peer : 0.0);
  }
  shell::registerMediaQueryMaker(1, {});
  fs::remove_all(folder);
  return 0;
}
