// Artwork of media items: the shared scaling rule, covers read from library and storage
// files, and pictures downloaded for media-server, image and streaming items, within the
// download's bounds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fakes/FakeHttpServer.h"
#include "fakes/FakeStorage.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "library/model/RemoteImageFetch.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/StorageItem.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace {

// Fills every channel, alpha included, with 0x80 and encodes the picture at quality 0.8, so that
// covers differ by size alone. If encoding fails the result is an empty body rather than a crash.
std::vector<uint8_t> jpeg(uint32_t width, uint32_t height) {
  // The cast comes first so that the whole product is computed in size_t and not in 32 bits; each
  // pixel takes four bytes.
  platform::Data rgba(size_t(width) * height * 4, 0x80);
  auto image = platform::Image::fromPixels(width, height, std::move(rgba));
  EXPECT_TRUE(image);
  return image ? image->jpegRepresentation(0.8).value_or(platform::Data{}) : platform::Data{};
}

// An absent picture counts as 0x0, so a missing cover fails the size comparison instead of
// dereferencing an empty optional.
std::pair<uint32_t, uint32_t> sizeOf(const std::optional<platform::Image>& image) {
  return image ? std::pair{image->width(), image->height()} : std::pair{0u, 0u};
}

// The expected sizes follow one factor for both sides, the smaller of the two target ratios and at
// most 1. For 1000x500 in 300x300 the ratios are 0.3 and 0.6, so 0.3 gives 300x150; 200x200 would
// need 1.5 and stays as it is.
TEST(MediaItemArtwork, ResizeShrinksToFitAndNeverEnlarges) {
  const struct {
    uint32_t width, height;
    double targetWidth, targetHeight;
    std::pair<uint32_t, uint32_t> expected;
  } cases[] = {
      {1000, 500, 300, 300, {300, 150}},
      {500, 1000, 300, 300, {150, 300}},
      {200, 200, 300, 300, {200, 200}},
      {400, 100, 300, 300, {300, 75}},  // only wider than the target
  };
  for (const auto& c : cases) {
    auto image = platform::Image::fromPixels(c.width, c.height, platform::Data(size_t(c.width) * c.height * 4, 1));
    // The picture is moved into the call, which is why each case builds its own.
    EXPECT_EQ(sizeOf(BaseMediaItem::resizeArtworkImage(std::move(image), c.targetWidth, c.targetHeight)), c.expected)
        << c.width << "x" << c.height;
  }
  // No picture in must give no picture out, so callers can pass on a failed load unchecked.
  EXPECT_FALSE(BaseMediaItem::resizeArtworkImage(std::nullopt, 300, 300));
}

TEST(MediaItemArtwork, CoversOfLibraryAndStorageFiles) {
  // The 2:1 shape makes a stretched result visible: fitted to 200x200 it must become 200x100.
  const auto cover = jpeg(800, 400);
  mediatest::writeFlac(platform::Paths::documents() / "Art" / "with cover.flac", 44100, 16, {"TITLE=x"}, cover);
  mediatest::writeFlac(platform::Paths::documents() / "Art" / "bare.flac", 44100, 16, {"TITLE=y"});
  // The row carries just a path and a format code. The path starts with a slash but is resolved
  // below the documents folder, where the files above were written.
  auto song = [](const char* path) {
    auto row = std::make_shared<SongItemData>();
    row->path = path;
    row->format_type = 5;
    return DocumentItem(row);
  };
  const DocumentItem withCover = song("/Art/with cover.flac");
  EXPECT_EQ(sizeOf(withCover.artworkImageWithSize(200, 200)), (std::pair{200u, 100u}));
  const auto artwork = withCover.artwork();
  // Fatal on purpose, since the next lines dereference the pointer.
  ASSERT_NE(artwork, nullptr);
  EXPECT_EQ(artwork->boundsWidth(), 800u);
  EXPECT_EQ(artwork->boundsHeight(), 400u);
  // The artwork object hands out the picture at its own 800 pixels even when asked for 10; scaling
  // belongs to artworkImageWithSize.
  EXPECT_EQ(artwork->imageWithSize(10, 10)->width(), 800u);
  EXPECT_FALSE(song("/Art/bare.flac").artworkImageWithSize(200, 200));
  EXPECT_EQ(song("/Art/bare.flac").artwork(), nullptr);
  // No such file was written, and the item must answer with no picture, just as for a file without
  // a cover.
  EXPECT_FALSE(song("/Art/missing.flac").artworkImageWithSize(200, 200));

  const auto card = testsupport::makeTempDir("card");
  // The fake serves the temporary folder as a storage, so the file written as A/c.flac is reached
  // through the storage URL of the same relative path.
  FakeStorage storage(card);
  mediatest::writeFlac(card / "A" / "c.flac", 44100, 16, {}, cover);
  StorageItem onCard(OvFileInfo{FakeStorage::storageURL("A/c.flac"), false, 0});
  EXPECT_EQ(sizeOf(onCard.artworkImageWithSize(100, 100)), (std::pair{100u, 50u}));
  EXPECT_FALSE(StorageItem().artworkImageWithSize(100, 100));
}

