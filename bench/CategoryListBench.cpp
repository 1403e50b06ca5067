// The artist list and the category lists (genre, composer) over a generated 100,000-song
// imported library, offscreen, in their list container as the library tab opens them, beside
// Qt's own list view (QListView with uniform rows) over the same names. For each list, on
// several new screens in turn (the median printed): the time from asking for the screen to the
// screen painted with its first rows (the query's first page, read on a worker, each row's
// counts included). The peer's first paint with its rows is timed the same way. Goal: first
// rows painted under 100 ms.
//   category_list_bench [--songs N] [--runs N]
#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/TitleInfoCell.h"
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timed {
  double firstRowsMs = 0;
  QStringList names;  // the rows' titles, for the peer
};

// One new screen of `type` from asking for it until its first rows are painted.
Timed openAndPaint(ViewType type) {
  Timed timed;
  const auto start = Clock::now();
  auto* container = new shell::ListContainerViewController(type);
  auto filter = BaseMediaQueryFilter::filter();
  if (type == ViewTypeArtist) filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
  container->setFilter(filter);
  container->setDeviceType(1);
  shell::TabContentsNavigationController stack(container);
  stack.resize(375, 667);
  stack.show();
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  drain();
  auto* list = dynamic_cast<shell::OvTableViewController*>(container->contentVC());
  if (!list) {
    std::fprintf(stderr, "no list screen for type %d\n", int(type));
    std::exit(1);
  }
  while (list->isLoadingDataSource() && !list->isShowingFirstPage()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    drain();
  }
  QImage painted = list->grab().toImage();
  timed.firstRowsMs = msSince(start);
  while (list->isLoadingDataSource()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  for (int s = 0; s < list->numberOfSections(); ++s)
    for (int r = 0; r < list->numberOfRows(s); ++r) {
      const auto cell = list->cellData({s, r}).value<screens::TitleInfoCellData>();
      if (cell.item) timed.names << cell.title;
      if (timed.names.size() >= 20000) break;
    }
  container->beginAppearanceTransition(false, false);
  container->endAppearanceTransition();
  return timed;
}

double peerFirstPaint(const QStringList& names) {
  const auto start = Clock::now();
  QStringListModel model(names);
  QListView peer;
  peer.setUniformItemSizes(true);
  peer.setModel(&model);
  peer.resize(375, 667);
  peer.show();
  QImage painted = peer.grab().toImage();
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char pattern[] = "/tmp/orvalo-category-list-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  ::setenv("ORVALO_HOME", folder.c_str(), 1);
  const fs::path documents = folder / "Documents";
  fs::create_directories(documents);
  DatabaseManager db(documents, DatabaseManager::templatePath());
  const auto generated = libraryfixture::generateLibrary(db.userDBPath(), shape);
  std::printf("library: %lld songs, %lld album artists, %lld genres, %lld composers\n",
              static_cast<long long>(generated.songs), static_cast<long long>(generated.albumArtists),
              static_cast<long long>(generated.genres), static_cast<long long>(generated.composers));

  QApplication app(argc, argv);
  screens::registerLibraryScreens();
  shell::registerMediaQueryMaker(1, [&db] { return std::make_unique<DocumentMediaQuery>(db); });
  shell::listPlayManager();
  {
    // Qt's first paint of any view loads fonts and styles: done once before anything is timed.
    QListView warm;
    warm.resize(375, 667);
    warm.show();
    (void)warm.grab();
  }

  struct List {
    const char* name;
    ViewType type;
  };
  std::printf("%-22s %8s %22s %24s %8s\n", "list", "rows", "first rows painted ms", "peer first paint ms", "ratio");
  for (const List& l : {List{"artists", ViewTypeArtist}, List{"genres", ViewTypeGenre},
                        List{"composers", ViewTypeComposer}}) {
    std::vector<double> ours, peer;
    QStringList names;
    for (int run = 0; run < runs; ++run) {
      Timed timed = openAndPaint(l.type);
      ours.push_back(timed.firstRowsMs);
      names = timed.names;
      peer.push_back(peerFirstPaint(names));
    }
    const double a = median(ours), b = median(peer);
    std::printf("%-22s %8lld %22.1f %24.1f %8.2f\n", l.name, static_cast<long long>(names.size()), a, b,
                b > 0 ? a / b : 0.0);
  }
  shell::registerMediaQueryMaker(1, {});
  fs::remove_all(folder);
  return 0;
}
