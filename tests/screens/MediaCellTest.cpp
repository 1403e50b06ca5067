// The media rows: their texts and badge colours from the item, the loader that fetches
// artwork and metadata once per item and tells the list to repaint, and the laid-out texts the
// rows keep between repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QFont>
#include <QFontMetrics>
#include <functional>
#include <map>
#include <QPainter>
#include <QPainterPath>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/RowStandInItem.h"
#include "platform/Image.h"
#include "platform/LocalizedString.h"
#include "platform/RunLoop.h"
#include "screens/cells/CellTextCache.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/cells/MediaCellText.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/library/TitleInfoCell.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"

namespace {

std::shared_ptr<BaseMediaItem> song(const std::string& file, bool loaded = true) {
  auto item = std::make_shared<BaseMediaItem>();
  item->setTitle(file);
  if (!file.empty()) item->setAssetURL(platform::Url::parse("file:///nowhere/" + file));
  item->setIsLoadedMetaData(loaded);
  return item;
}

TEST(MediaCellText, DurationIsRoundedUpToWholeSeconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : {Case{59.2, "1:00"}, Case{0.4, "0:01"}, Case{0, "0:00"}, Case{61, "1:01"}, Case{3599.5, "60:00"}})
    EXPECT_EQ(mediacell::durationText(c.seconds), c.text) << c.seconds;
}

TEST(MediaCellText, BadgesAndTitleColourFollowTheItem) {
  struct Case {
    const char* name;
    bool file, loaded, highRes;
    int32_t format, bits;
    uint32_t rate;
    const char* formatText;
    const char* samplingText;
    bool blue, grey;
  };
  for (const Case& c : {
           Case{"hi-res flac", true, true, true, 5, 24, 96000, "FLAC", "24bit/96kHz", true, false},
           // Lossy files have no depth: the decoder's 16 bits are not shown.
           Case{"cd mp3", true, true, false, 4, 16, 44100, "MP3", "44.1kHz", false, false},
           Case{"aac", true, true, false, 3, 16, 48000, "AAC", "48kHz", false, false},
           Case{"mp3 without a rate", true, true, false, 4, 16, 0, "MP3", "Unknown", false, false},
           Case{"cd wav", true, true, false, 1, 16, 44100, "WAV", "16bit/44.1kHz", false, false},
           Case{"flac without a depth", true, true, false, 5, 0, 44100, "FLAC", "44.1kHz", false, false},
           Case{"not loaded yet", true, false, true, 5, 24, 96000, "FLAC", "Unknown", false, false},
           Case{"loaded, nothing known", true, true, true, 1, 0, 0, "WAV", "Unknown", true, false},
           Case{"no file", false, true, false, 5, 16, 44100, "DRM", "16bit/44.1kHz", false, true},
           Case{"unknown format", true, true, false, 42, 16, 44100, "Unknown", "16bit/44.1kHz", false, false},
       }) {
    SCOPED_TRACE(c.name);
    auto item = song(c.file ? "a.flac" : "", c.loaded);
    item->setIsHighReso(c.highRes);
    item->setAudioFormat(c.format);
    item->setBitCount(c.bits);
    item->setSamplingRate(c.rate);
    EXPECT_EQ(mediacell::formatBadgeText(*item), c.formatText);
    EXPECT_EQ(mediacell::samplingBadgeText(*item), c.samplingText);
    EXPECT_EQ(mediacell::highResBadges(*item), c.blue);
    EXPECT_EQ(mediacell::greyTitle(*item), c.grey);
  }
  auto item = song("b.flac");
  item->setArtist(std::string("Artist"));
  item->setAlbumTitle(std::string("Album"));
  EXPECT_EQ(mediacell::songInfoText(*item), "Artist / Album");
  EXPECT_EQ(mediacell::totalSongPlaybackText(12, 2999.2), "12 songs, 50:00");
  EXPECT_EQ(mediacell::totalSongPlaybackText(1, 185), "1 song, 3:05");
}

