// The home screen in a tab stack under a presentation host: its rows by whether a last played
// song is shown, playing the last list again from the right song, and what each card opens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "library/metadata/OvMetaData.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeTestSupport.h"
#include "screens/home/HomeCards.h"
#include "screens/home/OvHomeViewController.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/home/StartupDialogs.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ShellTypes.h"
#include "stores/account/StoreAccounts.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/web/StreamingSettings.h"
#include "streaming/ui/StreamingSignIn.h"
#include "streaming/ui/StreamingSongRows.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/library/StreamingSongPaging.h"
#include "screens/library/TileGridViews.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "support/ScopedEnv.h"
#include "support/LinksFile.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using hometest::song;
using screens::OvHomeViewController;

namespace {

struct AlertRecorder : shell::ApplicationHooks {
  std::vector<std::string> messages;
  AlertRecorder() { install(this); }
  ~AlertRecorder() override { install(nullptr); }
  void showAlert(const std::string& message) override { messages.push_back(message); }
};

class HomeScreen : public testing::Test {
 protected:
  HomeScreen() { shell::installListPlayManager(controller.manager.get()); }
  ~HomeScreen() override {
    host.reset();
    ui::settle();
    shell::installListPlayManager(nullptr);
  }

  void show() {
    home = new OvHomeViewController;
    home->setViewType(ViewTypeHomeView);
    home->setDeviceType(0);
    stack = new shell::TabContentsNavigationController(home);
    host = std::make_unique<ui::PresentationHost>();
    host->setRoot(stack);
    host->resize(400, 900);
    host->show();
    home->beginAppearanceTransition(true, false);
    home->endAppearanceTransition();
    ui::settle();
  }

  // The screen on top of the home tab's stack, when it is a list container.
  shell::ListContainerViewController* pushed() const {
    return qobject_cast<shell::ListContainerViewController*>(stack->screens().back());
  }
  shell::ListContainerViewController* presented() const {
    if (host->presented().empty()) return nullptr;
    auto* nav = qobject_cast<ui::NavStack*>(host->presented().back());
    return nav ? qobject_cast<shell::ListContainerViewController*>(nav->screens().front()) : nullptr;
  }
  template <typename Card>
  Card* card(int row) const {
    return qobject_cast<Card*>(home->cardAt(row));
  }

