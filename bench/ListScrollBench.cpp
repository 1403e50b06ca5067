// The base list screen over a generated 100,000-song imported library, offscreen: the time from
// creating the song list to its first painted screen (the query still loading on a worker), to
// the screen painted with its first rows (the query's first page) and with all its rows, and every
// frame of scrolling it from top to bottom a
// screenful at a time (median, 99th percentile, worst, frames over 16 ms, and the main thread's own
// CPU time of the worst frame and of the frame that used the most, which tells a frame that
// waited for the processor or another thread from one that worked), beside Qt's own list
// view over the same titles (QListView with uniform rows) scrolled the same way, and both moved
// 8 pixels a frame for 3,000 frames as a wheel or a finger moves them (most rows painted again
// from the frame before). Before each frame the main queue's due tasks run, as the app's event loop
// runs them between frames, so the artwork and metadata loads the rows asked for land while the
// list scrolls and their cost falls in the frame they delay. Then the
// spectrum visualiser's CPU time at 60 frames per second while fed a spectrum every 150 ms, as a
// share of one core. Goals: first paint under 100 ms, no frame over 16 ms, the visualiser under
// 2 %. The list is the song list (as above) or the library's own album list screen; the time to
// its first rows is measured on 5 new screens in turn, each printed, with their median.
//   list_scroll_bench [--songs N] [--list songs|albums]
#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/library/OvAlbumListViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/TableView.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The calling thread's own CPU time (user and system).
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void drain() {
  for (int i = 0; i < 100; ++i) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents();
    if (ran == 0) break;
  }
}

// The imported library's song list as a list screen shows it: every song, in title sections.
class SongList : public shell::OvTableViewController {
 public:
  explicit SongList(DatabaseManager& db) : db_(db) { setDeviceType(1); }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return std::make_unique<DocumentMediaQuery>(db_); }
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override {
    return [](BaseMediaQuery& query) { query.loadSongsWithFilter({}); };
  }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  bool isShowSectionHeader() const override { return true; }
  bool isShowSectionIndexTitles() const override { return true; }
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("SongCell"); }
  void viewDidLoad() override {
    tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(&loader_));
    // As the library screens do: a landed load repaints the rows.
    connect(&loader_, &mediacell::MediaCellLoader::changed, this,
            [this] { tableView()->view()->viewport()->update(); });
    loader_.watchViewport(tableView()->view()->viewport());
    OvTableViewController::viewDidLoad();
  }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) override {
    mediacell::SongCellData data;
    data.item = mediaItem;
    data.indexTitlesHidden = false;
    cell = QVariant::fromValue(data);
  }

 private:
  DatabaseManager& db_;
  mediacell::MediaCellLoader loader_;
};

struct Frames {
  double worst = 0, median = 0, p99 = 0;
  size_t count = 0, worstAt = 0;  // the worst frame's number
  size_t over16 = 0;              // frames over 16 ms
  double worstCpu = 0;            // the main thread's CPU time in the worst frame
  double mostCpu = 0;             // the most CPU time the main thread used in one frame
};

