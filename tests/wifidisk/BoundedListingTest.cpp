// What a device may make the client hold: a listing is read entry by entry and refused whole,
// with its own code, past the entries or bytes the client keeps; a download whose announced size
// exceeds the free space of its folder fails before anything is made or asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/transfer/Transfer.h"

namespace {

namespace fs = std::filesystem;
using State = FakeWifiDisk::DeviceState;

// Joins count entries with commas and adds no brackets; zero gives an empty string. Entry i has
// size i and name n followed by i, and each tenth one from 0 on is marked as a folder, so a test
// can work out what any entry must hold.
std::string entriesText(size_t count) {
  std::string text;
  // Only a capacity hint: entry 19 with its comma takes 47 bytes, and longer numbers just make the
  // string grow.
  text.reserve(count * 48);
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"({"size":)" + std::to_string(i) + R"(,"data":7,"isFolder":)" + (i % 10 == 0 ? "16" : "0") +
            R"(,"name":"n)" + std::to_string(i) + R"("})";
  }
  return text;
}

// Writes the bare JSON that the parser takes, without a length prefix. Both counts equal the
// entries really present, so a case that fails does so for the reason it names and not for a wrong
// count.
std::string listingText(size_t count) {
  return R"({"header":{"cmd":101,"error":0},"data":{"count":)" + std::to_string(count) + R"(,"totalCount":)" +
         std::to_string(count) + R"(,"filelist":[)" + entriesText(count) + "]}}";
}

struct Parsed {
  int rc = 0;
  FileListRecord list;
};

// Hands the text straight to the parser, with no device or connection involved. The record is
// returned even when rc reports a failure, because the cases also check which entries were kept by
// then.
Parsed parseListing(const std::string& text) {
  file_client_info info;
  info.cmd = DM_FILE_LIST;
  Parsed out;
  info.fileList = &out.list;
  info.rcv_buf = text;
  out.rc = dm_file_parse_reply(info);
  return out;
}

TEST(WifiDiskListingReader, EntriesAreReadOneByOneWithinTheBound) {
  struct Case {
    const char* what;
    std::string text;
    int rc;
    size_t entries;  // kept in the record; those before a malformed one stay
  };
  const std::string entry = R"({"size":3,"data":4,"isFolder":0,"name":"a.flac","path":"/SD/a.flac"})";
  // Three kinds of failure are told apart: the device's own error comes back as it is (7), a
  // listing past the bound has its own code and keeps nothing, and malformed text gives -1 but
  // keeps the entries read before the fault. Cutting 12 bytes off three entries ends the text
  // within the last entry's "name" key, so two remain.
  const std::vector<Case> cases = {
      {"a plain listing", listingText(3), 0, 3},
      {"members in another order, spaced, with nested members of no interest",
       " {\n \"data\" : { \"extra\" : {\"a\":[1,{\"b\":null}]}, \"filelist\" : [ " + entry +
           " , " + entry + " ] , \"totalCount\" : 2 , \"count\" : 2 } ,\t\"header\" : {\"cmd\":101,\"error\":0} } ",
       0, 2},
      {"an empty folder", R"({"header":{"cmd":101,"error":0},"data":{"count":0,"totalCount":0,"filelist":[]}})", 0, 0},
      {"the device's refusal with data of another shape", R"({"header":{"cmd":101,"error":7},"data":[]})", 7, 0},
      {"the device's refusal without data", R"({"header":{"cmd":101,"error":7}})", 7, 0},
      {"as many entries as are kept", listingText(kDmListingMaxEntries), 0, kDmListingMaxEntries},
      {"one entry more than is kept", listingText(kDmListingMaxEntries + 1), DM_FILE_ERR_TOO_LARGE, 0},
      {"no header", R"({"data":{"count":0,"totalCount":0,"filelist":[]}})", -1, 0},
      {"no entry list", R"({"header":{"cmd":101,"error":0},"data":{"count":0,"totalCount":0}})", -1, 0},
      {"no count", R"({"header":{"cmd":101,"error":0},"data":{"totalCount":0,"filelist":[]}})", -1, 0},
      {"an entry without its size", R"({"header":{"cmd":101,"error":0},"data":{"count":1,"totalCount":1,"filelist":[{"data":1,"isFolder":0}]}})", -1, 0},
      {"cut inside the third entry", listingText(3).substr(0, listingText(3).size() - 12), -1, 2},
      {"text after the reply", listingText(1) + "{}", -1, 1},
      {"a missing comma between entries", R"({"header":{"cmd":101,"error":0},"data":{"count":2,"totalCount":2,"filelist":[)" + entry + entry + "]}}", -1, 1},
      {"no JSON at all", "listing", -1, 0},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parseListing(c.text);
    EXPECT_EQ(parsed.rc, c.rc) << c.what;
    EXPECT_EQ(parsed.list.nodes.size(), c.entries) << c.what;
  }
  // What one entry carries arrives whole, and the folders are counted.
  const Parsed plain = parseListing(listingText(20));
  ASSERT_EQ(plain.rc, 0);
  EXPECT_EQ(plain.list.count, 20);
  EXPECT_EQ(plain.list.totalCount, 20);
  // Of entries 0 to 19, numbers 0 and 10 are marked as folders.
  EXPECT_EQ(plain.list.folderCount, 2);
  bool sawLast = false;
  // The entry is looked up by name, so the order of the nodes does not matter; sawLast keeps the
  // checks inside from being skipped unnoticed.
  for (const FileNode& node : plain.list.nodes)
    if (node.name == "n19") {
      sawLast = true;
      EXPECT_EQ(node.size, 19u);
      // The reply's "data" member is what arrives as the node's time.
      EXPECT_EQ(node.time, 7u);
      EXPECT_EQ(node.folder, 0);
    }
  EXPECT_TRUE(sawLast);
}

