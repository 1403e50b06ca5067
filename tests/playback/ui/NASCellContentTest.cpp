// What the media-server rows and the network device rows show: titles, the duration taken up
// to the next second, the placeholder images, the picture each row asks the artwork cache for
// (a server's icon fitting the row, a folder's largest album art, none for renderers), the
// maker's DACs without the maker's name, the check images; and the device dialog's sections and
// update button.
#include <gtest/gtest.h>

#include "NASTestSupport.h"
#include "didl/XmlParser.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/NASObjectItem.h"
#include "playback/ui/models/NASCellContent.h"
#include "playback/ui/models/NetworkDeviceUpdate.h"
#include "playback/upnp/UPnPDevice.h"
#include "playback/upnp/stack/UPnPDescriptionParser.h"

namespace {

// A null item and an item that is not an ImageCacheItem both read as "(none)", since dynamic_cast
// of a null pointer gives null. A test that has to tell the two apart compares iconItem with
// nullptr instead.
std::string urlOf(const std::shared_ptr<BaseMediaItem>& item) {
  auto* image = dynamic_cast<ImageCacheItem*>(item.get());
  return image ? image->imageURL() : std::string("(none)");
}

// Sends the object through DIDL text and the parser instead of filling in a UPnPObject by hand, so
// the rows are tested on parsed values. The document holds one object, which is why children.at(0)
// is the one asked for.
std::shared_ptr<const UPnPObject> objectOf(const FakeMediaServer::Object& object) {
  platform::Error error;
  auto root = XmlParser::parserWithData(FakeMediaServer::didl({object}), &error);
  EXPECT_TRUE(root) << error.description;
  return std::make_shared<const UPnPObject>(root->children.at(0), &*root);
}

// Every device gets the same server description and the UDN uuid:1, renderers in these tests too.
// What a row shows therefore depends on the name, the icons and the content function called.
std::shared_ptr<UPnPDevice> device(std::string name, std::vector<UPnPStackIcon> icons = {}) {
  auto description = FakeUPnPServices::server("uuid:1", std::move(name));
  description.icons = std::move(icons);
  return UPnPDevice::deviceWithDevice(
      std::make_shared<UPnPStackDevice>(std::move(description), std::make_shared<FakeUPnPActionPoster>(), true));
}

// The address is built from the file name, so the URL found in a row tells which icon was picked.
// Icons are square: side fills both dimensions.
UPnPStackIcon icon(const std::string& file, const std::string& mime, int64_t side) {
  return {file, "http://10.77.0.1:8200/" + file, mime, side, side, 24};
}

TEST(NASCells, ServerRowsTakeTheIconFittingTheirPixels) {
  const auto server = device("Shelf Server", {icon("sm.png", "image/png", 48), icon("lg.png", "image/png", 120),
                                              icon("lg.jpg", "image/jpeg", 120)});
  struct Case {
    int64_t pixels;
    const char* url;
  };
  // Each expected icon is at least as large as the row: 48 for 40 pixels, 120 for 100. Two icons
  // have side 120, and the PNG, listed before the JPEG, is the one expected.
  for (const Case& c : {Case{40, "http://10.77.0.1:8200/sm.png"}, Case{100, "http://10.77.0.1:8200/lg.png"}}) {
    const NASDeviceCellContent content = nasDeviceCellContent(*server, c.pixels);
    EXPECT_EQ(content.title, "Shelf Server");
    EXPECT_EQ(content.image, "listicon_wireless");
    EXPECT_EQ(urlOf(content.iconItem), c.url) << c.pixels;
  }
  // Without icons there is no item to load at all, not an item with an empty address.
  EXPECT_EQ(nasDeviceCellContent(*device("Bare"), 80).iconItem, nullptr);
  const NetworkDeviceCellContent row = networkContentDirectoryDeviceCellContent(*server, 40);
  EXPECT_EQ(row.image, "listicon_wireless");
  EXPECT_EQ(urlOf(row.iconItem), "http://10.77.0.1:8200/sm.png");
}

// A server that lists an icon on another host first (its description's parser drops that URL)
// shows the icon it serves itself, not the placeholder.
TEST(NASCells, AnIconOnAnotherHostGivesWayToTheServersOwn) {
  // The foreign icon comes first and is the larger, 64 against 32, so neither list order nor size
  // alone would lead to the server's own.
  const std::string xml =
      "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
      "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>Shelf</friendlyName>"
      "<UDN>uuid:shelf</UDN><iconList>"
      "<icon><mimetype>image/jpeg</mimetype><width>64</width><height>64</height><depth>24</depth>"
      "<url>http://203.0.113.9/far.jpg</url></icon>"
      "<icon><mimetype>image/jpeg</mimetype><width>32</width><height>32</height><depth>24</depth>"
      "<url>/icons/own.jpg</url></icon>"
      "</iconList></device></root>";
  std::vector<UPnPStackDeviceDescription> devices;
  platform::Error error;
  ASSERT_TRUE(UPnPDescriptionParser::parseDeviceDescription(xml, "http://10.77.0.1:8200/rootDesc.xml", devices, &error)) << error.description;
  ASSERT_EQ(devices.size(), 1u);
  // The foreign icon keeps its place in the list with an empty URL, so whoever picks an icon has
  // to pass over entries without an address.
  ASSERT_EQ(devices[0].icons.size(), 2u);
  EXPECT_EQ(devices[0].icons[0].absoluteURL, "");
  const auto server = UPnPDevice::deviceWithDevice(
      std::make_shared<UPnPStackDevice>(devices[0], std::make_shared<FakeUPnPActionPoster>(), true));
  EXPECT_EQ(urlOf(nasDeviceCellContent(*server, 80).iconItem), "http://10.77.0.1:8200/icons/own.jpg");
  EXPECT_EQ(urlOf(networkContentDirectoryDeviceCellContent(*server, 80).iconItem),
            "http://10.77.0.1:8200/icons/own.jpg");
}

TEST(NASCells, SongRowsShowTitleArtistAlbumAndTheDurationRoundedUp) {
  FakeMediaServer::Object track = FakeMediaServer::track("t", "Tom & Jerry", "http://10.77.0.1:8200/t.flac");
  track.artist = "月の楽団";
  track.album = "夜";
  // Minutes are not carried into hours, so "1:00:00" reads 60:00, and a missing duration reads
  // 0:00.
  const struct {
    const char* duration;
    const char* text;
  } cases[] = {{"0:03:05.000", "3:05"}, {"1:00:00", "60:00"}, {"", "0:00"}};
  for (const auto& c : cases) {
    track.duration = c.duration;
    auto item = std::make_shared<NASObjectItem>(objectOf(track));
    const NASSongCellContent content = nasSongCellContent(item, false);
    EXPECT_EQ(content.title, "Tom & Jerry");
    EXPECT_EQ(content.subtitle, "月の楽団 / 夜");
    EXPECT_EQ(content.playbackText, c.text) << c.duration;
    EXPECT_EQ(content.image, "noimage_s");
    // Compares the pointers: the content carries the very item it was made from, not a copy.
    EXPECT_EQ(content.item, item);
    EXPECT_FALSE(content.playing);
  }
  EXPECT_TRUE(nasSongCellContent(std::make_shared<NASObjectItem>(objectOf(track)), true).playing);
  // A part of a second counts as a whole one.
  for (const auto& [seconds, text] : {std::pair{184.2, "3:05"}, std::pair{185.0, "3:05"}, std::pair{0.01, "0:01"}}) {
    auto item = std::make_shared<BaseMediaItem>();
    // Sets the seconds directly, without a DIDL duration. 184.2 goes up to 185, which is 3 * 60 +
    // 5 and reads 3:05; 185.0 is already whole and stays there.
    item->setPlaybackDuration(seconds);
    EXPECT_EQ(nasSongCellContent(item, false).playbackText, text) << seconds;
  }
}

TEST(NASCells, FolderRowsTakeTheLargestAlbumArt) {
  FakeMediaServer::Object folder = FakeMediaServer::folder("f", "Album <1>");
  // Each pair is an address and its profile. The profile decides, not the position: JPEG_LRG wins
  // from the middle of the list, and JPEG_SM beats an earlier entry with no profile.
  const struct {
    std::vector<std::pair<std::string, std::string>> art;
    const char* url;
  } cases[] = {
      {{}, "(none)"},
      {{{"http://a/tn.jpg", "JPEG_TN"}, {"http://a/lrg.jpg", "JPEG_LRG"}, {"http://a/med.jpg", "JPEG_MED"}},
       "http://a/lrg.jpg"},
      {{{"http://a/x.jpg", ""}, {"http://a/sm.jpg", "JPEG_SM"}}, "http://a/sm.jpg"},
      {{{"", "JPEG_LRG"}}, "(none)"},  // an empty address loads nothing
  };
  for (const auto& c : cases) {
    folder.albumArt = c.art;
    const NASFolderCellContent content = nasFolderCellContent(*objectOf(folder));
    EXPECT_EQ(content.title, "Album <1>");
    EXPECT_EQ(content.image, "listicon_folder");
    EXPECT_EQ(urlOf(content.artworkItem), c.url);
    EXPECT_TRUE(content.checkBoxHidden);
  }
  // The first argument chooses between the list_check_2 and list_check_1 images, the second
  // between their on and off forms.
  EXPECT_EQ(nasFolderCheckImage(true, false), "list_check_2_off");
  EXPECT_EQ(nasFolderCheckImage(true, true), "list_check_2_on");
  EXPECT_EQ(nasFolderCheckImage(false, false), "list_check_1_off");
  EXPECT_EQ(nasFolderCheckImage(false, true), "list_check_1_on");
}

// The match is case-sensitive, and the space after the maker's name goes with it: "brevant DA-1
// Lounge" becomes "DA-1 Lounge".
TEST(NASCells, RenderersAreListedWithoutTheMakersNameAndWithoutIcon) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"brevant DA-1 Lounge", "DA-1 Lounge"},
      {"Brevant DA-1", "Brevant DA-1"},  // only the lower-case name is the maker's DAC
      {"Kitchen", "Kitchen"},
  };
  for (const auto& c : cases) {
    // The device is given an icon on purpose, so the null iconItem below shows that renderer rows
    // ignore icons, not that there was none to take.
    const NetworkDeviceCellContent content =
        networkAVTransportDeviceCellContent(*device(c.name, {icon("r.png", "image/png", 48)}));
    EXPECT_EQ(content.title, c.title);
    EXPECT_EQ(content.image, "btn_h_speaker_off");
    EXPECT_EQ(content.iconItem, nullptr);
  }
}