// Scrolls a view from the top by `step` pixels a frame (a page when 0) until the end or
// `maxFrames`: each frame runs what is due on the main queue and the posted events, then moves
// and paints at once.
Frames scroll(QAbstractScrollArea* view, int step = 0, size_t maxFrames = SIZE_MAX) {
  QScrollBar* bar = view->verticalScrollBar();
  std::vector<double> times, cpu;
  if (step <= 0) step = std::max(1, view->viewport()->height());
  for (int value = 0; times.size() < maxFrames; value += step) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents();
    bar->setValue(std::min(value, bar->maximum()));
    view->viewport()->repaint();
    times.push_back(msSince(start));
    cpu.push_back(threadCpuMs() - cpuStart);
    if (value >= bar->maximum()) break;
  }
  Frames frames;
  frames.count = times.size();
  const auto worst = std::max_element(times.begin(), times.end());
  frames.worst = *worst;
  frames.worstAt = size_t(worst - times.begin());
  frames.worstCpu = cpu[frames.worstAt];
  frames.mostCpu = *std::max_element(cpu.begin(), cpu.end());
  frames.over16 = size_t(std::count_if(times.begin(), times.end(), [](double ms) { return ms > 16; }));
  std::sort(times.begin(), times.end());
  frames.median = times[times.size() / 2];
  frames.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  return frames;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  std::string which = "songs";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--list") which = argv[i + 1];
  }
  const bool albums = which == "albums";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char pattern[] = "/tmp/orvalo-list-scroll-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  ::setenv("ORVALO_HOME", folder.c_str(), 1);
  const fs::path documents = folder / "Documents";
  fs::create_directories(documents);
  DatabaseManager db(documents, DatabaseManager::templatePath());
  const auto generated = libraryfixture::generateLibrary(db.userDBPath(), shape);
  std::printf("library: %lld songs\n", static_cast<long long>(generated.songs));

  QApplication app(argc, argv);

  if (albums) {
    shell::registerMediaQueryMaker(1, [&db] { return std::make_unique<DocumentMediaQuery>(db); });
  }
  const auto makeList = [&]() -> shell::OvTableViewController* {
    if (!albums) return new SongList(db);
    auto* list = new screens::OvAlbumListViewController;
    list->setDeviceType(1);
    return list;
  };

  // Ours: create, show, first painted screen, first rows, all rows; on 5 new screens in turn.
  QWidget window;
  window.resize(375, 667);
  window.show();
  // The app makes its play controller at start-up, long before a list opens; the mini player
  // asks for it as the list appears.
  shell::listPlayManager();
  shell::OvTableViewController* list = nullptr;
  std::vector<double> firstPaints, firstRowsAt, allRowsAt, worstLoadingFrames;
  double firstPaintMs = 0;
  for (int run = 0; run < 5; ++run) {
    if (list) {
      delete list;
      drain();
    }
    const auto start = Clock::now();
    list = makeList();
    list->setParent(&window);
    list->resize(window.size());
    list->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    drain();
    QImage first = list->grab().toImage();
    firstPaintMs = msSince(start);
    // The first page: the rows in sight, painted as soon as the worker's first page is in.
    while (list->isLoadingDataSource() && !list->isShowingFirstPage()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      drain();
    }
    QImage firstRows = list->grab().toImage();
    const double firstRowsMs = msSince(start);
    const uint64_t firstPageRows = list->query() ? list->query()->mediaItemCount() : 0;
    // The rows: as soon as the worker's whole query is in and the table reloaded, painted. Each
    // turn of the loop is a frame of the event loop; the worst is the longest the window froze
    // while the rest of the list came in.
    double worstLoadingFrame = 0;
    while (list->isLoadingDataSource()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto frame = Clock::now();
      drain();
      worstLoadingFrame = std::max(worstLoadingFrame, msSince(frame));
    }
    const double loadedMs = msSince(start);
    QImage withRows = list->grab().toImage();
    const double rowsPaintMs = msSince(start);
    std::printf("%s screen %d: first paint %.1f ms, first rows painted at %.1f ms (%llu rows), painted with all its"
                " rows at %.1f ms (%llu rows, %d sections; query in at %.1f ms; worst frame meanwhile %.1f ms)\n",
                which.c_str(), run + 1, firstPaintMs, firstRowsMs, static_cast<unsigned long long>(firstPageRows),
                rowsPaintMs, static_cast<unsigned long long>(list->query() ? list->query()->mediaItemCount() : 0),
                list->numberOfSections(), loadedMs, worstLoadingFrame);
    worstLoadingFrames.push_back(worstLoadingFrame);
    firstPaints.push_back(firstPaintMs);
    firstRowsAt.push_back(firstRowsMs);
    allRowsAt.push_back(rowsPaintMs);
  }
  std::printf("%s screen, median of 5: first paint %.1f ms, first rows %.1f ms, all rows %.1f ms, worst frame while"
              " the rest came %.1f ms\n",
              which.c_str(), median(firstPaints), median(firstRowsAt), median(allRowsAt), median(worstLoadingFrames));
  firstPaintMs = median(firstPaints);

  const Frames ours = scroll(list->tableView()->view());
  const Frames oursSmooth = scroll(list->tableView()->view(), 8, 3000);

  // Peer: Qt's own list over the same titles.
  auto* query = list->query();
  QStringList titles;
  titles.reserve(qsizetype(query->mediaItemCount()));
  for (uint64_t i = 0; i < query->mediaItemCount(); ++i)
    titles << QString::fromStdString(albums ? query->mediaItemAtIndex(i)->albumTitle().value_or("")
                                            : query->mediaItemAtIndex(i)->title().value_or(""));
  // Its first painted rows on 5 new views in turn (the titles already in memory), the median.
  std::vector<double> peerFirsts;
  for (int run = 0; run < 5; ++run) {
    const auto peerStart = Clock::now();
    QStringListModel trialModel(titles);
    QListView trial(&window);
    trial.setUniformItemSizes(true);
    trial.setModel(&trialModel);
    trial.resize(window.size());
    trial.show();
    QImage painted = trial.grab().toImage();
    peerFirsts.push_back(msSince(peerStart));
  }
  const double peerFirstMs = median(peerFirsts);
  QStringListModel model(titles);
  QListView peer(&window);
  peer.setUniformItemSizes(true);
  peer.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  peer.setModel(&model);
  peer.resize(window.size());
  peer.show();
  const Frames theirs = scroll(&peer);
  const Frames theirsSmooth = scroll(&peer, 8, 3000);
  // "cpu": the main thread's CPU time in the worst frame / the most it used in any frame.
  std::printf("%-24s %7s %10s %8s %9s %8s %8s %13s\n", "scrolling end to end", "frames", "median ms", "p99 ms",
              "worst ms", ">16 ms", "first ms", "cpu worst/max");
  std::printf("%-24s %7zu %10.2f %8.2f %9.2f %8zu %8.1f %6.1f/%-6.1f\n", "OvTableViewController", ours.count,
              ours.median, ours.p99, ours.worst, ours.over16, firstPaintMs, ours.worstCpu, ours.mostCpu);
  std::printf("%-24s %7zu %10.2f %8.2f %9.2f %8zu %8.1f %6.1f/%-6.1f\n", "QListView (peer)", theirs.count,
              theirs.median, theirs.p99, theirs.worst, theirs.over16, peerFirstMs, theirs.worstCpu, theirs.mostCpu);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f, worst %.2f (worst frames: ours #%zu, peer #%zu)\n",
              ours.median / theirs.median, ours.p99 / theirs.p99, ours.worst / theirs.worst, ours.worstAt,
              theirs.worstAt);
  std::printf("%-24s %7s %10s %8s %9s %8s %8s %13s\n", "scrolling 8 px a frame", "frames", "median ms", "p99 ms",
              "worst ms", ">16 ms", "", "cpu worst/max");
  std::printf("%-24s %7zu %10.2f %8.2f %9.2f %8zu %8s %6.1f/%-6.1f\n", "OvTableViewController", oursSmooth.count,
              oursSmooth.median, oursSmooth.p99, oursSmooth.worst, oursSmooth.over16, "", oursSmooth.worstCpu,
              oursSmooth.mostCpu);
  std::printf("%-24s %7zu %10.2f %8.2f %9.2f %8zu %8s %6.1f/%-6.1f\n", "QListView (peer)", theirsSmooth.count,
              theirsSmooth.median, theirsSmooth.p99, theirsSmooth.worst, theirsSmooth.over16, "", theirsSmooth.worstCpu,
              theirsSmooth.mostCpu);
  std::printf("ratio (ours / peer): median %.2f, p99 %.2f\n", oursSmooth.median / theirsSmooth.median,
              oursSmooth.p99 / theirsSmooth.p99);

  // The visualiser at 60 frames per second for 10 s of its own clock, fed every 150 ms.
  meters::VisualizerView visualizer(false);
  double clock = 0;
  visualizer.setClock([&] { return clock; });
  visualizer.resize(375, 160);
  visualizer.show();
  std::vector<float> spectrum(1025);
  // Painted into an image each frame, so every frame is really drawn offscreen.
  QImage canvas(375, 160, QImage::Format_ARGB32_Premultiplied);
  const double cpuStart = cpuSeconds();
  const int frames = 600;
  for (int f = 0; f < frames; ++f) {
    clock = f / 60.0;
    if (f % 9 == 0) {
      for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = float(-40 - 50 * std::abs(std::sin(double(k) * 0.01 + f * 0.1)));
      visualizer.model().updateVisualizer(spectrum, 44100, spectrum, 44100);
    }
    visualizer.model().advance(1.0 / 60);
    visualizer.render(&canvas);
  }
  const double cpu = cpuSeconds() - cpuStart;
  std::printf("visualizer: %d frames at 60 fps, %.1f ms CPU for %.1f s: %.2f %% of one core\n", frames, cpu * 1000,
              frames / 60.0, 100 * cpu / (frames / 60.0));

  // The rate meter and the playing mark at 60 frames per second for 10 s.
  meters::RateMeterView rateMeter(false);
  rateMeter.resize(375, 160);
  rateMeter.show();
  rateMeter.model().setDSDType(2);
  rateMeter.model().updateVisualizer(2822400, 2822400);
  meters::SongWaveformView mark;
  mark.resize(24, 16);
  mark.show();
  double markClock = 0;
  mark.setClock([&] { return markClock; });
  const double meterStart = cpuSeconds();
  for (int f = 0; f < frames; ++f) {
    markClock = f / 60.0;
    if (f % 9 == 0) mark.analizeDataUpdateNotification();
    mark.fire();
    rateMeter.render(&canvas);
    mark.render(&canvas);
  }
  const double meterCpu = cpuSeconds() - meterStart;
  std::printf("rate meter and playing mark: %d frames at 60 fps, %.1f ms CPU for %.1f s: %.2f %% of one core\n", frames,
              meterCpu * 1000, frames / 60.0, 100 * meterCpu / (frames / 60.0));
  fs::remove_all(folder);
  return 0;
}