// A 4 x 4 opaque picture of one colour.
std::shared_ptr<const platform::Image> picture() {
  platform::Data pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {uint8_t(200), uint8_t(100), uint8_t(50), uint8_t(255)});
  return std::make_shared<const platform::Image>(std::move(*platform::Image::fromPixels(4, 4, std::move(pixels))));
}

TEST(MediaCellLoader, CachedArtworkIsShownAtOnceAndMissingArtworkAskedForOnce) {
  ArtworkImageCacheManager cache;
  mediacell::MediaCellLoader loader(&cache);
  int changes = 0;
  QObject::connect(&loader, &mediacell::MediaCellLoader::changed, [&] { ++changes; });

  auto cached = song("cached.flac");
  const std::string key = ArtworkImageCacheManager::cacheKeyFromMediaItem(*cached, 160, 160);
  auto image = picture();
  cache.setCacheImage(image, key, ArtworkImageCacheManager::costOfImage(*image));
  const QPixmap pixmap = loader.artwork(cached, 160);
  ASSERT_FALSE(pixmap.isNull());
  EXPECT_EQ(pixmap.toImage().pixelColor(1, 1), QColor(200, 100, 50));
  EXPECT_EQ(loader.pendingArtworkLoads(), 0u);

  // An item without a picture: one load however often its row is painted, then remembered.
  auto bare = song("bare.flac");
  const uint64_t before = cache.identifier();
  EXPECT_TRUE(loader.artwork(bare, 160).isNull());
  EXPECT_TRUE(loader.artwork(bare, 160).isNull());
  EXPECT_EQ(loader.pendingArtworkLoads(), 1u);
  EXPECT_EQ(cache.identifier(), before) << "queued once the paint is over, not from inside it";
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loader.pendingArtworkLoads() == 0; },
                                                 std::chrono::seconds(20)));
  EXPECT_TRUE(loader.isKnownWithoutArtwork(*bare, 160));
  EXPECT_TRUE(loader.artwork(bare, 160).isNull());
  EXPECT_EQ(cache.identifier(), before + 1);
  EXPECT_EQ(changes, 0);  // nothing arrived worth a repaint

  // Another size is another picture; a null item or size asks nothing.
  EXPECT_TRUE(loader.artwork(nullptr, 160).isNull());
  EXPECT_TRUE(loader.artwork(bare, 0).isNull());
  EXPECT_EQ(cache.identifier(), before + 1);
}

// A list closed right after its paint: the asks it made are dropped with it, and nothing is
// queued or told for it afterwards.
TEST(MediaCellLoader, AListClosedWithAsksStillToQueueLeavesNothingBehind) {
  ArtworkImageCacheManager cache;
  const uint64_t before = cache.identifier();
  {
    mediacell::MediaCellLoader loader(&cache);
    EXPECT_TRUE(loader.artwork(song("gone.flac"), 160).isNull());
    EXPECT_EQ(loader.pendingArtworkLoads(), 1u);
  }
  platform::RunLoop::main().runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(cache.identifier(), before);
}

// A load that lands with a picture in the cache (here put there while the load waited, as another
// list's load of the same key would) repaints the list, and the row then shows the picture.
TEST(MediaCellLoader, ALoadLandingWithAPictureRepaintsAndTheRowShowsIt) {
  ArtworkImageCacheManager cache;
  mediacell::MediaCellLoader loader(&cache);
  int changes = 0;
  QObject::connect(&loader, &mediacell::MediaCellLoader::changed, [&] { ++changes; });
  cache.operationQueue().setSuspended(true);
  auto item = song("late.flac");
  EXPECT_TRUE(loader.artwork(item, 96).isNull());
  EXPECT_EQ(loader.pendingArtworkLoads(), 1u);
  auto image = picture();
  cache.setCacheImage(image, ArtworkImageCacheManager::cacheKeyFromMediaItem(*item, 96, 96),
                      ArtworkImageCacheManager::costOfImage(*image));
  cache.operationQueue().setSuspended(false);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loader.pendingArtworkLoads() == 0; },
                                                 std::chrono::seconds(20)));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(loader.isKnownWithoutArtwork(*item, 96));
  const QPixmap shown = loader.artwork(item, 96);
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.toImage().pixelColor(2, 2), QColor(200, 100, 50));
}

