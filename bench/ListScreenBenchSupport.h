// What the list-screen benchmarks share: a temporary home holding a generated imported library
// that the screens read as their library source, the event pump a frame runs, opening a list
// screen in its container as the library tab does and timing its first rows, and Qt's own list
// view (QListView with uniform rows) as the peer. Used by the song, browse, category and
// streaming list benchmarks.
#pragma once

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "LibraryFixture.h"
#include "shell/vocabulary/ViewType.h"

class BaseMediaQueryFilter;
class DatabaseManager;
namespace shell {
class ListContainerViewController;
class OvTableViewController;
class TabContentsNavigationController;
}  // namespace shell

namespace listbench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);
double median(std::vector<double> values);
// Runs the main queue's due tasks and Qt's posted events until nothing is left to run.
void drain();

// A new ORVALO_HOME under the temporary folder with a generated library in its Documents,
// removed with the object. ORVALO_BENCH_LIBRARY=FILE keeps the generated library in FILE and
// reuses it in later runs (then `generated` is empty). The library is opened once here: its
// migrations run as the program starts, long before a list opens.
class BenchLibrary {
 public:
  BenchLibrary(const char* name, const libraryfixture::LibraryShape& shape);
  ~BenchLibrary();
  BenchLibrary(const BenchLibrary&) = delete;
  BenchLibrary& operator=(const BenchLibrary&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path documents() const { return home_ / "Documents"; }
  DatabaseManager& database() { return *database_; }
  const std::optional<libraryfixture::GeneratedLibrary>& generated() const { return generated_; }
  // The library screens registered, this library as the imported-files source; needs the
  // QApplication. Undone with the object.
  void registerForScreens();

 private:
  std::filesystem::path home_;
  std::unique_ptr<DatabaseManager> database_;
  std::optional<libraryfixture::GeneratedLibrary> generated_;
  bool registered_ = false;
};

// Qt loads fonts and styles once per program: one throwaway view painted before anything is
// timed, as the window has painted before a list opens.
void warmUpQt();

// A list screen in its container in a tab's stack (375 x 667), as the library tab opens it.
struct OpenedList {
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  shell::ListContainerViewController* container = nullptr;
  shell::OvTableViewController* list = nullptr;
  Clock::time_point asked;  // when the screen was asked for
  double firstPaintMs = 0;  // asked for until its first painted screen
  double firstRowsMs = 0;   // until painted with its first rows (a first page, or all)
  OpenedList() = default;
  OpenedList(OpenedList&&) noexcept;
  OpenedList& operator=(OpenedList&&) noexcept;
  ~OpenedList();
};
// Exits with a message when the type opens no list screen.
OpenedList openList(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter);
// The screen of `type` for library source `deviceType` shown and painted once; its rows are
// left to the caller to wait for (firstRowsMs stays 0). Exits as openList does.
OpenedList showList(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter, int64_t deviceType = 1);
// Pumps until the list has every row.
void waitForAllRows(shell::OvTableViewController& list);

// Qt's own list over the titles, from its creation to its first paint with its rows.
double peerFirstPaint(const QStringList& titles);

// The calling thread's own CPU time (user and system), in ms.
double threadCpuMs();

// When a widget's paints end, as the window's event loop paints it: no grab adds a paint of
// its own. `hasRows` says whether what was just painted held the rows waited for.
class PaintClock : public QObject {
 public:
  PaintClock();
  ~PaintClock() override;
  void watch(QWidget* widget, std::function<bool()> hasRows);
  // Runs Qt's event loop, asleep until an event comes (the main queue's pump wakes it for a
  // task), until the widget was painted with its rows; exits the program after 10 s.
  void waitForPaintWithRows();
  Clock::time_point firstPaint() const { return firstPaint_; }
  Clock::time_point firstPaintWithRows() const { return firstRows_; }
  double cpuAtPaintWithRows() const { return cpuAtRows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_ = nullptr;
  std::function<bool()> hasRows_;
  int depth_ = 0;
  bool painted_ = false, paintedRows_ = false;
  Clock::time_point firstPaint_{}, firstRows_{};
  double cpuAtRows_ = 0;
};

// The peer timed as PaintClock times ours: from its creation until the event loop has painted
// it with its rows.
double peerFirstPaintByEvents(const QStringList& titles);

}  // namespace listbench