TEST(NetworkDeviceDialog, SectionsHeadersAndSeparators) {
  // The counts are renderers first, then servers, matching sections 0 and 1. A section without
  // rows gets header height 0, and the table is hidden when both are empty.
  const NetworkDeviceSections none{0, 0};
  EXPECT_TRUE(none.isTableHidden());
  const NetworkDeviceSections renderersOnly{2, 0};
  EXPECT_FALSE(renderersOnly.isTableHidden());
  EXPECT_EQ(renderersOnly.headerHeight(0), 22);
  EXPECT_EQ(renderersOnly.headerHeight(1), 0);
  EXPECT_FALSE(renderersOnly.separateHidden(0, 0));
  EXPECT_FALSE(renderersOnly.separateHidden(0, 1));
  // With servers below, the last renderer row (0, 1) loses its separator. With {2, 0} the same row
  // keeps it, as does the last row of the server section here.
  const NetworkDeviceSections both{2, 1};
  EXPECT_FALSE(both.separateHidden(0, 0));
  EXPECT_TRUE(both.separateHidden(0, 1));
  EXPECT_FALSE(both.separateHidden(1, 0));
  EXPECT_EQ(both.numberOfRows(1), 1u);
  const NetworkDeviceSections serversOnly{0, 3};
  EXPECT_EQ(serversOnly.headerHeight(0), 0);
  EXPECT_EQ(serversOnly.headerHeight(1), 22);
}

