// The streaming services screen, the sign-out screen and its dialog, and a service's category
// list: the row following the session, a confirmed sign-out really ending the session (token
// store and user token gone) while cancel keeps it, the confirmation closing a modal sign-out
// screen, and the category order stored per service and shown again.

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "StreamingFixture.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/NotificationCenter.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace {

using streamingscreens::StreamingScreenTest;
using streamingui::OvStreamingDetailViewController;
using streamingui::OvStreamingViewController;
using streamingui::SpotifyLogOutViewController;
using CategoryRows = std::vector<int64_t>;

// Opens the streaming screens in the fixture's window, clicks their buttons, and compares what
// they show with what the token stores and preferences hold. A test calls show(), keeps the result
// in the fixture's shown, and casts the container's content to the expected controller, so a wrong
// screen gives null and a plain failure. Dialogs are found under the host window once events have
// settled, because the click that opens one returns nothing. Category orders are read back from
// PreferenceManager as well as from the screen, so a list that looks right but was not stored
// still fails.
LogOutDialogView* openLogOutDialog() {
  StreamingScreenTest::settle();
  auto dialogs = DialogBaseView::hostWindow()->findChildren<LogOutDialogView*>();
  return dialogs.empty() ? nullptr : dialogs.back();
}

// The texts of the labels a screen shows, in the order they were made.
QStringList shownTexts(QWidget& screen) {
  QStringList texts;
  // findChildren also reaches nested labels, and isVisible is false under a hidden parent. An
  // exact comparison with this list therefore fails on one extra visible line of text as well as
  // on a missing one.
  for (QLabel* label : screen.findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
  return texts;
}

// The colour of a label's words as painted: its pixel furthest from the ground behind it.
QColor inkOf(QLabel* label) {
  const QImage image = label->grab().toImage();
  // The corner pixel stands for the background, which holds as long as no letter reaches the
  // label's top left corner.
  const QColor ground = image.pixelColor(0, 0);
  QColor ink = ground;
  // Starting at zero with ink equal to the ground means a label that paints no words returns its
  // background colour, which then fails the comparison.
  int furthest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The distance is the sum of the three channel differences. Smoothed letter edges are blends
      // of ink and ground, so they lie nearer the ground than the full colour: on white, (170,
      // 170, 170) is 255 away and a blended (213, 213, 213) only 126.
      const int distance = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
      if (distance > furthest) furthest = distance, ink = c;
    }
  // QColor equality compares the colour spec as well as the channels, so the result is put into
  // plain RGB to match the QColor(r, g, b) values in the tests.
  return ink.toRgb();
}

class StreamingServiceScreens : public StreamingScreenTest {};

TEST_F(StreamingServiceScreens, TheAppleMusicRowFollowsTheSessionAndOpensTheCategoryList) {
  shown = show(ViewTypeStreamingView, 0);
  auto* screen = qobject_cast<OvStreamingViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  auto* cell = screen->appleMusicCell();
  ASSERT_NE(cell, nullptr);
  // Apple Music's row alone: its name, and its status label in light grey while signed in; no
  // other line of text.
  EXPECT_EQ(screen->findChildren<streamingui::StreamingTableCell*>().size(), 1);
  EXPECT_EQ(cell->titleLabel()->text(), ui::Strings::ids("IDS_APPLE_MUSIC"));
  EXPECT_EQ(cell->statusLabel()->text(), ui::Strings::ids("IDS_LOGOUT"));
  EXPECT_EQ(shownTexts(*screen), (QStringList{ui::Strings::ids("IDS_APPLE_MUSIC"), ui::Strings::ids("IDS_LOGOUT")}));
  EXPECT_EQ(inkOf(cell->statusLabel()), QColor(170, 170, 170));
  // The row's logo is the service's own picture.
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("logo_AppleMusic")));
  // The expected picture is requested at the label's own size and pixel ratio so the two can be
  // compared pixel by pixel. Both go to ARGB32 first, since images of different formats need not
  // compare equal.
  QLabel* logo = cell->streamingImageView();
  EXPECT_EQ(logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            ui::ImageStore::named(QStringLiteral("logo_AppleMusic"), logo->size(), logo->devicePixelRatioF())
                .toImage()
                .convertToFormat(QImage::Format_ARGB32));

  screen->selectAppleMusicRow();
  settle();
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypeStreamingDetailView);
  EXPECT_EQ(pushed->deviceType(), 6);
  // Back to the services screen, whose cell was fetched before the push and is clicked again
  // below.
  shown.stack->pop(false);
  settle();

  // Cancel keeps the session; OK ends it and the row says so at once.
  cell->statusBtn()->click();
  auto* dialog = openLogOutDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->oTitleLbl()->text(), ui::Strings::ids("IDS_LOGOUT_ALERT"));
  dialog->oCancelBtn()->click();
  settle();
  EXPECT_TRUE(AppleMusicTokens().userToken().has_value());
  // The same button is pressed again after the cancel, and the dialog is looked up anew because
  // the first one has been answered.
  cell->statusBtn()->click();
  dialog = openLogOutDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->oDeleteBtn()->click();
  // The label is what the test waits for. The token is then read without a further wait, so a row
  // that changed its text before the session ended would fail.
  ASSERT_TRUE(waitFor([&] { return cell->statusLabel()->text() == ui::Strings::ids("IDS_LOGIN"); }));
  EXPECT_FALSE(AppleMusicTokens().userToken().has_value());
  // Signed out: the label in the system blue.
  EXPECT_EQ(inkOf(cell->statusLabel()), QColor(0, 122, 255));
  EXPECT_EQ(shownTexts(*screen), (QStringList{ui::Strings::ids("IDS_APPLE_MUSIC"), ui::Strings::ids("IDS_LOGIN")}));
}

