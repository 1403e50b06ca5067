// The second service's For You screen against the fake: the storefront's languages chosen for
// the requests, the recently played and recommendation sections with tiles read as the fake
// wrote them, a tile opening its track list, a section's position kept when the screen is
// opened again, a row settling on a tile after a drag, and nothing to show said in words.

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "StreamingFixture.h"
#include "fakes/ManualScheduler.h"
#include "library/loading/SharedManager.h"
#include "platform/UserDefaults.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/ui/ForYouTileRow.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "ui/stores/Strings.h"

namespace {

using streamingscreens::StreamingScreenTest;
using streamingui::OvAppleMusicForYouViewController;

fakehttp::Response jsonAnswer(const std::string& body) {
  fakehttp::Response r;
  r.status = 200;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body;
  return r;
}

TEST(ForYouLanguage, TheUsersLanguageIsAskedForOnlyWhereTheStorefrontOffersIt) {
  struct Case {
    const char* preferred;
    std::vector<std::string> supported;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"ja-JP", {"ja", "en-US"}, "ja"},
      {"ja", {"ja", "en-US"}, "ja"},
      {"en", {"ja", "en-US"}, "en-US"},
      {"fr", {"ja", "en-US"}, std::nullopt},
      {"en", {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OvAppleMusicForYouViewController::requestLanguage(c.preferred, c.supported), c.expected) << c.preferred;
}

// Where a row settles after a drag, on a row of tiles 150 wide from x 27, 12 apart (tile k
// spans 27 + 162k to 177 + 162k). The tile under a point a fixed way into the row is settled on
// with its centre on that point: left of the middle by the window's width / 4.6875 on a phone
// held upright (/ 8.34 on a wide one), by its height / 3.5105 on a landscape phone, and the
// middle itself on a wide landscape window.
TEST(ForYouSnap, TheTileUnderTheAnchorPointSettlesThere) {
  struct Case {
    const char* name;
    bool pad;
    double windowWidth, windowHeight, centreX, proposedX;
    int tiles;
    double expected;
  };
  const Case cases[] = {
      // Anchor 187.5 - 80 = 107.5: the point 307.5 lies in tile 1 (centre 264), moved to 107.5.
      {"phone upright", false, 375, 667, 187.5, 200, 8, 264 - 107.5},
      // The point 180 lies in the gap after tile 0: the search steps right into tile 1.
      {"phone upright, a gap under the point", false, 375, 667, 187.5, 72.5, 8, 264 - 107.5},
      // The middle: the point 750 is in tile 4 (centre 750), which stays there.
      {"wide landscape", true, 1280, 800, 450, 300, 8, 300},
      {"wide landscape, off by 30", true, 1280, 800, 450, 330, 8, 300},
      // Anchor 333.5 - 667 / 3.5105: tile 1 again.
      {"phone landscape", false, 667, 375, 333.5, 100, 8, 264 + 667 / 3.5105 - 333.5},
      // Anchor 400 - 800 / 8.34: the point 404.1 lies in tile 2 (centre 426).
      {"wide upright", true, 800, 1000, 400, 100, 8, 426 + 800 / 8.34 - 400},
      // No tile under any point up to the content's end: the row stays where it would rest.
      {"empty row", false, 375, 667, 187.5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    streamingui::ForYouSnapInput in;
    in.pad = c.pad;
    in.landscape = c.windowWidth > c.windowHeight;
    const auto metrics = streamingui::forYouTileMetrics(c.windowWidth, c.windowHeight, c.pad);
    in.calculatedWidth = metrics.calculatedWidth;
    in.calculatedHeight = metrics.calculatedHeight;
    in.centreX = c.centreX;
    in.proposedX = c.proposedX;
    in.spacing = 12;
    in.contentWidth = 27 + 162.0 * c.tiles + 32;
    in.tileAt = [&c](double x) -> std::optional<QRectF> {
      const int k = int(std::floor((x - 27) / 162));
      if (x < 27 || k >= c.tiles || x >= 177 + 162.0 * k) return std::nullopt;
      return QRectF(27 + 162.0 * k, 0, 150, 194);
    };
    EXPECT_NEAR(streamingui::forYouSnapOffset(in), c.expected, 1e-9);
  }
}

class ForYouScreen : public StreamingScreenTest {
 protected:
  OvAppleMusicForYouViewController* open() {
    shown = show(ViewTypeAppleMusicForYou, 6);
    auto* screen = qobject_cast<OvAppleMusicForYouViewController*>(shown.container->contentVC());
    EXPECT_NE(screen, nullptr);
    return screen;
  }
};

TEST_F(ForYouScreen, SectionsOfTilesOpenTheirTrackListsAndKeepTheirPlace) {
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->forYouCategoryArray().size() == 2; }));
  const QString recent = ui::Strings::ids("FOR_YOU_RECENTLY_PLAYED");
  EXPECT_EQ(screen->forYouCategoryArray(), (std::vector<QString>{recent, QStringLiteral("Made for You")}));
  ASSERT_EQ(screen->entriesOf(recent).size(), 5u);
  EXPECT_EQ(screen->entriesOf(recent).front().playListName, "Recent 0");
  EXPECT_EQ(screen->entriesOf(recent).front().type, "albums");
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  for (const auto& request : apple.requests())
    if (request.path == "/v1/me/recent/played" || request.path == "/v1/me/recommendations") {
      EXPECT_TRUE(request.queryItems().count("l")) << request.target;
    }

