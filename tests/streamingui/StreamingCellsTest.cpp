// The streaming cells: what a media song row writes for an item (duration, badges, title colour,
// favourite, check mark), the song row's playing mark and artwork address, and the picture
// loader that paints rows once their artwork arrived.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "library/model/BaseMediaItem.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace {

// Builds the row's item. The format is set with or without a file, so in the test without one it
// is the missing file, not a missing format, that brings the DRM text.
std::shared_ptr<BaseMediaItem> songItem(double seconds, bool withFile) {
  auto item = std::make_shared<BaseMediaItem>();
  item->setTitle(std::string("Blue Hour"));
  item->setArtist(std::string("Mira"));
  item->setAlbumTitle(std::string("Tides"));
  item->setPlaybackDuration(seconds);
  if (withFile) item->setAssetURL(platform::Url::parse("file:///music/blue.flac"));
  item->setAudioFormat(5);
  return item;
}

TEST(StreamingSongCellTest, DurationIsThePlaybackTimeRoundedUpWithTwoDigitMinutes) {
  struct Case {
    double seconds;
    const char* text;
  };
  // 225.2 s goes up to 226, which is 3 x 60 + 46. 59.01 s goes up to 60 and carries into the
  // minutes, so the rounding has to come before the split into minutes and seconds. Whole values
  // such as 600 stay as they are.
  for (const Case& c : {Case{225.2, "03:46"}, Case{600, "10:00"}, Case{59.01, "01:00"}, Case{0, "00:00"},
                        Case{5999, "99:59"}}) {
    StreamingSongCell cell;
    // The second argument hides the row number and the third is that number, so true and 0 give a
    // row without one.
    cell.setMediaItem(songItem(c.seconds, true), true, 0);
    EXPECT_EQ(cell.oPlaybackSecondLbl, QString::fromLatin1(c.text)) << c.seconds;
  }
}

TEST(StreamingSongCellTest, ItemWithFileShowsItsFormatAndNormalTitle) {
  StreamingSongCell cell;
  cell.setMediaItem(songItem(10, true), true, 0);
  EXPECT_EQ(cell.oFormatLbl, QStringLiteral("FLAC"));
  EXPECT_FALSE(cell.titleDimmed);
  // Artist and album share one label, joined by a slash with a space on each side.
  EXPECT_EQ(cell.oArtistLbl, QStringLiteral("Mira / Tides"));
  EXPECT_EQ(cell.oTitleLbl, QStringLiteral("Blue Hour"));
}

TEST(StreamingSongCellTest, ItemWithoutFileIsProtectedAndDimmed) {
  StreamingSongCell cell;
  cell.setMediaItem(songItem(10, false), true, 0);
  // The item still has its audio format, yet the missing asset address takes precedence and the
  // protected text replaces FLAC.
  EXPECT_EQ(cell.oFormatLbl, ui::Strings::ids("IDS_LBL_DRM"));
  EXPECT_TRUE(cell.titleDimmed);
}

TEST(StreamingSongCellTest, SamplingBadgeFollowsLoadedMetadata) {
  auto item = songItem(10, true);
  StreamingSongCell cell;
  cell.setMediaItem(item, true, 0);
  // Until the item says its metadata is loaded, the row shows the unknown text and normal badges.
  EXPECT_EQ(cell.oSamplingLbl, ui::Strings::ids("IDS_UNKNOWN_SAMPLING"));
  EXPECT_FALSE(cell.hiResBadges);

  // The item is changed completely before the cell is updated, since updateMetaData writes the
  // labels from the state the item has at that moment.
  item->setIsLoadedMetaData(true);
  item->setBitCount(24);
  item->setSamplingRate(96000);
  item->setIsHighReso(true);
  cell.updateMetaData(*item);
  // The rate is stored in hertz and shown in kilohertz: 96000 becomes 96.
  EXPECT_EQ(cell.oSamplingLbl, QStringLiteral("24bit/96kHz"));
  EXPECT_TRUE(cell.hiResBadges);

  // Loaded but nothing known: the unknown text, normal badges.
  item->setBitCount(0);
  item->setSamplingRate(0);
  item->setIsHighReso(false);
  // The loaded flag is still true, so it is the zero bit count and rate that bring back the
  // unknown text. The same cell is used again to show that the hi-res badges are taken back too.
  cell.updateMetaData(*item);
  EXPECT_EQ(cell.oSamplingLbl, ui::Strings::ids("IDS_UNKNOWN_SAMPLING"));
  EXPECT_FALSE(cell.hiResBadges);
}

