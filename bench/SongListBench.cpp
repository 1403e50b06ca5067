// The song list screen over a generated 100,000-song imported library, offscreen, beside Qt's
// own list view (QListView with uniform rows) over the same titles: the time from creating the
// screen in its list container to its first painted screen, to the screen painted with its
// first rows (the query's first page, read on a worker) and with all its rows; then every frame
// of scrolling it from top to bottom a screenful at a time and 8 pixels a frame for 3,000
// frames (median, 99th percentile, worst, frames over 16 ms), the peer scrolled the same way,
// and the ratios. Before each frame the main queue's due tasks run, as the app's event loop runs
// them between frames. Goals: first rows painted under 100 ms, no frame over 16 ms.
//   song_list_bench [--songs N]
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvMusicListViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/table/TableView.h"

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

struct Frames {
  double worst = 0, median = 0, p99 = 0;
  size_t count = 0, over16 = 0;
};

Frames scroll(QAbstractScrollArea* view, int step = 0, size_t maxFrames = SIZE_MAX) {
  QScrollBar* bar = view->verticalScrollBar();
  std::vector<double> times;
  if (step <= 0) step = std::max(1, view->viewport()->height());
  for (int value = 0; times.size() < maxFrames; value += step) {
    const auto start = Clock::now();
    platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents();
    bar->setValue(std::min(value, bar->maximum()));
    view->viewport()->repaint();
    times.push_back(msSince(start));
    if (value >= bar->maximum()) break;
  }
  Frames frames;
  frames.count = times.size();
  frames.over16 = size_t(std::count_if(times.begin(), times.end(), [](double ms) { return ms > 16; }));
  std::sort(times.begin(), times.end());
  frames.worst = times.back();
  frames.median = times[times.size() / 2];
  frames.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  return frames;
}

void printFrames(const char* name, const Frames& f) {
  std::printf("%-28s %7zu %10.2f %8.2f %9.2f %8zu\n", name, f.count, f.median, f.p99, f.worst, f.over16);
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char pattern[] = "/tmp/orvalo-song-list-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  ::setenv("ORVALO_HOME", folder.c_str(), 1);
  const fs::path documents = folder / "Documents";
  fs::create_directories(documents);
  DatabaseManager db(documents, DatabaseManager::templatePath());
  const auto generated = libraryfixture::generateLibrary(db.userDBPath(), shape);
  std::printf("library: %lld songs\n", static_cast<long long>(generated.songs));

  QApplication app(argc, argv);
  screens::registerLibraryScreens();
  shell::registerMediaQueryMaker(1, [&db] { return std::make_unique<DocumentMediaQuery>(db); });
  shell::listPlayManager();

  // Ours: the song list in its container in a tab's stack, as the songs category opens it.
  const auto start = Clock::now();
  auto* container = new shell::ListContainerViewController(ViewTypeMusicList);
  container->setFilter(BaseMediaQueryFilter::filter());
  container->setDeviceType(1);
  shell::TabContentsNavigationController stack(container);
  stack.resize(375, 667);
  stack.show();
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  drain();
  auto* list = qobject_cast<screens::OvMusicListViewController*>(container->contentVC());
  if (!list) {
    std::fprintf(stderr, "no song list screen\n");
    return 1;
  }
  QImage first = list->grab().toImage();
  const double firstPaintMs = msSince(start);
  while (list->isLoadingDataSource() && !list->isShowingFirstPage()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  QImage firstRows = list->grab().toImage();
  const double firstRowsMs = msSince(start);
  const uint64_t firstPageRows = list->query() ? list->query()->mediaItemCount() : 0;
  while (list->isLoadingDataSource()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
  QImage withRows = list->grab().toImage();
  const double allRowsMs = msSince(start);
  std::printf("song list: first paint %.1f ms, first rows painted at %.1f ms (%llu rows), all rows painted at %.1f ms"
              " (%d sections)\n",
              firstPaintMs, firstRowsMs, static_cast<unsigned long long>(firstPageRows), allRowsMs,
              list->numberOfSections());

  const Frames ours = scroll(list->tableView()->view());
  const Frames oursSmooth = scroll(list->tableView()->view(), 8, 3000);

  // Peer: Qt's own list over the same titles.
  auto* query = list->query();
  QStringList titles;
  titles.reserve(qsizetype(query->mediaItemCount()));
  for (uint64_t i = 0; i < query->mediaItemCount(); ++i)
    titles << QString::fromStdString(query->mediaItemAtIndex(i)->title().value_or(""));
  const auto peerStart = Clock::now();
  QStringListModel model(titles);
  QListView peer;
  peer.setUniformItemSizes(true);
  peer.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  peer.setModel(&model);
  peer.resize(375, 667);
  peer.show();
  QImage peerFirst = peer.grab().toImage();
  const double peerFirstMs = msSince(peerStart);
  const Frames theirs = scroll(&peer);
  const Frames theirsSmooth = scroll(&peer, 8, 3000);
  std::printf("peer QListView: first paint with its rows %.1f ms (the titles handed over whole)\n", peerFirstMs);
  std::printf("%-28s %7s %10s %8s %9s %8s\n", "scrolling a page a frame", "frames", "median ms", "p99 ms", "worst ms",
              ">16 ms");
  printFrames("OvMusicListViewController", ours);
  printFrames("QListView (peer)", theirs);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f\n", ours.median / theirs.median, ours.p99 / theirs.p99);
  std::printf("%-28s %7s %10s %8s %9s %8s\n", "scrolling 8 px a frame", "frames", "median ms", "p99 ms", "worst ms",
              ">16 ms");
  printFrames("OvMusicListViewController", oursSmooth);
  printFrames("QListView (peer)", theirsSmooth);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f\n", oursSmooth.median / theirsSmooth.median,
              oursSmooth.p99 / theirsSmooth.p99);
  container->beginAppearanceTransition(false, false);
  container->endAppearanceTransition();
  shell::registerMediaQueryMaker(1, {});
  fs::remove_all(folder);
  return 0;
}
