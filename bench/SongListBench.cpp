// The song list or the album list screen over a generated 100,000-song imported library,
// offscreen, in its list container pushed onto the library tab's stack as a category of the
// library opens it (or as the tab's first screen, --open tab), beside Qt's own list view
// (QListView with uniform rows) over the same titles. Set up as the program is: its look (the
// style sheet) and the pump that runs the main queue inside Qt's loop. On several new screens
// in turn (the median printed): the time from asking for the screen until the event loop has
// painted it first, painted it with its first rows (the query's first page, read on a worker)
// and with all its rows, and the worst frame of the event loop while the rest of the list
// arrived (each frame runs the main queue's due tasks and posted events and repaints the list).
// The loop sleeps until an event comes, as the program's does; each paint is timed as it ends,
// and no grab paints anything twice. The peer is timed the same way on a new view after each
// of ours: from its creation until the loop has painted it. Then every frame of scrolling the last
// screen from top to bottom a screenful at a time and 8 pixels a frame for 3,000 frames
// (median, 99th percentile, worst, frames over 16 ms), the peer scrolled alike. Qt paints one
// throwaway view before anything is timed, as the window has painted before a list opens.
// Goals: first rows painted under 50 ms, no frame over 16 ms.
//   song_list_bench [--list songs|albums] [--open push|tab] [--songs N] [--runs N] [--no-scroll]
// ORVALO_BENCH_LIBRARY=FILE keeps the generated library in FILE and reuses it in later runs.
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ListScreenBenchSupport.h"
#include "library/db/DatabaseManager.h"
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
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MainQueuePump.h"
#include "ui/table/TableView.h"

namespace fs = std::filesystem;
using namespace listbench;

namespace {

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

// The library database: generated into `path`, or copied from ORVALO_BENCH_LIBRARY when that
// file exists (and saved there after a generation).
struct Run {
  double firstPaint = 0, firstRows = 0, allRows = 0, worstFrame = 0;
  double firstRowsCpu = 0;  // the main thread's CPU time until the first rows were painted
  uint64_t pageRows = 0, rows = 0;
  size_t frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  std::string which = "songs";
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--list") which = argv[i + 1];
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const bool albums = which == "albums";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchLibrary library("song-list-bench", shape);
  if (library.generated())
    std::printf("library: %lld songs\n", static_cast<long long>(library.generated()->songs));
  else
    std::printf("library: reused %s\n", std::getenv("ORVALO_BENCH_LIBRARY"));

  QApplication app(argc, argv);
  // As the program starts: its look, and the main queue's tasks run inside Qt's loop.
  ui::Appearance::apply(app, "en");
  ui::MainQueuePump pump;
  library.registerForScreens();
  warmUpQt();