  controltest::Controller controller;
  hometest::RecordingHomeServices services;
  AlertRecorder alerts;
  std::unique_ptr<ui::PresentationHost> host;
  shell::TabContentsNavigationController* stack = nullptr;
  OvHomeViewController* home = nullptr;
};

TEST_F(HomeScreen, RowsAreTheSevenCardsAndTheLastPlayedRowsTakeNoRoomWithoutASong) {
  show();
  EXPECT_EQ(home->listItems(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  const std::vector<int> withoutSong{0, 0, 172, 160, 120, 340, 120};
  for (int row = 0; row < 7; ++row) EXPECT_EQ(home->rowHeight(row), withoutSong[size_t(row)]) << row;
  EXPECT_EQ(home->cardAt(0), nullptr);

  hometest::recordLastPlayed(controller, song("a.flac", "A"), {song("a.flac", "A")});
  ui::settle();
  // The record's notification reloads the table: header and song appear together.
  const std::vector<int> withSong{41, 51, 172, 160, 120, 340, 120};
  for (int row = 0; row < 7; ++row) EXPECT_EQ(home->rowHeight(row), withSong[size_t(row)]) << row;
  ASSERT_NE(card<screens::OvHomeHeaderTableViewCell>(0), nullptr);
  EXPECT_EQ(card<screens::OvHomeHeaderTableViewCell>(0)->headerLbl()->text(), "Last Played");
  EXPECT_NE(card<screens::CommonTableViewCell>(3), nullptr);
  EXPECT_NE(card<screens::AppleMusicTableViewCell>(4), nullptr);
  EXPECT_NE(card<screens::OtherSoundServiceTableViewCell>(5), nullptr);
  EXPECT_NE(card<screens::SpecialContentTableViewCell>(6), nullptr);
}

// A song change lays the rows out again with the cards they have: making every card anew (style
// sheets parsed again) at each song change held the window for most of a second. A change of
// the rows' kinds (a new list hides the last played rows until it is recorded) still makes them
// again.
TEST_F(HomeScreen, ASongChangeKeepsTheCardsAndAWidthChangeLaysThemOutAgain) {
  const auto a = song("a.flac", "A"), b = song("b.flac", "B");
  hometest::recordLastPlayed(controller, a, {a, b});
  show();
  QPointer<QWidget> header = home->cardAt(0), stores = home->cardAt(5);
  ASSERT_TRUE(header && stores);
  const int songHeight = home->rowHeight(1);

  // The next song of the same list starts, as the controller records it.
  controller->saveUpdatedSong(b);
  controltest::drainMainQueue();
  ui::settle();
  EXPECT_EQ(home->cardAt(0), header.data()) << "the header card was made again";
  EXPECT_EQ(home->cardAt(5), stores.data()) << "the stores card was made again";
  EXPECT_EQ(home->rowHeight(0), OvHomeViewController::kHeaderRowHeight);
  EXPECT_EQ(home->rowHeight(1), songHeight);
  ASSERT_TRUE(home->lastPlayed().item());
  EXPECT_EQ(home->lastPlayed().item()->title(), "B") << "the song row still shows the song before";
  // The cards sit on their rows after the layout, not where the last reset left them.
  auto* view = home->tableView()->view();
  EXPECT_EQ(stores->geometry().top(), view->visualRect(home->tableView()->model()->indexFor({0, 5})).top());

  host->resize(600, 900);
  ui::settle();
  EXPECT_EQ(home->cardAt(5), stores.data());
  EXPECT_EQ(stores->width(), view->visualRect(home->tableView()->model()->indexFor({0, 5})).width());
}

TEST_F(HomeScreen, TappingTheSongPlaysTheLastListFromTheRecordedFileNotTheFirstEqualTitle) {
  hometest::recordLastPlayed(controller, song("two/Intro.flac", "Intro"),
                             {song("one/Intro.flac", "Intro"), song("two/Intro.flac", "Intro"), song("c.flac", "C")});
  show();
  controller->setPrefPlayMode(MusicPlayModeNormal);
  home->didSelectRow({0, OvHomeViewController::RowLastPlayedSong});
  ASSERT_EQ(controller->playListCount(), 3u);
  EXPECT_EQ(controller->selectedMediaItem()->assetURL().string(), controltest::documentsURL("two/Intro.flac"));
  // Other rows do nothing on a tap.
  controller.engine->calls.clear();
  for (int row : {0, 2, 3, 4, 5, 6}) home->didSelectRow({0, row});
  EXPECT_TRUE(controller.engine->calls.empty());
}

TEST_F(HomeScreen, AListThatLostItsStartSongPlaysFromTheControllersOwnStart) {
  const auto gone = song("gone.flac", "Gone");
  hometest::recordLastPlayed(controller, gone, {song("a.flac", "A"), song("b.flac", "B")});
  show();
  home->didSelectRow({0, OvHomeViewController::RowLastPlayedSong});
  ASSERT_EQ(controller->playListCount(), 2u);
  EXPECT_EQ(controller->selectedMediaItem()->assetURL().string(), controltest::documentsURL("a.flac"));
  EXPECT_TRUE(alerts.messages.empty());
}

TEST_F(HomeScreen, HiResShortcutSwitchesTheHomeTabToImportedFilesAndOpensTheirCategories) {
  show();
  std::vector<platform::Dictionary> posts;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      upperTabChanged, nullptr, [&](const platform::Notification& n) { posts.push_back(n.userInfo); });
  platform::UserDefaults::standard().setInteger(1, kSelectedTabTypeKey);
  card<screens::CommonTableViewCell>(3)->hiResSongsLevel()->click();
  ui::settle();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(platform::Value(posts[0])[DeviceTabSelectDeviceTypeUserInfoKey].toInt(), 1);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, -1), 0);
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kHomeSelectedDeviceTypeKey, -1), 1);
  ASSERT_NE(pushed(), nullptr);
  EXPECT_EQ(pushed()->viewType(), ViewTypeLibraryView);
  EXPECT_EQ(pushed()->deviceType(), 1);
}