// The loader's key sets: keys that share all but their last characters, or are empty, are told
// apart; and tens of thousands of file URLs (a long list scrolled end to end) are each kept once
// and found until erased.
TEST(CacheKeySet, KeepsEachKeyOnceAndFindsItUntilErased) {
  mediacell::CacheKeySet keys;
  const std::string base = "1-file:///home/someone/Music/A very long artist name/A long album title/";
  for (const std::string& key : {base + "01.flac-160.000000-160.000000", base + "01.flac-160.000000-160.000001",
                                 base + "01.flac-80.000000-80.000000", std::string(), base}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(keys.contains(key));
    EXPECT_TRUE(keys.insert(key));
    EXPECT_FALSE(keys.insert(key));
    EXPECT_TRUE(keys.contains(key));
  }
  EXPECT_EQ(keys.size(), 5u);
  keys.erase(base + "01.flac-160.000000-160.000000");
  keys.erase(base + "never there");
  EXPECT_FALSE(keys.contains(base + "01.flac-160.000000-160.000000"));
  EXPECT_TRUE(keys.contains(base + "01.flac-160.000000-160.000001"));
  EXPECT_EQ(keys.size(), 4u);

  mediacell::CacheKeySet many;
  auto keyOf = [&](int i) { return base + std::to_string(i) + ".flac-160.000000-160.000000"; };
  const int count = 30000;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(many.insert(keyOf(i))) << i;
  for (int i = 0; i < count; i += 2) many.erase(keyOf(i));
  EXPECT_EQ(many.size(), size_t(count / 2));
  for (int i = 0; i < count; ++i) ASSERT_EQ(many.contains(keyOf(i)), i % 2 == 1) << i;
}

TEST(MediaCellLoader, MetadataIsAskedForOncePerItemAndTheListRepaintsWhenItArrives) {
  mediacell::MediaCellLoader loader;
  int changes = 0;
  QObject::connect(&loader, &mediacell::MediaCellLoader::changed, [&] { ++changes; });
  auto loaded = song("loaded.flac", true);
  loader.needMetadata(loaded);
  EXPECT_EQ(loader.pendingMetadataLoads(), 0u);

  auto item = song("missing.flac", false);
  loader.needMetadata(item);
  loader.needMetadata(item);
  EXPECT_LE(loader.pendingMetadataLoads(), 1u);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return item->isLoadedMetaData() && loader.pendingMetadataLoads() == 0; },
                                                 std::chrono::seconds(20)));
  EXPECT_EQ(changes, 1);
  loader.needMetadata(item);  // loaded now: nothing more
  EXPECT_EQ(loader.pendingMetadataLoads(), 0u);
}

QFont pixelFont(int pixels, bool bold) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

