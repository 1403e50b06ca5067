// for-you-window: the second streaming service's For You screen in the real window against its
// fake on loopback, the user's token stored as a sign-in leaves it. Home's service button opens
// the service's categories, For You is clicked; a row of tiles is dragged sideways with the real
// pointer and let go: it settles with a tile on the row's middle in the wide landscape window
// (1280 px) and with a tile at its left side in the phone layout (440 px), where a window of
// the phone's shape settles (its width / 4.6875 left of the middle), opening nothing.
//   for-you-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QColor>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "screens/home/HomeCards.h"
#include "shell/FormFactor.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/ForYouTileRow.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/kit/Anim.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"

namespace {

using streamingui::OvAppleMusicForYouViewController;
using windowcheck::waitFor;

constexpr const char* kWho = "for-you-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// How far the nearest tile's centre is from the point a row settles a tile on.
double offAnchor(const QListView& row, double anchor) {
  double nearest = 1e9;
  for (int i = 0; i < row.model()->rowCount(); ++i) {
    const double d = QRectF(row.visualRect(row.model()->index(i, 0))).center().x() - anchor;
    if (std::abs(d) < std::abs(nearest)) nearest = d;
  }
  return nearest;
}

// The first row dragged `distance` px to the left at the window's `width`, let go, settled.
std::string dragRow(windowcheck::Hands& hands, MainWindow& window, OvAppleMusicForYouViewController& screen, int width,
                    int distance, const QString& out, const std::string& name) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  QListView* row = nullptr;
  if (!waitFor([&] {
        row = screen.sectionView(0);
        return row && row->isVisible() && row->model()->rowCount() > 3 && row->horizontalScrollBar()->maximum() > distance;
      }))
    return "the first row has too few tiles to drag at " + std::to_string(width) + " px";
  windowcheck::settle();
  row->horizontalScrollBar()->setValue(0);
  windowcheck::settle();
  // At rest at its start the row's first tile stands at the section's inset, on the tiles' blue.
  const QRect first = row->visualRect(row->model()->index(0, 0));
  if (first.left() != streamingui::ForYouTileRow::kLeftInset)
    return "at " + std::to_string(width) + " px the first tile starts at " + std::to_string(first.left()) + " px, not at the inset";
  const QImage seen = row->viewport()->grab().toImage();
  const double scale = double(seen.width()) / std::max(1, row->viewport()->width());
  if (seen.pixelColor(int((first.left() + 1) * scale), int((first.bottom() - 2) * scale)) != QColor(0, 122, 255))
    return "at " + std::to_string(width) + " px the tile does not stand on the blue ground";
  const bool landscape = window.width() > window.height();
  const int partHeight = streamingui::forYouRowHeight(shell::isPad(), landscape);
  if (row->height() < partHeight || (row->height() != partHeight && row->height() != row->gridSize().height()))
    return "at " + std::to_string(width) + " px the row is " + std::to_string(row->height()) + " px high, not " +
           std::to_string(partHeight);
  windowcheck::screenshot(out, (name + "-before").c_str());
  const bool wideLandscape = shell::isPad() && window.width() > window.height();
  const double middle = row->width() / 2.0 - row->viewport()->x();
  const double anchor = wideLandscape ? middle : middle - window.width() / 4.6875;
  const size_t screensBefore = screen.navStack() ? screen.navStack()->screens().size() : 0;

  // Pressed on a tile right of the middle, inside the row.
  const QPoint start = row->viewport()->mapToGlobal(QPoint(row->viewport()->width() * 3 / 4, row->viewport()->height() / 3));
  hands.moveTo(start);
  hands.button(true);
  for (int moved = 8; moved <= distance; moved += 8) {
    hands.moveTo(start - QPoint(moved, 0));
    windowcheck::settle();
  }
  hands.moveTo(start - QPoint(distance, 0));
  // The X server hands the last motion over when it likes on a busy machine: wait for it.
  waitFor([&] { return std::abs(row->horizontalScrollBar()->value() - distance) <= 8; });
  const int dragged = row->horizontalScrollBar()->value();
  if (std::abs(dragged - distance) > 8)
    return "the row did not follow the pointer: " + std::to_string(dragged) + " for a drag of " + std::to_string(distance);
  const double before = offAnchor(*row, anchor);
  hands.button(false);
  if (!waitFor([&] { return ui::Anim::runningCount() == 0 && std::abs(offAnchor(*row, anchor)) <= 1; },
               std::chrono::seconds(10)))
    return "let go at " + std::to_string(width) + " px, the row stays " + std::to_string(offAnchor(*row, anchor)) +
           " px off a tile (" + std::to_string(before) + " when let go)";
  windowcheck::settle();
  if (screen.navStack() && screen.navStack()->screens().size() != screensBefore) return "the drag opened a tile";
  std::fprintf(stderr, "%s: %d px: dragged to %d, settled at %d (a tile was %.1f px off its place)\n", kWho, width, dragged,
               row->horizontalScrollBar()->value(), before);
  windowcheck::screenshot(out, (name + "-settled").c_str());
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  // Rows longer than the widest window, so that each can be dragged.
  FakeAppleMusic::Options options;
  options.forYouItems = 12;
  FakeAppleMusic apple(options);
  windowcheck::useFakeAppleMusic(apple.apiBase(), apple.serverUrl());

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  streamingui::registerStreamingScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  // Signed in: the window cannot sign into this service yet; the token is stored as a sign-in does.
  AppleMusicTokens().setUserToken(apple.userToken());
  AppleMusicTokens().setStorefront("jp");
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");

  if (std::string wrong = windowcheck::openServiceCategory(hands, *window, 6, FeatureTypeForYou); !wrong.empty())
    return fail(wrong);
  OvAppleMusicForYouViewController* screen = nullptr;
  if (!waitFor([&] {
        screen = windowcheck::visible<OvAppleMusicForYouViewController>(*window);
        return screen && screen->forYouCategoryArray().size() >= 2 && screen->sectionView(0) &&
               screen->sectionView(0)->isVisible();
      })) {
    windowcheck::screenshot(out, "for-you-failed");
    return fail("For You shows no rows of tiles");
  }
  if (!qobject_cast<streamingui::ForYouTileRow*>(screen->sectionView(0))) return fail("the row is not a tile row");

  for (const auto& [width, name] : {std::pair{1280, "for-you-1-1280"}, std::pair{440, "for-you-2-440"}})
    if (auto wrong = dragRow(hands, *window, *screen, width, 150, out, name); !wrong.empty()) {
      windowcheck::screenshot(out, "for-you-failed");
      return fail(wrong);
    }
  OvAppleMusicForYouViewController::clearContentOffsets();
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
