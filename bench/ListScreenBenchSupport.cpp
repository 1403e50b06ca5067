/*
 * Sets up and times list screens for the benchmarks: a temporary home with a song library, a
 * screen opened over it, and the moments it first paints and first shows rows. A BenchLibrary
 * comes first, since its constructor sets ORVALO_HOME and its registration gives screens their
 * queries. showList and openList then build a screen, and everything that waits on one keeps
 * pumping the main queue through drain. Grabs time a paint forced at once, while PaintClock times
 * paints the event loop delivers itself.
 */
#include "ListScreenBenchSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "library/db/DatabaseManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/RunLoop.h"
#include "screens/library/LibraryScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"

namespace fs = std::filesystem;

namespace listbench {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// With an even count this is the upper of the two middle values: of four sorted values, the third.
// No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Tasks run before Qt's events in each round, and a round without tasks still handles events
// before stopping. The cap of 100 rounds keeps work that queues itself again from holding the
// caller forever.
void drain() {
  for (int i = 0; i < 100; ++i) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents();
    if (ran == 0) break;
  }
}

BenchLibrary::BenchLibrary(const char* name, const libraryfixture::LibraryShape& shape) {
  std::string pattern = (fs::temp_directory_path() / (std::string("orvalo-") + name + "-XXXXXX")).string();
  home_ = ::mkdtemp(pattern.data());
  ::setenv("ORVALO_HOME", home_.c_str(), 1);
  fs::create_directories(documents());
  fs::path path;
  {
    // Opened only to learn where the database file lies; the scope closes it before that file is
    // replaced or filled below.
    DatabaseManager probe(documents(), DatabaseManager::templatePath());
    path = probe.userDBPath();
  }
  const char* kept = std::getenv("ORVALO_BENCH_LIBRARY");
  // An existing kept file is used as it is, so `shape` has no effect then. If the named file
  // doesn't exist yet, a library is generated and copied there.
  if (kept && fs::exists(kept)) {
    fs::copy_file(kept, path, fs::copy_options::overwrite_existing);
  } else {
    generated_ = libraryfixture::generateLibrary(path, shape);
    if (kept) fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
  }
  database_ = std::make_unique<DatabaseManager>(documents(), DatabaseManager::templatePath());
  SongItemDataManager(*database_).getSelectSongcount();
}

// The maker goes first because it holds a raw pointer to the database, which must close before its
// folder is deleted. The error code keeps a failed removal from throwing out of a destructor.
BenchLibrary::~BenchLibrary() {
  if (registered_) shell::registerMediaQueryMaker(1, {});
  database_.reset();
  std::error_code error;
  fs::remove_all(home_, error);
}

void BenchLibrary::registerForScreens() {
  screens::registerLibraryScreens();
  // The program opens its shared library as it starts (the lists' edit actions use it); here
  // that check of the file would land in the first screen's figures.
  DatabaseManager::sharedManager();
  DatabaseManager* db = database_.get();
  shell::registerMediaQueryMaker(1, [db] { return std::make_unique<DocumentMediaQuery>(*db); });
  shell::listPlayManager();
  registered_ = true;
}

void warmUpQt() {
  QStringListModel model(QStringList{QStringLiteral("Warm-up")});
  QListView view;
  view.setModel(&model);
  view.resize(375, 667);
  view.show();
  QImage painted = view.grab().toImage();
}

// A moved-from list no longer holds the screen: its destructor must leave the screen alone.
OpenedList::OpenedList(OpenedList&& other) noexcept
    : stack(std::move(other.stack)),
      container(std::exchange(other.container, nullptr)),
      list(std::exchange(other.list, nullptr)),
      asked(other.asked),
      firstPaintMs(other.firstPaintMs),
      firstRowsMs(other.firstRowsMs) {}

// The old screen moves into `closing`, whose destructor takes it down on return, after the new one
// is in place. Without the self-check, that move would empty the object being assigned from.
OpenedList& OpenedList::operator=(OpenedList&& other) noexcept {
  if (this == &other) return *this;
  OpenedList closing(std::move(*this));
  stack = std::move(other.stack);
  container = std::exchange(other.container, nullptr);
  list = std::exchange(other.list, nullptr);
  asked = other.asked;
  firstPaintMs = other.firstPaintMs;
  firstRowsMs = other.firstRowsMs;
  return *this;
}

// The container hears that it disappears while the stack still exists. The final drain runs what
// closing queued, so it doesn't fall into the next screen's times.
OpenedList::~OpenedList() {
  if (!container) return;
  container->beginAppearanceTransition(false, false);
  container->endAppearanceTransition();
  stack.reset();
  drain();
}