TEST_F(HomeScreen, StoresOpenTheirPurchasesWhenSignedInElseTheirSignInWhichReopensOnClosing) {
  struct Store {
    const char* name;
    int tile;
    std::function<void(const std::optional<std::string>&)> signIn;
    const char* closeNotification;
    int64_t signinType;
    int64_t purchaseType;
  } stores[] = {
      {"mora", 0, [&](const auto& s) { controller->setMoraSessionInfo(s); }, "MoraSigninDidCloseNotification",
       ViewTypeMoraSignin, ViewTypeImportList},
      {"e-orvalo", 1, [&](const auto& s) { s ? StoreAccounts::setEOrvaloToken(*s) : StoreAccounts::clearEOrvaloToken(); }, "EOrvaloSigninDidCloseNotification",
       ViewTypeEOrvaloSignin, ViewTypeImportEOrvaloList},
      {"OTOTOY", 2, [&](const auto& s) { controller->setOtotoySessionInfo(s); }, "OtotoySigninDidCloseNotification",
       ViewTypeOtotoySignin, ViewTypeImportOtotoyList},
  };
  show();
  for (const auto& store : stores) {
    SCOPED_TRACE(store.name);
    store.signIn(std::nullopt);
    card<screens::OtherSoundServiceTableViewCell>(5)->serviceTiles()[size_t(store.tile)]->click();
    ui::settle();
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(presented()->viewType(), store.signinType);
    EXPECT_EQ(stack->screens().size(), 1u);
    // Signing in and closing the sign-in screen opens the purchases.
    store.signIn(std::string("session"));
    host->dismiss(false);
    platform::NotificationCenter::defaultCenter().post(store.closeNotification);
    ui::settle();
    ASSERT_NE(pushed(), nullptr);
    EXPECT_EQ(pushed()->viewType(), store.purchaseType);
    stack->popToRoot(false);
    ui::settle();
    store.signIn(std::nullopt);
  }
  // The e-orvalo client dropping its session opens its sign-in again.
  platform::NotificationCenter::defaultCenter().post("EOrvaloSigninNotification");
  ui::settle();
  ASSERT_NE(presented(), nullptr);
  EXPECT_EQ(presented()->viewType(), ViewTypeEOrvaloSignin);
}

TEST_F(HomeScreen, StreamingCardsSignInOrOpenTheServicesLibrary) {
  show();
  {
    hometest::SpotifyAccount spotify(false);
    card<screens::AppleMusicTableViewCell>(4)->spotifyView()->click();
    EXPECT_EQ(spotify.fake->logins, 1);
    EXPECT_EQ(stack->screens().size(), 1u);
    spotify.fake->loggedIn = true;
    card<screens::AppleMusicTableViewCell>(4)->spotifyView()->click();
    ui::settle();
    ASSERT_NE(pushed(), nullptr);
    EXPECT_EQ(pushed()->viewType(), ViewTypeStreamingDetailView);
    EXPECT_EQ(pushed()->deviceType(), 5);
    stack->popToRoot(false);
    ui::settle();
  }
  card<screens::AppleMusicTableViewCell>(4)->appleMusicView()->click();
  EXPECT_EQ(services.appleMusicLogins, std::vector<QWidget*>{home});
  platform::UserDefaults::standard().setString("token", MusicPlayManager::kAppleMusicUserTokenKey);
  card<screens::AppleMusicTableViewCell>(4)->appleMusicView()->click();
  ui::settle();
  ASSERT_NE(pushed(), nullptr);
  EXPECT_EQ(pushed()->deviceType(), 6);
  EXPECT_EQ(services.appleMusicLogins.size(), 1u);
}