TEST(CellTextCache, ElidesAsTheFontDoesAndKeepsEachTextUntilItIsTheOldest) {
  struct Case {
    const char* text;
    int width;
  };
  const QFont font = pixelFont(15, true);
  const QFontMetrics metrics(font);
  mediacell::CellTextCache cache;
  for (const Case& c : {Case{"Fits", 200}, Case{"A title far too long for the room it is given", 120},
                        Case{"Nothing at all fits", 0}, Case{"Not elided without a width", -1}, Case{"", 50},
                        Case{"Trailing spaces      ", 60}, Case{"混ざった title です", 70}}) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const auto& laidOut = cache.text(text, font, c.width);
    const QString expected = c.width < 0 ? text : metrics.elidedText(text, Qt::ElideRight, c.width);
    EXPECT_EQ(laidOut.shown, expected);
    EXPECT_EQ(laidOut.advance(), metrics.horizontalAdvance(expected));
    // Asked again: the same laid-out text, not a new one.
    EXPECT_EQ(&cache.text(text, font, c.width), &laidOut);
  }
  // Trailing spaces count towards the width, as the font's eliding counts them.
  const QString spaced = QStringLiteral("Fits          ");
  const int justTheWord = metrics.horizontalAdvance(QStringLiteral("Fits")) + 1;
  EXPECT_EQ(cache.text(spaced, font, justTheWord).shown, metrics.elidedText(spaced, Qt::ElideRight, justTheWord));
  // A changed text, width or font is another entry.
  const QString title = QStringLiteral("A title far too long for the room it is given");
  const auto& narrow = cache.text(title, font, 120);
  EXPECT_NE(cache.text(title, font, 300).shown, narrow.shown);
  EXPECT_NE(&cache.text(title, pixelFont(11, false), 120), &narrow);
  EXPECT_EQ(cache.text(title + "!", font, 1000).shown, title + "!");

  mediacell::CellTextCache small(2);
  const auto* a = &small.text(QStringLiteral("a"), font);
  small.text(QStringLiteral("b"), font);
  small.text(QStringLiteral("a"), font);  // now the newest
  small.text(QStringLiteral("c"), font);  // pushes out b
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(&small.text(QStringLiteral("a"), font), a);
  small.clear();
  EXPECT_EQ(small.size(), 0u);
}

// The rows draw their kept texts exactly where QPainter::drawText put them: a line whose font
// has leading, a line whose fallback font is taller than its own, and each alignment used.
TEST(CellTextCache, DrawsEveryTextWherePainterDrawTextDoes) {
  struct Case {
    const char* text;
    QFont font;
    int flags;  // 0: at a baseline
  };
  const QRect box(6, 4, 90, 30);
  for (const Case& c : {Case{"Blue Dream 112", pixelFont(15, true), 0}, Case{"The Neon Trio / Live", pixelFont(11, false), 0},
                        Case{"ミジつた 1512 / Live", pixelFont(11, false), 0}, Case{"16bit/44.1kHz", pixelFont(9, true), Qt::AlignCenter},
                        Case{"3:28", pixelFont(11, false), Qt::AlignRight | Qt::AlignVCenter},
                        Case{"不明", pixelFont(9, true), Qt::AlignCenter}, Case{"7", pixelFont(13, false), Qt::AlignHCenter | Qt::AlignBottom}}) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    mediacell::CellTextCache cache;
    QImage expected = blank(120, 40), drawn = blank(120, 40);
    {
      QPainter painter(&expected);
      painter.setFont(c.font);
      if (c.flags)
        painter.drawText(box, c.flags, text);
      else
        painter.drawText(box.left(), box.top() + QFontMetrics(c.font).ascent(), text);
    }
    {
      QPainter painter(&drawn);
      if (c.flags)
        mediacell::drawAligned(painter, box, c.flags, cache.text(text, c.font));
      else
        mediacell::drawAtBaseline(painter, box.left(), box.top() + QFontMetrics(c.font).ascent(), cache.text(text, c.font));
    }
    EXPECT_EQ(drawn, expected);
  }
}

// The badges' boxes cover exactly the pixels a rounded-rectangle path of the same box covers,
// wherever a row puts them, at both pixel ratios and with or without antialiasing.
TEST(MediaCellRenderers, BadgeBoxesCoverWhatTheirRoundedPathCovers) {
  struct Case {
    QRect box;
    double ratio;
    bool antialiased;
  };
  for (const Case& c : {Case{{0, 0, 6, 12}, 1, false}, Case{{3, 5, 41, 12}, 1, false}, Case{{17, 30, 62, 13}, 1, false},
                        Case{{3, 5, 41, 12}, 2, false}, Case{{1, 2, 23, 11}, 2, true}, Case{{9, 21, 58, 12}, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.box.x() << "," << c.box.y() << " " << c.box.width() << "x" << c.box.height()
                                    << " ratio " << c.ratio << (c.antialiased ? " antialiased" : ""));
    QImage expected = blank(int(100 * c.ratio), int(50 * c.ratio));
    expected.setDevicePixelRatio(c.ratio);
    QImage drawn = expected;
    const QColor colour(0, 131, 255);
    {
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::Antialiasing, c.antialiased);
      QPainterPath path;
      path.addRoundedRect(c.box, 1, 1);
      painter.fillPath(path, colour);
    }
    // The first fill of a size keeps its outline, the one on `drawn` uses the kept one.
    QImage scratch = expected;
    for (QImage* image : {&scratch, &drawn}) {
      QPainter painter(image);
      painter.setRenderHint(QPainter::Antialiasing, c.antialiased);
      mediacell::fillBadgeBox(painter, c.box, colour);
      EXPECT_EQ(painter.transform(), QTransform());
    }
    EXPECT_EQ(drawn, expected);
  }
}

