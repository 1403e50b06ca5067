// The media rows: their texts and badge colours from the item, and the loader that fetches
// artwork and metadata once per item and tells the list to repaint.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/cells/MediaCellText.h"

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
           Case{"cd mp3", true, true, false, 4, 16, 44100, "MP3", "16bit/44.1kHz", false, false},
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
  EXPECT_EQ(cache.identifier(), before + 1);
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

}  // namespace