  // --no-scroll: only the opening and loading figures.
  bool scrolling = true;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--no-scroll") scrolling = false;
  const int64_t viewType = albums ? ViewTypeAlbumList : ViewTypeMusicList;
  // --open push (the default): each list pushed onto the library tab's stack, shown and painted
  // before anything is timed, as a category of the library opens it. --open tab: each list the
  // first screen of a new tab stack, as the tab opens it the first time.
  bool pushed = true;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--open") pushed = std::string(argv[i + 1]) != "tab";
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  if (pushed) {
    auto* top = new shell::ListContainerViewController(ListViewDefine::viewTypeFromTabType(TabTypeLibrary));
    top->setFilter(BaseMediaQueryFilter::filter());
    top->setDeviceType(1);
    stack = std::make_unique<shell::TabContentsNavigationController>(top);
    stack->resize(375, 667);
    stack->show();
    top->beginAppearanceTransition(true, false);
    top->endAppearanceTransition();
    drain();
    QImage painted = stack->grab().toImage();
  }
  shell::OvTableViewController* list = nullptr;
  std::vector<Run> results;
  // The peer over the same titles, taken from the first screen's whole list. Each of our
  // screens is followed by a new peer, so a slower stretch of the machine meets both alike.
  QStringList titles;
  std::vector<double> peerFirsts;
  for (int run = 0; run < runs; ++run) {
    if (pushed && run > 0) {
      stack->pop(false);
      drain();
    } else if (!pushed && stack) {
      stack.reset();
      drain();
    }
    Run r;
    // The screen as the window shows it: painted by the event loop, which sleeps until the
    // worker's first page wakes it (the main queue's pump), each paint timed as it ends.
    PaintClock paints;
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    auto* container = new shell::ListContainerViewController(viewType);
    container->setFilter(BaseMediaQueryFilter::filter());
    container->setDeviceType(1);
    list = qobject_cast<shell::OvTableViewController*>(container->contentVC());
    if (!list) {
      std::fprintf(stderr, "no list screen\n");
      return 1;
    }
    if (pushed) {
      // The stack is on screen: the push shows the list and calls its appearance.
      stack->push(container, false);
    } else {
      stack = std::make_unique<shell::TabContentsNavigationController>(container);
      stack->resize(375, 667);
      stack->show();
      container->beginAppearanceTransition(true, false);
      container->endAppearanceTransition();
    }
    // Nothing is painted before the loop runs.
    paints.watch(list->tableView()->view()->viewport(),
                 [list] { return !list->isLoadingDataSource() || list->isShowingFirstPage(); });
    paints.waitForPaintWithRows();
    r.firstPaint = std::chrono::duration<double, std::milli>(paints.firstPaint() - start).count();
    r.firstRows = std::chrono::duration<double, std::milli>(paints.firstPaintWithRows() - start).count();
    r.firstRowsCpu = paints.cpuAtPaintWithRows() - cpuStart;
    r.pageRows = list->query() ? list->query()->mediaItemCount() : 0;
    // Each turn is a frame of the event loop while the rest arrives, one run of the main queue
    // as the app's pump runs it; the worst is the longest the window froze meanwhile.
    while (list->isLoadingDataSource()) {
      if (!list->isAppendingRows()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto frame = Clock::now();
      platform::RunLoop::main().performDueTasks();
      QCoreApplication::processEvents();
      list->tableView()->view()->viewport()->repaint();
      r.worstFrame = std::max(r.worstFrame, msSince(frame));
      ++r.frames;
    }
    list->tableView()->view()->viewport()->repaint();
    r.allRows = msSince(start);
    r.rows = list->query() ? list->query()->mediaItemCount() : 0;
    std::printf("%s screen %d: first paint %.1f ms, first rows %.1f ms (%llu rows, main thread CPU %.1f ms), all rows %.1f ms (%llu rows, %d"
                " sections), worst frame while the rest arrived %.1f ms (%zu frames)\n",
                which.c_str(), run + 1, r.firstPaint, r.firstRows, static_cast<unsigned long long>(r.pageRows), r.firstRowsCpu,
                r.allRows, static_cast<unsigned long long>(r.rows), list->numberOfSections(), r.worstFrame, r.frames);
    results.push_back(r);
    if (titles.isEmpty()) {
      auto* query = list->query();
      titles.reserve(qsizetype(query->mediaItemCount()));
      for (uint64_t i = 0; i < query->mediaItemCount(); ++i)
        titles << QString::fromStdString(albums ? query->mediaItemAtIndex(i)->albumTitle().value_or("")
                                                : query->mediaItemAtIndex(i)->title().value_or(""));
    }
    // The peer's loop runs none of our window's events: what our screen left queued runs
    // first, and the window is hidden meanwhile (its timers paint nothing).
    drain();
    stack->hide();
    peerFirsts.push_back(peerFirstPaintByEvents(titles));
    stack->show();
    drain();
  }
  const auto medianOf = [&](double Run::*field) {
    std::vector<double> values;
    for (const Run& r : results) values.push_back(r.*field);
    return median(values);
  };

  std::printf("%s screen, median of %d: first paint %.1f ms, first rows %.1f ms (main thread CPU %.1f ms), all rows %.1f ms, worst frame while"
              " the rest arrived %.1f ms\n",
              which.c_str(), runs, medianOf(&Run::firstPaint), medianOf(&Run::firstRows), medianOf(&Run::firstRowsCpu),
              medianOf(&Run::allRows),
              medianOf(&Run::worstFrame));
  std::printf("peer QListView, median of %d: first paint with its rows %.1f ms (the titles handed over whole);"
              " first rows ours / peer %.2f\n",
              runs, median(peerFirsts), medianOf(&Run::firstRows) / median(peerFirsts));

  if (!scrolling) {
    stack.reset();
    drain();
    return 0;
  }
  const Frames ours = scroll(list->tableView()->view());
  const Frames oursSmooth = scroll(list->tableView()->view(), 8, 3000);
  QStringListModel model(titles);
  QListView peer;
  peer.setUniformItemSizes(true);
  peer.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  peer.setModel(&model);
  peer.resize(375, 667);
  peer.show();
  const Frames theirs = scroll(&peer);
  const Frames theirsSmooth = scroll(&peer, 8, 3000);
  std::printf("%-28s %7s %10s %8s %9s %8s\n", "scrolling a page a frame", "frames", "median ms", "p99 ms", "worst ms",
              ">16 ms");
  printFrames(albums ? "OvAlbumListViewController" : "OvMusicListViewController", ours);
  printFrames("QListView (peer)", theirs);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f\n", ours.median / theirs.median, ours.p99 / theirs.p99);
  std::printf("%-28s %7s %10s %8s %9s %8s\n", "scrolling 8 px a frame", "frames", "median ms", "p99 ms", "worst ms",
              ">16 ms");
  printFrames(albums ? "OvAlbumListViewController" : "OvMusicListViewController", oursSmooth);
  printFrames("QListView (peer)", theirsSmooth);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f\n", oursSmooth.median / theirsSmooth.median,
              oursSmooth.p99 / theirsSmooth.p99);
  stack.reset();
  drain();
  return 0;
}