  // Scrolled, left and opened again: the row is where it was.
  settle();
  QListView* row = screen->sectionView(0);
  ASSERT_NE(row, nullptr);
  ASSERT_GT(row->horizontalScrollBar()->maximum(), 40);
  row->horizontalScrollBar()->setValue(40);
  // Kept in the shared store of screen state, by the row's index, as point text.
  const platform::Dictionary& kept = SharedManager::sharedInstance().contentOffsetDict();
  ASSERT_TRUE(kept.count("0"));
  EXPECT_EQ(kept.at("0").stringValue(), "{40, 0}");
  screen = open();
  ASSERT_TRUE(waitFor([&] { return screen->sectionView(0) != nullptr && screen->forYouCategoryArray().size() == 2; }));
  settle();
  EXPECT_EQ(screen->sectionView(0)->horizontalScrollBar()->value(), 40);

  screen->selectEntry(0, 2);
  settle();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("spotifyAlbumID"), screen->entriesOf(recent)[2].playListID);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("AlbumType"), "FromAppleSearchAlbum");
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(pushed->headerTitle(), QStringLiteral("Recent 2"));
  OvAppleMusicForYouViewController::clearContentOffsets();
}

// A section's row: its first tile 27 px from the left at rest, its last 32 px from the right at
// the end, the row 210 px high in the upright phone-shaped window, and the tiles on blue.
TEST_F(ForYouScreen, TheRowsKeepTheSectionInsetsTheirHeightAndBlueTiles) {
  shown = show(ViewTypeAppleMusicForYou, 6, 700);
  auto* screen = qobject_cast<OvAppleMusicForYouViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->sectionView(0) != nullptr && screen->forYouCategoryArray().size() == 2; }));
  settle();
  auto* row = qobject_cast<streamingui::ForYouTileRow*>(screen->sectionView(0));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->height(), 210);
  QScrollBar* bar = row->horizontalScrollBar();
  bar->setValue(0);
  settle();
  const int last = row->model()->rowCount() - 1;
  EXPECT_EQ(row->visualRect(row->model()->index(0, 0)).left(), 27);
  bar->setValue(bar->maximum());
  settle();
  EXPECT_EQ(row->visualRect(row->model()->index(last, 0)).right() + 1, row->viewport()->width() - 32);
  // Below the picture, beside the label: the tile's ground.
  const QRect tile = row->visualRect(row->model()->index(last, 0));
  const QImage seen = row->viewport()->grab().toImage();
  const double scale = double(seen.width()) / row->viewport()->width();
  const QColor ground = seen.pixelColor(int((tile.left() + 1) * scale), int((tile.bottom() - 2) * scale));
  EXPECT_EQ(ground, QColor(0, 122, 255)) << ground.name().toStdString();
  OvAppleMusicForYouViewController::clearContentOffsets();
}