// A default install has no Spotify client id: the button says what is missing and where it is set.
TEST_F(HomeScreen, SpotifyWithoutItsSettingsSaysWhatIsMissingAndWhereToSetIt) {
  show();
  DialogBaseView::setHostWindow(host.get());
  streamingui::StreamingSignIn::install();
  OvSpotifyRemoteManager::setSharedManager(nullptr);  // the program's own account: not configured here
  ASSERT_FALSE(StreamingSettings::missingSpotifySettings().empty());
  card<screens::AppleMusicTableViewCell>(4)->spotifyView()->click();
  ui::settle();
  std::vector<OKCancelDialogView*> notices;
  for (auto* d : host->findChildren<OKCancelDialogView*>())
    if (!d->isDisimised()) notices.push_back(d);
  ASSERT_EQ(notices.size(), 1u);
  const QString text = notices.front()->oTitleLbl()->text();
  EXPECT_TRUE(text.contains("spotifyClientId")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(StreamingSettings::file().string()))) << text.toStdString();
  EXPECT_EQ(stack->screens().size(), 1u);
  notices.front()->dismissWithAnimated(false);
  screens::HomeServices::setStreamingSignIn({});
  DialogBaseView::setHostWindow(nullptr);
}

TEST_F(HomeScreen, QuickFunctionsImportSettingAndSpecialContent) {
  services.quickCount = 9;
  show();
  // Nine functions and the settings tile, two a line at 400 wide: five lines.
  const int width = home->tableView()->view()->viewport()->width();
  EXPECT_EQ(home->rowHeight(2), services.quickFunctionCardHeight(9, width));
  EXPECT_GE(home->rowHeight(2), 5 * 104 + 84);
  // A narrower window fits fewer tiles a row: the card grows.
  host->resize(200, 900);
  ui::settle();
  EXPECT_EQ(home->rowHeight(2), services.quickFunctionCardHeight(9, home->tableView()->view()->viewport()->width()));
  EXPECT_GT(home->rowHeight(2), services.quickFunctionCardHeight(9, width));
  auto* quick = card<screens::OvQuickFunctionTableViewCell>(2);
  ASSERT_NE(quick, nullptr);
  quick->settingButton()->click();
  ui::settle();
  ASSERT_NE(presented(), nullptr);
  EXPECT_EQ(presented()->viewType(), ViewTypeQuickList);
  host->dismiss(false);
  ui::settle();

  card<screens::OtherSoundServiceTableViewCell>(5)->importMediaButton()->click();
  EXPECT_EQ(services.importDialogs, 1);

  card<screens::SpecialContentTableViewCell>(6)->specialContentButton()->click();
  ui::settle();
  ASSERT_NE(pushed(), nullptr);
  EXPECT_EQ(pushed()->viewType(), ViewTypeDemo);
}