TEST(StreamingSongCellTest, ReusedRowKeepsNothingOfItsEarlierItem) {
  auto favourite = songItem(10, true);
  favourite->setFavorite(1);
  StreamingSongCell cell;
  // The first use fills everything a row can carry over: favourite image and width, a shown number
  // and a normal title.
  cell.setMediaItem(favourite, false, 7);
  EXPECT_EQ(cell.favoriteWidth, 20);
  EXPECT_EQ(cell.favoriteImage, QStringLiteral("icon_list_favorite"));
  EXPECT_EQ(cell.oNoLbl, QStringLiteral("7"));
  EXPECT_TRUE(cell.numberShown);

  // The second item differs in each of these points, so a field that setMediaItem set only when
  // needed, without resetting it, would keep its old value and fail below.
  cell.setMediaItem(songItem(10, false), true, 0);
  EXPECT_EQ(cell.favoriteWidth, 0);
  EXPECT_TRUE(cell.favoriteImage.isEmpty());
  EXPECT_FALSE(cell.numberShown);
  EXPECT_TRUE(cell.titleDimmed);
}

TEST(StreamingSongCellTest, CheckMarkImagesAndArrow) {
  StreamingSongCell cell;
  // The check box and the arrow exclude each other: turning the box on hides the arrow, and
  // turning it off brings the arrow back.
  cell.setCheckBox(true);
  EXPECT_FALSE(cell.isArrowShown());
  EXPECT_EQ(cell.checkImage(), QStringLiteral("list_check_1_off"));
  cell.setCheckOn(true);
  // In the image names 1 stands for unchecked and 2 for checked, while the ending tells the normal
  // image (off) from the highlighted one (on).
  EXPECT_EQ(cell.checkImage(), QStringLiteral("list_check_2_off"));
  EXPECT_EQ(cell.checkHighlightedImage(), QStringLiteral("list_check_2_on"));
  cell.setCheckEnable(false);
  EXPECT_DOUBLE_EQ(cell.checkAlpha(), 0.3);
  cell.setCheckBox(false);
  EXPECT_TRUE(cell.isArrowShown());
  // The explicit hide wins even though the check box is off at this point.
  cell.setArrowHide(true);
  EXPECT_FALSE(cell.isArrowShown());
}

TEST(SpotifySongListCellTest, PlayingSwapsDurationForTheMeter) {
  SpotifySongListCell cell;
  // The texts go in as duration, artist line, format and title. They are all strings, so two in
  // the wrong order would still compile.
  cell.setCellInformation({}, QStringLiteral("03:07"), QStringLiteral("A / B"), QStringLiteral("AAC"),
                          QStringLiteral("Song"), 5, QStringLiteral("https://img.example/1.jpg"));
  EXPECT_FALSE(cell.meterShown);
  EXPECT_FALSE(cell.durationHidden);
  // The two flags change together, so a row shows either the meter or the duration, and stopping
  // restores the duration.
  cell.setSpotifyMusicPlaying(true);
  EXPECT_TRUE(cell.meterShown);
  EXPECT_TRUE(cell.durationHidden);
  cell.setSpotifyMusicPlaying(false);
  EXPECT_FALSE(cell.meterShown);
  EXPECT_FALSE(cell.durationHidden);
}

TEST(SpotifySongListCellTest, ArtworkLoadsOnlyForStreamingSources) {
  for (int64_t source : {0, 1, 5, 6}) {
    SpotifySongListCell cell;
    cell.setCellInformation({}, {}, {}, {}, QStringLiteral("Song"), source, QStringLiteral("https://img.example/a.jpg"));
    // Sources 5 and 6 keep the picture address. For 0 and 1 it is dropped although one was given,
    // so the row has nothing to load.
    EXPECT_EQ(cell.imageUrl.isEmpty(), source != 5 && source != 6) << source;
  }
}

