// What the now-playing screen shows of the song: lyrics (the button and the overlay), the
// favourite mark, artwork that arrives later (only the pending load's answer counts), and the
// visualiser area hidden and shown again, giving the artwork its room.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "screens/nowplaying/NowPlayingControls.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/controls/TickerLabel.h"

using namespace nowplayingtest;

namespace {

std::shared_ptr<BaseMediaItem> songWith(const std::string& name, const std::string& lyrics, int32_t favorite) {
  auto row = std::make_shared<SongItemData>();
  row->path = name + ".flac";
  row->title = name;
  row->lyrics = lyrics;
  row->favorite = favorite;
  return std::make_shared<DocumentItem>(row);
}

}  // namespace

TEST_F(NowPlayingFixture, LyricsButtonAndOverlayFollowTheSong) {
  album = {songWith("Sung", "la la\nla", 1), songWith("Instrumental", "", 0)};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controller.engine->announceSource();
  controltest::drainMainQueue();
  MusicViewController& view = open();
  view.show();
  ui::settle();
  auto* lyricsButton = child<QPushButton>("oShowLyricsBtn");
  auto* overlay = child<QWidget>("oLyricsArea");
  auto* favorite = child<QLabel>("oFavoriteView");
  EXPECT_TRUE(lyricsButton->isVisible());
  EXPECT_TRUE(view.isFavorite());
  EXPECT_FALSE(favorite->pixmap().isNull());
  lyricsButton->click();
  ui::settle();
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(child<QTextEdit>("oLyricsTV")->toPlainText().contains("la la"));
  // The next song has no lyrics: the button goes and the open overlay closes at once.
  controller.engine->finishSongAndAdvance();
  EXPECT_FALSE(lyricsButton->isVisible());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_FALSE(view.isFavorite());
  EXPECT_TRUE(favorite->pixmap().isNull());
}

// A song of this computer's libraries has its artwork made on the spot: no load is left pending.
TEST_F(NowPlayingFixture, ALocalSongsArtworkIsMadeOnTheSpot) {
  playAlbum(2);
  MusicViewController& view = open();
  EXPECT_EQ(view.artworkIdentifier(), 0u);
  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  EXPECT_EQ(view.artworkIdentifier(), 0u);
}

TEST_F(NowPlayingFixture, OnlyThePendingArtworkLoadIsTakenOver) {
  playAlbum(2, /*fromServer=*/true);
  MusicViewController& view = open();
  EXPECT_TRUE(view.showsNoArtwork());
  const uint64_t pending = view.artworkIdentifier();
  ASSERT_NE(pending, 0u) << "a media server's artwork not in the cache is loaded";
  auto& center = platform::NotificationCenter::defaultCenter();
  // Another load's answer changes nothing.
  center.post(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
              {{ArtworkImageCacheManagerIdentifierUserInfoKey, platform::Value(int64_t(pending + 77))}});
  EXPECT_EQ(view.artworkIdentifier(), pending);
  // The pending one's answer reads the cache (nothing there: the placeholder stays).
  center.post(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
              {{ArtworkImageCacheManagerIdentifierUserInfoKey, platform::Value(int64_t(pending))}});
  EXPECT_EQ(view.artworkIdentifier(), 0u);
  EXPECT_TRUE(view.showsNoArtwork());
  EXPECT_FALSE(view.artworkImage().isNull()) << "the no-artwork image shows";
  ui::settle();
}

TEST_F(NowPlayingFixture, HidingTheVisualiserGivesTheArtworkItsRoom) {
  playAlbum(1);
  MusicViewController& view = open();
  view.show();
  ui::settle();
  auto* area = child<QWidget>("oVisualizerArea");
  auto* icon = child<QPushButton>("oShowVisualizerIcon");
  const int side = child<QWidget>("oArtworkArea")->width();
  ASSERT_TRUE(area->isVisible());
  child<QPushButton>("obreadCrumbsBtn")->click();
  EXPECT_TRUE(view.closeVisualizer());
  EXPECT_FALSE(area->isVisible());
  EXPECT_TRUE(icon->isVisible());
  EXPECT_GT(child<QWidget>("oArtworkArea")->width(), side);
  icon->click();
  EXPECT_FALSE(view.closeVisualizer());
  EXPECT_TRUE(area->isVisible());
  EXPECT_EQ(child<QWidget>("oArtworkArea")->width(), side);
}

// Only a tap closes the meters: the left button pressed on them and let go inside them. A right
// click, a release whose press fell elsewhere, or one let go outside is none.
TEST(NowPlayingMeters, OnlyALeftButtonTapEndsATap) {
  QWidget area;
  area.resize(200, 60);
  const auto event = [](QEvent::Type type, Qt::MouseButton button, QPoint at) {
    return QMouseEvent(type, QPointF(at), QPointF(at), button,
                       type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                       Qt::NoModifier);
  };
  struct Step {
    QEvent::Type type;
    Qt::MouseButton button;
    QPoint at;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool tap;
  };
  const QPoint in(100, 30), out(250, 30);
  const Case cases[] = {
      {"left press and release inside", {{QEvent::MouseButtonPress, Qt::LeftButton, in}, {QEvent::MouseButtonRelease, Qt::LeftButton, in}}, true},
      {"a release alone", {{QEvent::MouseButtonRelease, Qt::LeftButton, in}}, false},
      {"a right click", {{QEvent::MouseButtonPress, Qt::RightButton, in}, {QEvent::MouseButtonRelease, Qt::RightButton, in}}, false},
      {"let go outside", {{QEvent::MouseButtonPress, Qt::LeftButton, in}, {QEvent::MouseButtonRelease, Qt::LeftButton, out}}, false},
      {"a second release after a tap",
       {{QEvent::MouseButtonPress, Qt::LeftButton, in}, {QEvent::MouseButtonRelease, Qt::LeftButton, in},
        {QEvent::MouseButtonRelease, Qt::LeftButton, in}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool pressed = false;
    bool last = false;
    for (const Step& step : c.steps) last = nowplaying::endsTap(event(step.type, step.button, step.at), area, pressed);
    EXPECT_EQ(last, c.tap);
  }
}

// The album line is the artist and the album joined by "/"; the breadcrumb joins its parts with "-".
TEST_F(NowPlayingFixture, AlbumLineAndBreadcrumbUseTheirSeparators) {
  album = {albumSong("Blue Hour", "Night Drives", "Cedar & Flint")};
  auto& defaults = platform::UserDefaults::standard();
  const std::string source = ListViewDefine::titleOfDeviceType(DeviceTypeDocument).value();
  defaults.setString(platform::localizedString("IDS_TABTITLE_ALBUM"), source);
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  open();
  EXPECT_EQ(child<TickerLabel>("oAlbumTitleLbl")->text(), QStringLiteral("Cedar & Flint/Night Drives"));
  EXPECT_EQ(child<TickerLabel>("oBreadCrumbsLbl")->text(), QStringLiteral("High Resolution-Night Drives-Blue Hour"));
  defaults.removeObject(source);
}