QImage paintSong(const mediacell::SongCellRenderer& renderer, const mediacell::SongCellData& data, int width) {
  QImage image = blank(width, renderer.height());
  QPainter painter(&image);
  renderer.paint(painter, QRect(0, 0, width, renderer.height()), QVariant::fromValue(data), {});
  return image;
}

// A row whose song is not read yet shows its title alone: no badge (a song without an address
// reads as DRM), no length and no info line, which its read row then shows.
TEST(MediaCellRenderers, ARowNotReadYetShowsItsTitleAndNothingElse) {
  mediacell::SongCellRenderer renderer(nullptr);
  mediacell::SongCellData data;
  constexpr int kWidth = 360;
  data.item = std::make_shared<RowStandInItem>("Amber 1");
  const QImage standIn = paintSong(renderer, data, kWidth);
  const QImage empty = blank(kWidth, renderer.height());
  // Right of the artwork, above the separator: the title's line holds the title, and below
  // it the row is bare.
  const int left = renderer.height() + 10;
  const int titleBottom = 8 + QFontMetrics(QFont()).height() + 4;
  const QRect title(left, 0, kWidth - left, titleBottom);
  const QRect below(left, titleBottom, kWidth - left, renderer.height() - titleBottom - 2);
  EXPECT_NE(standIn.copy(title), empty.copy(title));
  EXPECT_EQ(standIn.copy(below), empty.copy(below));
  // A read row with that title says more there.
  data.item = song("a.flac");
  data.item->setTitle(std::string("Amber 1"));
  EXPECT_NE(paintSong(renderer, data, kWidth).copy(below), empty.copy(below));
}

// A row repainted by a renderer that has painted it before shows what a new renderer shows,
// after each change that alters its texts.
TEST(MediaCellRenderers, ARowRepaintedAfterItsTitleWidthOrLanguageChangedShowsTheNewText) {
  struct LanguageBack {
    std::string was = platform::preferredLanguage();
    ~LanguageBack() { platform::setPreferredLanguage(was); }
  } languageBack;
  platform::setPreferredLanguage("en");
  mediacell::SongCellRenderer kept(nullptr);
  mediacell::SongCellData data;
  data.item = song("a.flac", false);  // the sampling badge says "unknown" in the language
  data.item->setTitle(std::string("First title"));
  data.item->setArtist(std::string("Someone"));
  data.item->setAlbumTitle(std::string("Somewhere"));
  int width = 360;
  QImage before = paintSong(kept, data, width);
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  for (const Change& change : {
           Change{"title", [&] { data.item->setTitle(std::string("Second title, longer than the row has room for")); }},
           Change{"width", [&] { width = 250; }},
           Change{"language", [&] { platform::setPreferredLanguage("ja"); }},
           Change{"info line", [&] { data.info = QStringLiteral("Another line"); }},
       }) {
    SCOPED_TRACE(change.name);
    change.apply();
    const QImage after = paintSong(kept, data, width);
    EXPECT_EQ(after, paintSong(mediacell::SongCellRenderer(nullptr), data, width));
    EXPECT_NE(after, before.copy(0, 0, width, before.height()));
    before = after;
  }
}