// Both services use the same sign-out controller; the view type it is opened with decides which
// session ends. One pass per service checks cancel first and OK second, on the same open screen.
TEST_F(StreamingServiceScreens, TheSignOutScreenReallySignsTheServiceOutAndClosesWhenModal) {
  struct Case {
    int64_t viewType;
    // Reads the session afresh at each call, so one function serves before the sign-out, after the
    // cancel and after the OK.
    std::function<bool()> signedIn;
  };
  const Case cases[] = {
      {ViewTypeSpotifySignin, [this] { return account->isLoggedIn() && SpotifyTokenStore().accessToken().has_value(); }},
      {ViewTypeAppleMusicSignin, [] { return AppleMusicTokens().userToken().has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewType);
    // Without this, the final check could pass on an account that was signed out from the start.
    // In the second pass it also shows that signing out of Spotify left Apple Music's token in
    // place.
    ASSERT_TRUE(c.signedIn());
    shown = show(ViewTypeStreamingView, 0);
    // Shown modally over the window, in a container of its own.
    auto* modal = new shell::ListContainerViewController(c.viewType);
    auto* stack = new ui::NavStack(modal);
    shown.host->present(stack, false);
    settle();
    auto* screen = qobject_cast<SpotifyLogOutViewController*>(modal->contentVC());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->oLogoutLabel()->text(), ui::Strings::ids("IDS_LOGOUT"));

    screen->logoutView()->click();
    auto* dialog = openLogOutDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->oCancelBtn()->click();
    settle();
    EXPECT_TRUE(c.signedIn()) << "cancel leaves the account signed in";
    EXPECT_EQ(shown.host->presented().size(), 1u) << "and the screen open";

    screen->logoutView()->click();
    dialog = openLogOutDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->oDeleteBtn()->click();
    // The host's list of presented screens held one entry after the cancel and must become empty
    // here, which shows that the confirmation, not the click on the row, closes the screen.
    ASSERT_TRUE(waitFor([&] { return shown.host->presented().empty(); })) << "the confirmation closes the screen";
    EXPECT_FALSE(c.signedIn());
  }
}

// Calls the dialog directly, with an empty message and an empty cancel title. The first must
// collapse the message area to height 0, the second must swap the pair of buttons for the single
// one.
TEST_F(StreamingServiceScreens, ADialogWithOnlyAnOkTitleShowsOneButtonAndStillPostsItsNotice) {
  shown = show(ViewTypeStreamingView, 0);
  int notices = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      closeLogOutView, nullptr, [&](const platform::Notification&) { ++notices; });
  // Starts at -1 so that an answer callback that did not run cannot be mistaken for button index 0
  // or 1.
  int answered = -1;
  LogOutDialogView::showWithTitle(QStringLiteral("Sign out?"), QString(), QStringLiteral("OK"), QString(),
                                  ViewTypeSpotifySignin, [&](DialogBaseView&, int64_t index) { answered = int(index); });
  auto* dialog = openLogOutDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->oOnlyBtn()->isVisible());
  EXPECT_FALSE(dialog->oOKCancelArea()->isVisible());
  EXPECT_EQ(dialog->messageAreaHeight(), 0);
  dialog->oOnlyBtn()->click();
  settle();
  // The single button reports index 1, and the notice count must be exactly one, so posting it
  // twice fails too.
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(notices, 1);
}

// Opens a category list, toggles its sort mode and reads the stored order past the screen. The
// feature types are the rows themselves, so stored and shown orders can be compared directly.
class StreamingCategoryList : public StreamingScreenTest {
 protected:
  // Replaces the screen held in shown, so callers take the returned pointer afresh instead of
  // using one from an earlier open().
  OvStreamingDetailViewController* open(int64_t source) {
    shown = show(ViewTypeStreamingDetailView, source);
    return qobject_cast<OvStreamingDetailViewController*>(shown.container->contentVC());
  }
  // Works as a toggle: the first call starts sorting, the next ends it. The notice carries the
  // current container as its object, so a screen must be open.
  void pressSort() {
    platform::NotificationCenter::defaultCenter().post("sortStreamingListItem", shown.container);
    settle();
  }
  // Returns nullopt when nothing is stored, which differs from a stored list that is empty. Each
  // stored value yields one row, with -1 as the fallback, so an unreadable entry shows up as a
  // mismatch.
  static std::optional<CategoryRows> stored(int64_t source) {
    auto list = PreferenceManager::sharedManager().getSortedCategoryListForKey(
        OvStreamingDetailViewController::categoryListKey(source));
    if (!list) return std::nullopt;
    CategoryRows rows;
    for (const auto& v : *list) rows.push_back(v.toInt(-1));
    return rows;
  }
};