TEST(SpotifyPlayListCustomCellTest, CaptionHoldsArtistLineOnlyWhenGiven) {
  SpotifyPlayListCustomCell cell;
  cell.spotifyPlayListCellLabel = QStringLiteral("Night Drive");
  // Without an artist the caption must not end in a line break, which would add an empty second
  // line.
  EXPECT_EQ(cell.caption(), QStringLiteral("Night Drive"));
  cell.spotifyArtistNameLabel = QStringLiteral("Mira");
  EXPECT_EQ(cell.caption(), QStringLiteral("Night Drive\nMira"));
}

// Fetches from a table, run when the test says.
struct PictureTable {
  // Maps an address to the colour of its picture. An address that is not in the map stands for a
  // picture that cannot be fetched.
  std::map<QString, QColor> colours;
  // Work handed over by the loader waits here until runAll, so a test can look at the state before
  // any result has come.
  std::vector<std::function<void()>> queued;
  // Counts fetches that were run, not those still queued.
  int fetches = 0;

  // Both functions keep a pointer to this table, so the table must be alive whenever the loader
  // queues work or that work runs.
  void install(StreamingImageLoader& loader) {
    loader.setFetch([this](const QString& address) {
      ++fetches;
      auto it = colours.find(address);
      if (it == colours.end()) return QImage();
      // The picture is 40 x 40, larger than the 20 the tests ask for, so the loader has to scale
      // it.
      QImage image(40, 40, QImage::Format_RGB32);
      image.fill(it->second);
      return image;
    });
    loader.setExecutor([this](std::function<void()> work) { queued.push_back(std::move(work)); });
  }
  void runAll() {
    // The queue is moved out first, so work that queues more work does not change the list being
    // walked; the new work waits for the next runAll. The settle afterwards lets the results reach
    // the loader's thread.
    auto work = std::move(queued);
    queued.clear();
    for (auto& w : work) w();
    ui::settle();
  }
};

TEST(StreamingImageLoaderTest, FetchesEachAddressOnceAndRemembersMisses) {
  StreamingImageLoader loader;
  PictureTable table;
  table.colours[QStringLiteral("https://img.example/red.jpg")] = Qt::red;
  table.install(loader);
  int changes = 0;
  QObject::connect(&loader, &StreamingImageLoader::changed, [&] { ++changes; });

  EXPECT_TRUE(loader.pixmap(QStringLiteral("https://img.example/red.jpg"), 20).isNull());
  EXPECT_TRUE(loader.pixmap(QStringLiteral("https://img.example/red.jpg"), 30).isNull());
  EXPECT_TRUE(loader.pixmap(QStringLiteral("https://img.example/none.jpg"), 20).isNull());
  // Three calls name two addresses. The size is not part of what identifies a fetch, so 20 and 30
  // share one.
  EXPECT_EQ(table.queued.size(), 2u);
  table.runAll();
  // The failed address is reported as well, so a listener hears of a miss as it does of a picture.
  EXPECT_EQ(changes, 2);

  const QPixmap red = loader.pixmap(QStringLiteral("https://img.example/red.jpg"), 20);
  ASSERT_FALSE(red.isNull());
  EXPECT_EQ(red.width(), 20);
  EXPECT_EQ(red.toImage().pixelColor(10, 10), QColor(Qt::red));
  EXPECT_TRUE(loader.pixmap(QStringLiteral("https://img.example/none.jpg"), 20).isNull());
  EXPECT_TRUE(loader.isKnownWithoutPicture(QStringLiteral("https://img.example/none.jpg")));
  EXPECT_TRUE(loader.pixmap(QString(), 20).isNull());
  // Neither the known miss nor the empty address queued anything, so a row without a picture does
  // not start a fetch each time it is painted.
  EXPECT_TRUE(table.queued.empty());
  EXPECT_EQ(table.fetches, 2);
}