class WifiDiskBounds : public WifiDiskSessionFixture {
 protected:
  // The fake must have its root before connect runs, and the tests need both folders. The song's
  // 4096 bytes are what a download must later reproduce, and the local folder starts empty so that
  // any file left there shows.
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    device = testsupport::makeTempDir("device");
    fs::create_directories(device / "SD" / "Music");
    std::ofstream(device / "SD" / "Music" / "song.flac", std::ios::binary) << std::string(4096, 's');
    local = testsupport::makeTempDir("local");
    fake.withState([&](State& s) {
      s.root = device.string();
      s.functionMask = 0x3ff;
    });
    ASSERT_EQ(connect(), 0);
  }
  fs::path device, local;
};

TEST_F(WifiDiskBounds, ListingsPastTheBoundAreRefusedWithTheirOwnCode) {
  struct Case {
    const char* what;
    std::string reply;  // as the fake sends it for a 101
    int pageNum;
  };
  // A raw listing ends with the close, a paged one is framed: each one byte past its cap.
  std::string raw = FakeWifiDisk::frame(R"({"header":{"cmd":101,"error":0},"data":{"count":1,"totalCount":1,"filelist":[{"size":1,"data":1,"isFolder":0,"name":")" +
                                        std::string(kDmRawListingMaxBytes, 'x') + "\"}]}}");
  // Four bytes of length, lowest first, announce one byte more than the cap, but only the start of
  // a body follows. The refusal therefore has to come from the announced length, since the
  // announced bytes never arrive.
  std::string oversizedFrame(4, '\0');
  const uint32_t length = uint32_t(kDmTcpMaxFrameBytes + 1);
  // A length of 0x01020304 would be stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) oversizedFrame[size_t(i)] = char((length >> (8 * i)) & 0xff);
  oversizedFrame += R"({"header":{"cmd":101)";
  // Page number -1 asks for the raw listing and 0 for a framed page, so each reply meets the
  // reader whose cap it exceeds.
  const std::vector<Case> cases = {
      {"a raw listing longer than the cap", raw, -1},
      {"a page framed longer than the cap", oversizedFrame, 0},
  };
  for (const Case& c : cases) {
    fake.setTcpReply(DM_FILE_LIST, FakeWifiDisk::TcpReply::send(c.reply));
    FileListRecord list;
    EXPECT_EQ(dmFGetList(ctx, "/SD/Music", c.pageNum, &list), DM_FILE_ERR_TOO_LARGE) << c.what;
    EXPECT_TRUE(list.nodes.empty()) << c.what;
  }
  // Without the prepared reply the fake lists its real folder again, which holds just the one
  // song.
  fake.clearTcpReply(DM_FILE_LIST);
  FileListRecord list;
  EXPECT_EQ(dmFGetList(ctx, "/SD/Music", -1, &list), 0) << "an ordinary listing still reads";
  EXPECT_EQ(list.nodes.size(), 1u);
}

TEST_F(WifiDiskBounds, DownloadLargerThanTheFreeSpaceFailsAtOnceAndLeavesNothing) {
  const auto room = dm_free_bytes(local.string());
  ASSERT_TRUE(room.has_value());
  struct Case {
    const char* what;
    int64_t announced;
  };
  // With 100 bytes free, the second case announces 201.
  const std::vector<Case> cases = {
      {"a file announced as 1 TiB", int64_t(1) << 40},
      // Twice the space measured: others on the machine may free some meanwhile.
      {"a file larger than the space left", *room * 2 + 1},
  };
  for (const Case& c : cases) {
    // Only the announced size changes; the song on the fake's disk stays 4096 bytes long.
    fake.withState([&](State& s) { s.downloadAnnounced = c.announced; });
    // The fake's count runs on from case to case, so each case compares with its own starting
    // value.
    const size_t before = fake.received(DM_FILE_DOWNLOAD);
    EXPECT_EQ(dmFDownload(1, local.string(), "/SD/Music/song.flac", ctx), DM_FILE_ERR_NO_SPACE) << c.what;
    // Only the probe asked for its size: no byte was requested, and no file was made.
    EXPECT_EQ(fake.received(DM_FILE_DOWNLOAD), before + 1) << c.what;
    // Checking the whole folder also catches a partial file under another name.
    EXPECT_TRUE(fs::is_empty(local)) << c.what;
  }
  // With the false size gone the same download must succeed, which shows that the refusals above
  // came from the size alone and left nothing in the way.
  fake.withState([](State& s) { s.downloadAnnounced.reset(); });
  EXPECT_EQ(dmFDownload(2, local.string(), "/SD/Music/song.flac", ctx), 0) << "a file that fits still downloads";
  EXPECT_EQ(testsupport::readFile(local / "song.flac"), std::string(4096, 's'));
}

}  // namespace