TEST_F(StreamingCategoryList, EachServiceShowsItsDefaultOrderUntilTheUserMovesARow) {
  struct Case {
    int64_t source;
    CategoryRows defaults;
  };
  for (const Case& c : {Case{5, {FeatureTypePlaylist, FeatureTypeAlbum, FeatureTypeArtist, FeatureTypeMusicList,
                                 FeatureTypeRecentlyAdded, FeatureTypeSearch}},
                        Case{6, {FeatureTypePlaylist, FeatureTypeAlbum, FeatureTypeArtist, FeatureTypeMusicList,
                                 FeatureTypeSearch, FeatureTypeForYou}}}) {
    SCOPED_TRACE(c.source);
    auto* screen = open(c.source);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->oSelectedServiceArray(), c.defaults);
    EXPECT_EQ(screen->cellData({0, 0}).toMap()["title"].toString().toStdString(),
              ListViewDefine::titleOfFeatureType(FeatureTypePlaylist).value_or("?"));
    // Showing the defaults must not write them; the order is stored once the user acts.
    EXPECT_FALSE(stored(c.source));
    EXPECT_FALSE(screen->canMoveRow({0, 0})) << "rows move only while sorting";

    // The last row moved to the top is stored at once; reopened, the list shows it.
    pressSort();
    ASSERT_TRUE(screen->isSortingEnable());
    // Positions are section and row. Both default lists have six categories, so row 5 is the last.
    screen->moveRow({0, 5}, {0, 0});
    CategoryRows moved = c.defaults;
    // Rotating by one from the end gives the expected order: for source 5, Search comes first,
    // followed by Playlist, Album, Artist, MusicList and RecentlyAdded. It is checked before
    // sorting ends, so the move itself must have stored it.
    std::rotate(moved.begin(), moved.end() - 1, moved.end());
    EXPECT_EQ(stored(c.source), moved);
    pressSort();
    EXPECT_FALSE(screen->isSortingEnable());
    screen = open(c.source);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->oSelectedServiceArray(), moved);
  }
  // Each service keeps its own order.
  EXPECT_NE(stored(5), stored(6));
}

TEST_F(StreamingCategoryList, AStoredOrderStandsAsItIsAndTogglingSortStoresItEvenUnmoved) {
  platform::Array list{platform::Value(int64_t(FeatureTypeMusicList)), platform::Value(int64_t(FeatureTypeAlbum))};
  PreferenceManager::sharedManager().setSortedCategoryList(list, OvStreamingDetailViewController::kSpotifyListKey);
  auto* screen = open(5);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->oSelectedServiceArray(), (CategoryRows{FeatureTypeMusicList, FeatureTypeAlbum}))
      << "a stored list lacking default categories is shown unchanged";
  // Clears the stored order while the open screen keeps its rows, so whatever is found after the
  // two toggles was written by them and not left from the setup.
  PreferenceManager::sharedManager().setSortedCategoryList(std::nullopt, OvStreamingDetailViewController::kSpotifyListKey);
  pressSort();
  pressSort();
  EXPECT_EQ(stored(5), (CategoryRows{FeatureTypeMusicList, FeatureTypeAlbum}));
}

// Selecting a row must push the matching list with the source carried along as device type 5. The
// shuffle row is expected for the song list and not for albums or artists.
TEST_F(StreamingCategoryList, ARowOpensItsCategoryForTheService) {
  struct Case {
    int64_t category;
    int64_t viewType;
    bool shuffleRow;
  };
  for (const Case& c : {Case{FeatureTypeMusicList, ViewTypeMusicList, true}, Case{FeatureTypeAlbum, ViewTypeAlbumList, false},
                        Case{FeatureTypeArtist, ViewTypeArtist, false}}) {
    SCOPED_TRACE(c.category);
    auto* screen = open(5);
    ASSERT_NE(screen, nullptr);
    const auto& rows = screen->oSelectedServiceArray();
    // The row is looked up by category instead of written as a number; in the default order
    // MusicList is row 3, Album row 1 and Artist row 2.
    const int row = int(std::find(rows.begin(), rows.end(), c.category) - rows.begin());
    screen->didSelectRow({0, row});
    settle();
    auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->viewType(), c.viewType);
    EXPECT_EQ(pushed->deviceType(), 5);
    EXPECT_EQ(pushed->showSuffleCell(), c.shuffleRow);
    // Opening a category also records its title under the "Spotify" key. A category without a
    // title becomes "?" and fails here.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("Spotify"),
              ListViewDefine::titleOfFeatureType(c.category).value_or("?"));
  }
}

}  // namespace