OpenedList showList(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter, int64_t deviceType) {
  OpenedList opened;
  // Taken before the container is built, so construction, layout and the first drain all count in
  // firstPaintMs.
  opened.asked = Clock::now();
  opened.container = new shell::ListContainerViewController(type);
  opened.container->setFilter(std::move(filter));
  opened.container->setDeviceType(deviceType);
  opened.stack = std::make_unique<shell::TabContentsNavigationController>(opened.container);
  opened.stack->resize(375, 667);
  opened.stack->show();
  opened.container->beginAppearanceTransition(true, false);
  opened.container->endAppearanceTransition();
  drain();
  opened.list = qobject_cast<shell::OvTableViewController*>(opened.container->contentVC());
  if (!opened.list) {
    std::fprintf(stderr, "no list screen for type %d\n", int(type));
    std::exit(1);
  }
  // grab() renders synchronously, so the time read next includes the whole paint; the image itself
  // isn't used.
  QImage first = opened.list->grab().toImage();
  opened.firstPaintMs = msSince(opened.asked);
  return opened;
}

OpenedList openList(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter) {
  OpenedList opened = showList(type, std::move(filter));
  // Ends on a first page, or on the end of loading for a list that never shows one. Draining lets
  // finished work reach the list, and the short sleep limits how late that is noticed.
  while (opened.list->isLoadingDataSource() && !opened.list->isShowingFirstPage()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    drain();
  }
  QImage withRows = opened.list->grab().toImage();
  opened.firstRowsMs = msSince(opened.asked);
  return opened;
}

void waitForAllRows(shell::OvTableViewController& list) {
  while (list.isLoadingDataSource()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
  }
}

double peerFirstPaint(const QStringList& titles) {
  const auto start = Clock::now();
  QStringListModel model(titles);
  QListView peer;
  // Spares the view measuring each title, which would make its cost grow with the list.
  peer.setUniformItemSizes(true);
  peer.setModel(&model);
  peer.resize(375, 667);
  peer.show();
  QImage painted = peer.grab().toImage();
  return msSince(start);
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Installed on the application, so the QApplication must exist already and the filter sees events
// for other widgets too.
PaintClock::PaintClock() { qApp->installEventFilter(this); }

PaintClock::~PaintClock() { qApp->removeEventFilter(this); }

// Times already recorded aren't cleared here, so one PaintClock serves one measurement.
void PaintClock::watch(QWidget* widget, std::function<bool()> hasRows) {
  widget_ = widget;
  hasRows_ = std::move(hasRows);
}

// A paint event's end is the filter's next event after it on the same widget, or the loop's
// return: the filter sees the event only before it is handled, so the paint is handled here.
bool PaintClock::eventFilter(QObject* watched, QEvent* event) {
  // Sending the event below passes through this filter again; the depth check lets that second
  // pass reach the widget instead of recursing.
  if (watched != widget_ || event->type() != QEvent::Paint || depth_ > 0) return false;
  ++depth_;
  // Asked before painting, so rows that arrive during the paint aren't credited to it.
  const bool rows = hasRows_ && hasRows_();
  QCoreApplication::sendEvent(watched, event);
  --depth_;
  const auto now = Clock::now();
  if (!painted_) {
    painted_ = true;
    firstPaint_ = now;
  }
  if (rows && !paintedRows_) {
    paintedRows_ = true;
    firstRows_ = now;
    cpuAtRows_ = threadCpuMs();
  }
  // The widget has already handled the paint, so true stops Qt from delivering it twice.
  return true;
}

void PaintClock::waitForPaintWithRows() {
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (!paintedRows_) {
    if (Clock::now() > limit) {
      std::fprintf(stderr, "no paint with rows within 10 s\n");
      std::exit(1);
    }
    // Sleeps until something happens; eventFilter sets paintedRows_ from inside this call.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

double peerFirstPaintByEvents(const QStringList& titles) {
  PaintClock paints;
  const auto start = Clock::now();
  QStringListModel model(titles);
  QListView peer;
  peer.setUniformItemSizes(true);
  peer.setModel(&model);
  // The viewport, not the view, receives the paint that draws rows. The model is already set, so
  // its first paint counts as one with rows.
  paints.watch(peer.viewport(), [] { return true; });
  peer.resize(375, 667);
  peer.show();
  paints.waitForPaintWithRows();
  return std::chrono::duration<double, std::milli>(paints.firstPaintWithRows() - start).count();
}

}  // namespace listbench
