// The stream properties an item takes from a metadata record, which library source an item
// belongs to, and which media-server resource plays.
#include <gtest/gtest.h>

#include "fakes/FakeStorage.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/WirelessStorageItem.h"
#include "library/metadata/OvMetaData.h"
#include "support/TestSupport.h"

namespace {

// Each row goes the whole way round: a FLAC file is written, read back into a record and handed to
// an item, so the writer, the reader and updateMetadata must agree on the figures.
TEST(MediaItemHelpers, StreamPropertiesComeFromTheMetadataRecord) {
  const auto dir = testsupport::makeTempDir("files");
  // Either figure can decide hiRes: 44100/24 is high resolution through its bits alone, while
  // 48000/16 is not although its rate is above 44100.
  const struct {
    uint32_t rate, bits;
    bool hiRes;
  } cases[] = {{96000, 24, true}, {44100, 16, false}, {48000, 16, false}, {44100, 24, true}};
  for (const auto& c : cases) {
    const auto path = dir / std::string("f").append(std::to_string(c.rate)).append("_").append(std::to_string(c.bits)).append(".flac");
    mediatest::writeFlac(path, c.rate, c.bits, {});
    const auto metadata = OvMetaData::initWithContentsOfURL(platform::Url::fileUrl(path), false);
    ASSERT_NE(metadata, nullptr);
    BaseMediaItem item{std::any()};
    // A value found in no row is planted first, so the bitCount check below proves that
    // updateMetadata replaces what the item already held.
    item.setBitCount(99);
    item.updateMetadata(*metadata);
    EXPECT_EQ(item.samplingRate(), c.rate);
    EXPECT_EQ(item.bitCount(), int32_t(c.bits));
    // writeFlac gives every file two channels, which is why this does not vary with the row.
    EXPECT_EQ(item.channels(), 2);
    EXPECT_EQ(item.audioFormat(), 5);
    EXPECT_EQ(item.isHighReso(), c.hiRes) << c.rate << "/" << c.bits;
  }
}

TEST(MediaItemHelpers, DeviceTypeFollowsTheKind) {
  const auto object = mediatest::firstObject("<DIDL-Lite><item id=\"1\"/></DIDL-Lite>");
  const platform::Url url = platform::Url::parse("storage:///a.flac");
  const DocumentItem document(std::make_shared<SongItemData>());
  const NASObjectItem server(object);
  const StorageItem storage(OvFileInfo{url, false, 0});
  const WirelessStorageItem wireless(OvFileInfo{url, false, 0});
  // The dictionary decides for this class: "playParams" makes the item Apple Music, while a
  // dictionary without it, or no dictionary at all, leaves it Spotify.
  const SpotifySongListModel spotify(platform::Dictionary{{"name", "x"}});
  const SpotifySongListModel apple(platform::Dictionary{{"playParams", platform::Dictionary{{"id", "1"}}}});
  const SpotifySongListModel remote;
  const ImageCacheItem image("http://h/i.png");
  const BaseMediaItem base{std::any()};
  // The rows point at the locals above, so those must outlive the loop. The last row is a null
  // item, which has to answer DeviceTypeNone.
  const struct {
    const BaseMediaItem* item;
    DeviceType expected;
  } cases[] = {{&document, DeviceTypeDocument}, {&server, DeviceTypeNAS}, {&storage, DeviceTypeStorage},
               {&wireless, DeviceTypeWirelessStorage}, {&spotify, DeviceTypeSpotify}, {&apple, DeviceTypeAppleMusic},
               {&remote, DeviceTypeSpotify}, {&image, DeviceTypeNone}, {&base, DeviceTypeNone},
               {nullptr, DeviceTypeNone}};
  for (const auto& c : cases) {
    // The message must test for null as well, since the last row has no item to ask for its class
    // name.
    EXPECT_EQ(OVUtility::deviceTypeOfMediaItem(c.item), c.expected) << (c.item ? c.item->archiveClassName() : "none");
  }
}

// The first resource with a URI that is not empty and does not end in .l16 wins. If there is none,
// the first resource of the list is taken as it is: an empty one followed by a.l16 gives the empty
// URI.
TEST(MediaItemHelpers, MusicResourceSkipsRawPCMAndEmptyURIs) {
  const struct {
    std::string resources;
    std::string expected;  // URI of the chosen resource, "none" for none
  } cases[] = {
      {"<res>http://s/a.l16</res><res>http://s/a.flac</res>", "http://s/a.flac"},
      {"<res></res><res>http://s/a.L16</res>", "http://s/a.L16"},  // the extension is compared exactly
      {"<res>http://s/a.l16</res>", "http://s/a.l16"},
      {"<res></res><res>http://s/a.l16</res>", ""},
      {"<res>http://s/stream?id=1</res><res>http://s/b.flac</res>", "http://s/stream?id=1"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    const auto object = mediatest::firstObject("<DIDL-Lite><item id=\"1\">" + c.resources + "</item></DIDL-Lite>");
    ASSERT_NE(object, nullptr);
    const UPnPResource* chosen = OVUtility::musicResource(object->resourceURIs());
    // "none" keeps a missing resource apart from a chosen one whose URI is empty.
    EXPECT_EQ(chosen ? chosen->URI() : "none", c.expected) << c.resources;
    // The item must hold a resource exactly when the helper finds one, and an empty URI still
    // counts as found.
    EXPECT_EQ(NASObjectItem(object).resource().has_value(), chosen != nullptr);
  }
}

}  // namespace