// The cards as drawn: header bands in their grey, the stores as their logos on tiles in the
// stores' colours (the names only as tooltips), and the import button's border in its blue.
TEST_F(HomeScreen, CardBandsStoreLogosAndTheImportBorderShowTheirDesignedLook) {
  show();
  for (int row : {3, 4, 5, 6}) {
    SCOPED_TRACE(row);
    QWidget* band = home->cardAt(row) ? home->cardAt(row)->findChild<QWidget*>(QStringLiteral("headerTitleView")) : nullptr;
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->grab().toImage().pixelColor(1, 1), QColor(146, 146, 146));
  }
  auto* stores = card<screens::OtherSoundServiceTableViewCell>(5);
  ASSERT_NE(stores, nullptr);
  struct Tile {
    const char* logo;
    const char* name;
    QColor ground;
  };
  const Tile tiles[] = {{"logo_mora", "mora", Qt::black},
                        {"logo_e-orvalomusic", "e-orvalo", Qt::white},
                        {"logo_OTOTOY", "OTOTOY", Qt::black}};
  ASSERT_EQ(stores->serviceTiles().size(), std::size(tiles));
  for (size_t i = 0; i < std::size(tiles); ++i) {
    SCOPED_TRACE(tiles[i].logo);
    QPushButton* tile = stores->serviceTiles()[i];
    ASSERT_TRUE(ui::ImageStore::exists(QString::fromLatin1(tiles[i].logo)));
    EXPECT_TRUE(tile->text().isEmpty());
    EXPECT_EQ(tile->toolTip(), QString::fromLatin1(tiles[i].name));
    EXPECT_EQ(tile->accessibleName(), QString::fromLatin1(tiles[i].name));
    const QSize logo = screens::OtherSoundServiceTableViewCell::kStoreLogoSize;
    EXPECT_EQ(tile->icon().pixmap(logo).toImage(),
              ui::ImageStore::named(QString::fromLatin1(tiles[i].logo), logo).toImage());
    EXPECT_EQ(tile->grab().toImage().pixelColor(4, 4), tiles[i].ground);
  }
  QPushButton* import = stores->importMediaButton();
  EXPECT_EQ(import->grab().toImage().pixelColor(0, import->height() / 2), QColor(10, 132, 255));
}

TEST(HomeServicesDefaults, QuickCardHeightAndUnavailableServicesAreSaid) {
  screens::HomeServices defaults;
  EXPECT_EQ(defaults.quickFunctionCardHeight(0, 375), 172);
  EXPECT_EQ(defaults.quickFunctionCardHeight(1, 375), 172);
  // Tiles at least 163 wide in the narrow layout: two a line at 375; 3 functions and the
  // settings tile take two lines; a too narrow width still fits one a line.
  EXPECT_EQ(defaults.quickFunctionCardHeight(3, 375), 2 * 104 + 84);
  EXPECT_EQ(defaults.quickFunctionCardHeight(4, 10), 5 * 104 + 84);
  AlertRecorder alerts;
  defaults.showImportSettingDialog();
  defaults.loginAppleMusic(nullptr);
  EXPECT_EQ(alerts.messages.size(), 2u);
  EXPECT_NE(alerts.messages[0], "IDS_LBL_HOME_NOT_AVAILABLE");
}

TEST(HomeRegistration, TheHomeTypeMakesTheHomeScreen) {
  screens::registerHomeScreens();
  std::unique_ptr<shell::ContentScreen> screen(shell::createContentScreen(ViewTypeHomeView));
  EXPECT_NE(dynamic_cast<OvHomeViewController*>(screen.get()), nullptr);
  shell::registerContentScreenMaker(ViewTypeHomeView, {});
}

}  // namespace

// The hi-res card's guide link is the address set for it, and no link without one.
TEST(HomeHiResCard, TheGuideLinkShowsAndOpensOnlyTheAddressSet) {
  std::vector<QString> opened;
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  for (const char* guide : {static_cast<const char*>(nullptr), "https://maker.test/guide"}) {
    SCOPED_TRACE(guide ? guide : "unset");
    testsupport::ScopedEnv address("ORVALO_HIGH_RES_GUIDE_URL", guide);
    opened.clear();
    screens::CommonTableViewCell card;
    EXPECT_EQ(card.linkBottomLabel()->isHidden(), guide == nullptr);
    card.linkBottomLabel()->click();
    EXPECT_EQ(opened, (guide ? std::vector<QString>{guide} : std::vector<QString>{}));
  }
  ui::installExternalUrlOpener({});
}