TEST(MediaCellRenderers, PaintSongAndAlbumRowsWithAndWithoutArtwork) {
  ArtworkImageCacheManager cache;
  mediacell::MediaCellLoader loader(&cache);
  mediacell::SongCellRenderer songs(&loader);
  mediacell::AlbumCellRenderer albums(&loader);
  QImage canvas(360, songs.height() + albums.height(), QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  mediacell::SongCellData songData;
  songData.item = song("long.flac");
  songData.item->setTitle(std::string("a long title that does not fit in the row at all"));
  songData.item->setFavorite(1);
  songData.checkBox = true;
  songData.checkOn = true;
  songs.paint(painter, QRect(0, 0, 360, songs.height()), QVariant::fromValue(songData), {});
  mediacell::AlbumCellData albumData;
  albumData.item = song("album.flac");
  albumData.item->setAlbumTitle(std::string("Album"));
  albumData.songCount = 3;
  albums.paint(painter, QRect(0, songs.height(), 360, albums.height()), QVariant::fromValue(albumData), {});
  // A row without an item paints only its separator.
  songs.paint(painter, QRect(0, 0, 360, songs.height()), QVariant::fromValue(mediacell::SongCellData{}), {});
  painter.end();
  // Both rows asked for their artwork at the row's pixel size.
  EXPECT_EQ(loader.pendingArtworkLoads(), 2u);
}

// The colours a row is painted in: the badges of a hi-res song in (0, 131, 255), of any other in
// (159, 160, 160), and the title of a song that cannot play in (181, 181, 182); a selected row
// keeps them over its fill.
TEST(MediaCellRenderers, SongRowsPaintTheirBadgesAndUnplayableTitleInTheirColours) {
  const QColor hiRes(0, 131, 255), normal(159, 160, 160), unplayable(181, 181, 182);
  struct Case {
    const char* name;
    bool file, highRes;
    QColor badge, other;
    bool grey;
  };
  mediacell::SongCellRenderer renderer(nullptr);
  for (const Case& c : {Case{"hi-res flac", true, true, hiRes, normal, false},
                        Case{"cd flac", true, false, normal, hiRes, false},
                        Case{"no file", false, false, normal, hiRes, true}}) {
    SCOPED_TRACE(c.name);
    mediacell::SongCellData data;
    data.item = song(c.file ? "a.flac" : "", true);
    data.item->setTitle(std::string("WWWWWWWW"));
    data.item->setIsHighReso(c.highRes);
    data.item->setAudioFormat(5);
    data.item->setBitCount(c.highRes ? 24 : 16);
    data.item->setSamplingRate(c.highRes ? 96000 : 44100);
    for (bool selected : {false, true}) {
      SCOPED_TRACE(selected ? "selected" : "not selected");
      ui::CellState state;
      state.selected = selected;
      QImage row = blank(360, renderer.height());
      {
        QPainter painter(&row);
        renderer.paint(painter, row.rect(), QVariant::fromValue(data), state);
      }
      std::map<QRgb, int> counts;
      for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) ++counts[row.pixel(x, y) | 0xff000000u];
      EXPECT_GT(counts[c.badge.rgb()], 20);
      EXPECT_EQ(counts[c.other.rgb()], 0);
      EXPECT_EQ(counts[unplayable.rgb()] > 0, c.grey);
    }
  }
}

// A favourite song shows the favourite image in its row, pixel for pixel, where a song that is
// not a favourite has nothing.
TEST(MediaCellRenderers, AFavouriteRowShowsTheFavouriteImage) {
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("icon_list_favorite")));
  mediacell::SongCellRenderer renderer(nullptr);
  mediacell::SongCellData data;
  data.item = song("a.flac");
  const QImage plain = paintSong(renderer, data, 360);
  data.item->setFavorite(1);
  const QImage favourite = paintSong(renderer, data, 360);
  // Where the two rows differ, and where the image alone has paint.
  auto painted = [](const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect changed = painted(plain, favourite);
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_LE(changed.width(), 20);
  const QPixmap image = ui::ImageStore::named(QStringLiteral("icon_list_favorite"), {20, 20});
  QImage alone = blank(20, 20);
  QPainter(&alone).drawPixmap(0, 0, image);
  const QRect ink = painted(alone, blank(20, 20));
  QImage expected = plain;
  QPainter(&expected).drawPixmap(changed.topLeft() - ink.topLeft(), image);
  EXPECT_EQ(favourite, expected);
}