// A row dragged sideways with the mouse follows the pointer and, let go, settles with a tile's
// centre on the anchor point (the phone-shaped window: its width / 4.6875 left of the row's
// middle), opening nothing; its scroll bar's handle let go and a sideways swipe of the wheel
// settle the same way when they end, and a click without a drag still opens its tile.
TEST_F(ForYouScreen, ARowDraggedSidewaysSettlesOnATile) {
  shown = show(ViewTypeAppleMusicForYou, 6, 700);
  auto* screen = qobject_cast<OvAppleMusicForYouViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->sectionView(0) != nullptr && screen->forYouCategoryArray().size() == 2; }));
  settle();
  auto* row = qobject_cast<streamingui::ForYouTileRow*>(screen->sectionView(0));
  ASSERT_NE(row, nullptr);
  QScrollBar* bar = row->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 300);
  const double anchor = row->width() / 2.0 - row->viewport()->x() - row->window()->width() / 4.6875;
  // The tile whose centre is nearest the anchor point, and how far it is from it.
  auto offAnchor = [&] {
    double nearest = 1e9;
    for (int i = 0; i < row->model()->rowCount(); ++i) {
      const double d = QRectF(row->visualRect(row->model()->index(i, 0))).center().x() - anchor;
      if (std::abs(d) < std::abs(nearest)) nearest = d;
    }
    return nearest;
  };
  auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, row->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(row->viewport(), &event);
  };
  const QPoint start = row->visualRect(row->model()->index(1, 0)).center();
  mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int dx = 10; dx <= 230; dx += 10) mouse(QEvent::MouseMove, start - QPoint(dx, 0), Qt::LeftButton);
  EXPECT_EQ(bar->value(), 230) << "the row follows the pointer";
  EXPECT_GT(std::abs(offAnchor()), 2) << "the drag left the tiles off the anchor point";
  mouse(QEvent::MouseButtonRelease, start - QPoint(230, 0), Qt::NoButton);
  settle();
  EXPECT_NEAR(offAnchor(), 0, 1);
  EXPECT_GT(bar->value(), 100);
  EXPECT_EQ(shown.stack->screens().size(), 1u) << "a drag opens no tile";
  EXPECT_EQ(OvAppleMusicForYouViewController::contentOffset(0), bar->value()) << "the settled place is kept";

  // The scroll bar's handle dragged and let go: the row settles as after a drag of its tiles.
  bar->setSliderDown(true);
  bar->setValue(123);
  EXPECT_GT(std::abs(offAnchor()), 2);
  bar->setSliderDown(false);
  settle();
  EXPECT_NEAR(offAnchor(), 0, 1);

  // A sideways swipe of the wheel, ended: the row settles as after a drag. (Away from the row's
  // start, where the first tile rests at the section's inset, short of the anchor point.)
  bar->setValue(257);
  EXPECT_GT(std::abs(offAnchor()), 2);
  const QPointF at = row->viewport()->rect().center();
  QWheelEvent end(at, row->viewport()->mapToGlobal(at), QPoint(-3, 0), QPoint(-3, 0), Qt::NoButton, Qt::NoModifier,
                  Qt::ScrollEnd, false);
  QApplication::sendEvent(row->viewport(), &end);
  settle();
  EXPECT_NEAR(offAnchor(), 0, 1);

  // A sideways wheel says nothing of its end: the row settles once the wheel has been still a moment.
  {
    ManualScheduler clock;
    ui::Scheduler::setMain(&clock);
    bar->setValue(241);
    // A third of a notch: one step of the row.
    QWheelEvent turn(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(-40, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &turn);
    settle();
    EXPECT_GT(bar->value(), 241) << "the wheel turns the row";
    EXPECT_LT(bar->value(), bar->maximum() - 100);
    EXPECT_GT(std::abs(offAnchor()), 2) << "still while the wheel may go on";
    clock.advance(std::chrono::milliseconds(500));
    settle();

    EXPECT_NEAR(offAnchor(), 0, 1);
    ui::Scheduler::setMain(nullptr);
  }

  // A click that does not move opens the tile under it.
  const QModelIndex tile = row->indexAt(QPoint(int(anchor), row->viewport()->height() / 2));
  ASSERT_TRUE(tile.isValid());
  const QPoint on = row->visualRect(tile).center();
  mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, on, Qt::NoButton);
  settle();
  ASSERT_EQ(shown.stack->screens().size(), 2u);
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->headerTitle().toStdString(), screen->entriesOf(screen->forYouCategoryArray()[0])[size_t(tile.row())].playListName);
  OvAppleMusicForYouViewController::clearContentOffsets();
}