TEST(MediaItemArtwork, RemotePicturesAreFetchedWithinBounds) {
  // Fetched pictures are shared between items, so the test starts with none kept from earlier
  // ones.
  RemoteImageFetch::forgetSharedImages();
  FakeHttpServer server;
  server.serve("small.jpg", jpeg(160, 160));
  server.serve("large.jpg", jpeg(1200, 600));
  server.serve("text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  server.serve("empty", {});
  // One byte more than the largest body the fetch accepts.
  server.serve("huge", std::vector<uint8_t>(RemoteImageFetch::kMaxBodyBytes + 1, 0xFF));

  EXPECT_EQ(sizeOf(RemoteImageFetch::imageWithURL(server.url("small.jpg"))), (std::pair{160u, 160u}));
  // Each address must yield no picture: bodies that are text, empty or too long, a name the server
  // was not given, two schemes other than HTTP, and text that is no address.
  for (const std::string& refused : {server.url("text"), server.url("empty"), server.url("huge"),
                                     server.url("absent"), std::string("ftp://127.0.0.1/small.jpg"),
                                     std::string("file:///etc/hostname"), std::string("not a url")}) {
    EXPECT_FALSE(RemoteImageFetch::imageWithURL(refused)) << refused;
  }

  // A media server's largest art is the one fetched.
  const auto object = mediatest::firstObject(
      "<DIDL-Lite xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\"><item id=\"1\">"
      "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">" + server.url("small.jpg") + "</upnp:albumArtURI>"
      "<upnp:albumArtURI dlna:profileID=\"JPEG_LRG\">" + server.url("large.jpg") + "</upnp:albumArtURI>"
      "</item></DIDL-Lite>");
  // The large art is 1200x600 and halves to 600x300. Had the thumbnail been chosen, the result
  // would be 160x160, as pictures are not enlarged.
  EXPECT_EQ(sizeOf(NASObjectItem(object).artworkImageWithSize(600, 600)), (std::pair{600u, 300u}));
  EXPECT_FALSE(NASObjectItem(mediatest::firstObject("<DIDL-Lite><item id=\"1\"/></DIDL-Lite>")).artworkImageWithSize(9, 9));

  EXPECT_EQ(sizeOf(ImageCacheItem(server.url("large.jpg")).artworkImageWithSize(300, 300)), (std::pair{300u, 150u}));
  EXPECT_FALSE(ImageCacheItem("").artworkImageWithSize(300, 300));

  SpotifySongListModel track;
  track.spotifySongImage = server.url("small.jpg");
  EXPECT_EQ(sizeOf(track.artworkImageWithSize(80, 80)), (std::pair{80u, 80u}));
}

// A media server names one folder cover for each of the folder's songs, and a streaming service
// one album cover for each of the album's tracks: a list of the songs downloads it once, and a
// song with a cover of its own still gets that one.
TEST(MediaItemArtwork, ACoverSharedBySongsIsDownloadedOnce) {
  FakeHttpServer server;
  server.serve("folder.jpg", jpeg(120, 120));
  server.serve("own.jpg", jpeg(400, 200));
  using Song = std::function<std::shared_ptr<BaseMediaItem>(int id, const std::string& cover)>;
  // Both makers build a new item on each call, so a cover can be shared only through state outside
  // the items.
  const struct {
    const char* kind;
    Song song;
  } kinds[] = {
      {"media-server song",
       [&](int id, const std::string& cover) {
         return std::make_shared<NASObjectItem>(mediatest::firstObject(
             "<DIDL-Lite><item id=\"" + std::to_string(id) + "\"><upnp:albumArtURI>" + server.url(cover) +
             "</upnp:albumArtURI><res>http://10.0.0.1/" + std::to_string(id) + ".flac</res></item></DIDL-Lite>"));
       }},
      {"streaming track",
       [&](int, const std::string& cover) {
         auto track = std::make_shared<SpotifySongListModel>();
         track->spotifySongImage = server.url(cover);
         return track;
       }},
  };
  // Counts the logged requests whose path contains the name. The log covers the server's whole
  // life, so callers compare against a count taken earlier.
  auto fetchesOf = [&](const std::string& name) {
    size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.find(name) != std::string::npos;
    return count;
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    // Without this the second kind would find the first kind's folder cover, at the same address,
    // and make no request at all.
    RemoteImageFetch::forgetSharedImages();
    const size_t folderBefore = fetchesOf("folder.jpg"), ownBefore = fetchesOf("own.jpg");
    for (int id = 1; id <= 40; ++id) {
      ASSERT_EQ(sizeOf(kind.song(id, "folder.jpg")->artworkImageWithSize(60, 60)), (std::pair{60u, 60u})) << id;
      // A different cover in the middle of the list: songs 21 to 40 must still get the folder
      // cover without a second download, which fails if only the latest picture is kept.
      if (id == 20) {
        EXPECT_EQ(sizeOf(kind.song(id, "own.jpg")->artworkImageWithSize(60, 60)), (std::pair{60u, 30u}));
      }
    }
    EXPECT_EQ(fetchesOf("folder.jpg") - folderBefore, 1u);
    EXPECT_EQ(fetchesOf("own.jpg") - ownBefore, 1u);

    // A cover the server could not give is asked for again.
    const size_t lateBefore = fetchesOf("late.jpg");
    // The second kind needs this reset too, because the server still holds the good picture from
    // the first round.
    server.serve("late.jpg", {});
    EXPECT_FALSE(kind.song(1, "late.jpg")->artworkImageWithSize(60, 60));
    server.serve("late.jpg", jpeg(100, 100));
    EXPECT_EQ(sizeOf(kind.song(2, "late.jpg")->artworkImageWithSize(60, 60)), (std::pair{60u, 60u}));
    // One request for the empty body and one for the picture: a failed fetch must not be
    // remembered as the answer for that address.
    EXPECT_EQ(fetchesOf("late.jpg") - lateBefore, 2u);
  }
  // Leaves no pictures behind for later tests in the same process.
  RemoteImageFetch::forgetSharedImages();
}

}  // namespace