// In check-mark mode a song row and a playlist row show the list check image at the row's right
// edge, pixel for pixel: "list_check_2_off" ticked, "list_check_1_off" not, and the "_on" image
// of either while the row is highlighted.
TEST(MediaCellRenderers, CheckMarkRowsShowTheListCheckImages) {
  constexpr int kWidth = 360, kSide = mediacell::kCheckSide;
  struct Case {
    bool on, highlighted;
    const char* image;
  };
  mediacell::SongCellRenderer songs(nullptr);
  screens::PlaylistCellRenderer playlists(nullptr);
  for (const Case& c : {Case{true, false, "list_check_2_off"}, Case{false, false, "list_check_1_off"},
                        Case{true, true, "list_check_2_on"}, Case{false, true, "list_check_1_on"}}) {
    SCOPED_TRACE(c.image);
    ASSERT_TRUE(ui::ImageStore::exists(QString::fromLatin1(c.image)));
    ui::CellState state;
    state.selected = c.highlighted;
    mediacell::SongCellData song;
    song.item = ::song("a.flac");
    song.checkBox = true;
    song.checkOn = c.on;
    song.indexTitlesHidden = true;
    screens::PlaylistCellData playlist;
    playlist.title = QStringLiteral("Evening");
    playlist.checkBox = true;
    playlist.checkOn = c.on;
    struct Row {
      const char* name;
      const ui::CellRenderer& renderer;
      QVariant data;
    };
    for (const Row& row : {Row{"song", songs, QVariant::fromValue(song)}, Row{"playlist", playlists, QVariant::fromValue(playlist)}}) {
      SCOPED_TRACE(row.name);
      const int height = row.renderer.height();
      QImage painted = blank(kWidth, height);
      {
        QPainter painter(&painted);
        row.renderer.paint(painter, QRect(0, 0, kWidth, height), row.data, state);
      }
      // Ten pixels in from the right edge, in the middle of the row.
      const QRect box(kWidth - 1 - 10 - kSide, QRect(0, 0, kWidth, height).center().y() - kSide / 2, kSide, kSide);
      QImage expected(box.size(), QImage::Format_ARGB32);
      expected.fill(painted.pixel(1, box.center().y()));
      QPainter(&expected).drawPixmap(0, 0, ui::ImageStore::named(QString::fromLatin1(c.image), box.size()));
      EXPECT_EQ(painted.copy(box), expected);
    }
  }
}

// A category row's title and info line share one colour: the list's text colour, or the named
// greyed colour when the row cannot be chosen.
TEST(MediaCellRenderers, CategoryRowsPaintTitleAndInfoInTheTitlesColour) {
  screens::TitleInfoCellRenderer renderer;
  screens::TitleInfoCellData data;
  data.title = QStringLiteral("WWWWWWWW");
  data.info = QStringLiteral("WWWWWWWWWWWW");
  data.indexTitlesHidden = true;
  constexpr int kWidth = 360;
  const int height = renderer.height();
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "greyed");
    ui::CellState state;
    state.enabled = enabled;
    QImage row = blank(kWidth, height);
    {
      QPainter painter(&row);
      renderer.paint(painter, row.rect(), QVariant::fromValue(data), state);
    }
    const QColor expected = enabled ? QApplication::palette().color(QPalette::Text)
                                    : ui::ColorStore::named(QStringLiteral("grayOutTextColor"));
    // The title fills the upper half of the row's text, the info line the lower.
    auto inColour = [&](int top, int bottom) {
      int count = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = 0; x < kWidth; ++x) count += row.pixelColor(x, y) == expected;
      return count;
    };
    EXPECT_GT(inColour(0, height / 2), 10);
    EXPECT_GT(inColour(height / 2, height - 1), 10);
  }
}

}  // namespace