TEST(StreamingImageLoaderTest, ResultAfterTheLoaderWentIsDropped) {
  PictureTable table;
  table.colours[QStringLiteral("https://img.example/red.jpg")] = Qt::red;
  {
    StreamingImageLoader loader;
    table.install(loader);
    loader.pixmap(QStringLiteral("https://img.example/red.jpg"), 20);
  }
  table.runAll();  // no crash, nothing to deliver to
  // The fetch still runs after the loader has been destroyed, so the queued work must own what it
  // calls and reach the loader only if that is still there.
  EXPECT_EQ(table.fetches, 1);
}

TEST(StreamingCellRendererTest, SongRowPaintsItsPictureOnceLoaded) {
  StreamingImageLoader loader;
  PictureTable table;
  table.colours[QStringLiteral("https://img.example/green.jpg")] = Qt::green;
  table.install(loader);
  streamingcell::SongListCellRenderer renderer(&loader);
  SpotifySongListCell cell;
  cell.setCellInformation({}, QStringLiteral("03:07"), QStringLiteral("Mira / Tides"), QStringLiteral("AAC"),
                          QStringLiteral("Blue Hour"), 6, QStringLiteral("https://img.example/green.jpg"));
  auto paint = [&] {
    QImage canvas(360, renderer.height(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    renderer.paint(painter, canvas.rect(), QVariant::fromValue(cell), {});
    painter.end();
    return canvas;
  };
  // The picture sits at the row's left; its middle is well inside.
  const QPoint middle(10 + (renderer.height() - 10) / 2, renderer.height() / 2);
  // The first paint finds no picture and thereby asks for it, which puts the fetch in the queue
  // that runAll then works off.
  EXPECT_NE(paint().pixelColor(middle), QColor(Qt::green));
  table.runAll();
  EXPECT_EQ(paint().pixelColor(middle), QColor(Qt::green));
}

// A streaming song row of a favourite shows the favourite image where a plain row has nothing,
// and a hi-res song's badges are in (0, 131, 255).
TEST(StreamingCellRendererTest, SongRowShowsTheFavouriteImageAndHiResBadges) {
  // Without the image both paintings would be equal, and the comparison below would fail for a
  // reason that has nothing to do with the row.
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("icon_list_favorite")));
  streamingcell::StreamingSongCellRenderer renderer;
  auto paint = [&](const std::shared_ptr<BaseMediaItem>& item) {
    StreamingSongCell cell;
    cell.setMediaItem(item, true, 0);
    QImage canvas(360, renderer.height(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    renderer.paint(painter, canvas.rect(), QVariant::fromValue(cell), {});
    return canvas;
  };
  auto item = songItem(10, true);
  item->setIsHighReso(true);
  item->setBitCount(24);
  item->setSamplingRate(96000);
  item->setIsLoadedMetaData(true);
  // Painted before the favourite is set on the same item, so the favourite image is the one thing
  // that can differ between the two pictures.
  const QImage plain = paint(item);
  item->setFavorite(1);
  const QImage favourite = paint(item);
  // Gives the smallest rectangle around all differing pixels, or an empty one when the pictures
  // are equal.
  auto differs = [](const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect changed = differs(plain, favourite);
  ASSERT_FALSE(changed.isEmpty());
  const QPixmap image = ui::ImageStore::named(QStringLiteral("icon_list_favorite"), {20, 20});
  // The image may have transparent margins, so its visible part is measured on its own. If that
  // starts at (2, 3) and the row changed from (302, 13) on, the image was drawn at (300, 10).
  QImage alone(20, 20, QImage::Format_ARGB32), empty(20, 20, QImage::Format_ARGB32);
  alone.fill(Qt::white);
  empty.fill(Qt::white);
  // The painter is a temporary that ends with the statement, so the picture is complete and free
  // to be read on the next line.
  QPainter(&alone).drawPixmap(0, 0, image);
  QImage expected = plain;
  QPainter(&expected).drawPixmap(changed.topLeft() - differs(alone, empty).topLeft(), image);
  // Comparing whole pictures also shows that a favourite changes nothing else in the row.
  EXPECT_EQ(favourite, expected);
  // Counts exact matches, so the blended edge pixels of the text do not add to it; more than 20
  // are needed to rule out a stray hit.
  int blue = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) blue += plain.pixelColor(x, y) == QColor(0, 131, 255);
  EXPECT_GT(blue, 20);
}

}  // namespace