// A links.json of other schemes: the card shows no link, and a click on it opens nothing.
TEST(HomeHiResCard, AGuideLinkOfAnotherSchemeIsNeitherShownNorOpened) {
  std::vector<QString> opened;
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  const testsupport::LinksFile links("ORVALO_HIGH_RES_GUIDE_URL");
  for (const char* hostile : testsupport::kNonWebLinks) {
    SCOPED_TRACE(hostile);
    links.write("highResGuideUrl", hostile);
    screens::CommonTableViewCell card;
    EXPECT_TRUE(card.linkBottomLabel()->isHidden());
    card.linkBottomLabel()->click();
  }
  EXPECT_EQ(opened, std::vector<QString>{});
  ui::installExternalUrlOpener({});
}

namespace {

// The streaming screens' rows registered as the program does, taken back at the end.
struct StreamingRowsRegistered {
  StreamingRowsRegistered() { streamingui::registerSongListRows(); }
  ~StreamingRowsRegistered() {
    screens::HomeServices::setStreamingSongRow(std::nullopt);
    screens::registerStreamingSongRowLook(std::nullopt);
    screens::registerTilePictures(std::nullopt);
  }
};

}  // namespace

// The row's badges are the item's: its format code's name (the protected mark without a file), and
// the unknown rate until its metadata is read; its duration has two-digit minutes.
TEST_F(HomeScreen, ALastPlayedStreamingSongIsDrawnByTheMediaSongCellWithItsOwnBadges) {
  StreamingRowsRegistered rows;
  hometest::SpotifyAccount spotify(true);
  show();
  const auto one = std::make_shared<SpotifySongListModel>(platform::Dictionary{
      {"name", std::string("One")}, {"id", std::string("t1")}, {"uri", std::string("spotify:track:t1")},
      {"durationInMillis", int64_t(225200)}, {"duration_ms", int64_t(225200)}});
  one->setPlaybackDuration(225.2);
  hometest::recordLastPlayed(controller, one, {one, hometest::track("t2", "Two")});
  ui::settle();
  ASSERT_GT(home->rowHeight(1), 0);
  ui::TableView* table = home->tableView();
  const QString kind = home->cellKind({0, 1});
  const auto* row = dynamic_cast<const screens::LastPlayedRowRenderer*>(&table->renderer(kind));
  ASSERT_NE(row, nullptr) << kind.toStdString();
  EXPECT_NE(dynamic_cast<const streamingcell::StreamingSongCellRenderer*>(&row->row()), nullptr) << kind.toStdString();
  const QVariant data = home->cellData({0, 1});
  ASSERT_TRUE(data.canConvert<StreamingSongCell>());
  const auto cell = data.value<StreamingSongCell>();
  EXPECT_EQ(cell.oTitleLbl, QStringLiteral("One"));
  const auto shown = MusicPlayManager::lastPlayedMediaItem();
  ASSERT_TRUE(shown);
  EXPECT_EQ(cell.oFormatLbl, shown->assetURL().isValid()
                                 ? QString::fromStdString(OvMetaData::getFormatFromTypeID(shown->audioFormat()))
                                 : ui::Strings::ids("IDS_LBL_DRM"));
  EXPECT_NE(cell.oFormatLbl, QStringLiteral("AAC"));
  EXPECT_EQ(cell.oSamplingLbl, ui::Strings::ids("IDS_UNKNOWN_SAMPLING"));
  EXPECT_EQ(cell.oPlaybackSecondLbl, QStringLiteral("03:46"));
  EXPECT_TRUE(cell.artworkShown);
  EXPECT_FALSE(cell.hiResBadges);
  // An imported song's row stays the library's song row.
  hometest::recordLastPlayed(controller, song("a.flac", "A"), {song("a.flac", "A")});
  ui::settle();
  row = dynamic_cast<const screens::LastPlayedRowRenderer*>(&table->renderer(home->cellKind({0, 1})));
  ASSERT_NE(row, nullptr);
  EXPECT_NE(dynamic_cast<const mediacell::SongCellRenderer*>(&row->row()), nullptr);
}