TEST_F(ForYouScreen, NothingPlayedAndNoRecommendationSaysTheListIsEmpty) {
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja", "en-US"]}}]})"));
  apple.scriptNext(jsonAnswer(R"({"data": []})"));
  // A group without contents is left out.
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "g", "attributes": {"title": {"stringForDisplay": "Empty"}}}]})"));
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  EXPECT_EQ(screen->forYouCategoryArray(), (std::vector<QString>{ui::Strings::ids("FOR_YOU_RECENTLY_PLAYED")}));
}

// Without a language the storefront offers, both requests end in the bare query mark.
TEST_F(ForYouScreen, WithoutALanguageTheRequestsEndInTheQueryMark) {
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "xx", "attributes": {"supportedLanguageTags": ["xx-XX"]}}]})"));
  apple.scriptNext(jsonAnswer(R"({"data": []})"));
  apple.scriptNext(jsonAnswer(R"({"data": []})"));
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
  std::vector<std::string> targets;
  for (const auto& request : apple.requests())
    if (request.path == "/v1/me/recent/played" || request.path == "/v1/me/recommendations") targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v1/me/recent/played?", "/v1/me/recommendations?"}));
}

// Recently played and the recommendations show the service's own title for "50001" as well as
// "40403"; the storefront keeps "50001" to the general network text.
TEST_F(ForYouScreen, TheServicesUnavailableTitleShowsWhereTheRequestAcceptsIt) {
  const std::string storefront = R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja"]}}]})";
  const std::string recent = R"({"data": [{"id": "r1", "type": "albums", "attributes": {"name": "Recent"}}]})";
  struct Case {
    const char* name;
    int refusedStep;  // 0 storefront, 1 recently played, 2 recommendations
    const char* shownKey;  // null: the service's title
  };
  const Case cases[] = {
      {"recently played", 1, nullptr},
      {"recommendations", 2, nullptr},
      {"storefront", 0, "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusedStep > 0) apple.scriptNext(jsonAnswer(storefront));
    if (c.refusedStep > 1) apple.scriptNext(jsonAnswer(recent));
    apple.scriptNext(fakehttp::Response::json(
        R"({"errors": [{"id": "e", "code": "50001", "title": "Upstream Service Error", "status": "500"}]})", 500));
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
    const QString expected = c.shownKey ? ui::Strings::ids(c.shownKey) : QStringLiteral("Upstream Service Error");
    EXPECT_EQ(screen->errorLabel()->text(), expected);
  }
}

TEST_F(ForYouScreen, AnUnknownResourceShowsTheServicesTitle) {
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja"]}}]})"));
  fakehttp::Response missing;
  missing.status = 404;
  missing.headers = {{"Content-Type", "application/json"}};
  missing.body = R"({"errors": [{"code": "40403", "title": "Resource Not Found", "status": "404"}]})";
  apple.scriptNext(missing);
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Resource Not Found"));
}

}  // namespace
