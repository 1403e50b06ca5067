// The artist list and the category lists (genre, composer) over a generated 100,000-song
// imported library, offscreen, in their list container as the library tab opens them, beside
// Qt's own list view (QListView with uniform rows) over the same names. For each list, on
// several new screens in turn (the median printed): the time from asking for the screen to the
// screen painted with its first rows (the query's first page, read on a worker, each row's
// counts included). The peer's first paint with its rows is timed the same way. Goal: first
// rows painted under 100 ms.
//   category_list_bench [--songs N] [--runs N]
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ListScreenBenchSupport.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/list/OvTableViewController.h"

using namespace listbench;

namespace {

struct Timed {
  double firstRowsMs = 0;
  QStringList names;  // the rows' titles, for the peer
};

// One new screen of `type` from asking for it until its first rows are painted.
Timed openAndPaint(ViewType type) {
  Timed timed;
  auto filter = BaseMediaQueryFilter::filter();
  if (type == ViewTypeArtist) filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
  OpenedList opened = openList(type, filter);
  timed.firstRowsMs = opened.firstRowsMs;
  shell::OvTableViewController& list = *opened.list;
  waitForAllRows(list);
  for (int s = 0; s < list.numberOfSections(); ++s)
    for (int r = 0; r < list.numberOfRows(s); ++r) {
      const auto cell = list.cellData({s, r}).value<screens::TitleInfoCellData>();
      if (cell.item) timed.names << cell.title;
      if (timed.names.size() >= 20000) break;
    }
  return timed;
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
  BenchLibrary library("category-list-bench", shape);
  const libraryfixture::GeneratedLibrary generated = library.generated().value_or(libraryfixture::GeneratedLibrary{});
  std::printf("library: %lld songs, %lld album artists, %lld genres, %lld composers\n",
              static_cast<long long>(generated.songs), static_cast<long long>(generated.albumArtists),
              static_cast<long long>(generated.genres), static_cast<long long>(generated.composers));

  QApplication app(argc, argv);
  library.registerForScreens();
  warmUpQt();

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
  return 0;
}