// Logs the calls that change something, in order; the queries only return the preset fields and
// leave no trace in the log.
struct RecordingPorts : NetworkDeviceUpdatePorts {
  bool playing = false;
  int64_t mode = 0;
  bool need = false;
  std::vector<std::string> calls;
  bool isPlaying() override { return playing; }
  int64_t playOutputMode() override { return mode; }
  void clearRenderer() override { calls.push_back("clear"); }
  void search() override { calls.push_back("search"); }
  void setDiscoveryEnabled(bool enabled) override { calls.push_back(enabled ? "on" : "off"); }
  bool needUPnPMgrInit() override { return need; }
  // Stores the value as well as logging it, so a later needUPnPMgrInit() sees the mark cleared.
  void setNeedUPnPMgrInit(bool value) override {
    need = value;
    calls.push_back(value ? "mark" : "unmark");
  }
};

TEST(NetworkDeviceDialog, TheUpdateButtonByThePlayersState) {
  using Calls = std::vector<std::string>;
  // Mode 1 is a renderer. If it is not playing, it is cleared before anything else. The mark then
  // turns the search into a restart, discovery off and on, and is removed last. While a renderer
  // plays, the mark is left alone and only a search runs.
  const struct {
    const char* what;
    bool playing;
    int64_t mode;
    bool need;
    Calls calls;
  } cases[] = {
      {"playing on a renderer: searches only", true, 1, true, {"search"}},
      {"playing to another output: nothing", true, 2, true, {}},
      {"a renderer chosen, not playing: cleared, restarted", false, 1, true, {"clear", "off", "on", "unmark"}},
      {"a renderer chosen, not playing, no mark", false, 1, false, {"clear", "search"}},
      {"playing here, marked: restarted", true, 0, true, {"off", "on", "unmark"}},
      {"idle: searches", false, 0, false, {"search"}},
  };
  for (const auto& c : cases) {
    // Fresh ports for each case, so no calls or cleared mark carry over from the one before.
    RecordingPorts ports;
    ports.playing = c.playing;
    ports.mode = c.mode;
    ports.need = c.need;
    networkDeviceUpdate(ports);
    // Compares the whole list, so an extra call or a changed order fails as much as a missing one.
    EXPECT_EQ(ports.calls, c.calls) << c.what;
  }
}

}  // namespace
