// The file service's request texts and reply parsers, driven directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wifidisk/file/FileMessages.h"

namespace {

// Each request is compared as a whole string, so key order, spacing and the escaped "\/" in paths
// are all part of what must stay unchanged. A builder that emits equivalent JSON in another layout
// fails here.
TEST(WifiDiskFileMessages, RequestTexts) {
  struct Case {
    int cmd;
    // Sets just the fields its command needs; the loop below has already set cmd and session on a
    // fresh info.
    std::function<void(file_client_info&)> fill;
    std::string text;
  };
  // Shared tail of the header, closing both the header object and the message. Command 101 spells
  // its text out in full because its header carries no "error".
  const std::string header = R"("session": "s1", "seq": 0, "error": 0 } })";
  // The "length" of 106 and 107 is the end position, not a byte count: offset 5000000000 with end
  // 6000000000 sends 6000000000, not 1000000000. Sizes such as 4294967297 need 64 bits; cut to 32
  // they would become 1. Commands 139 and 110 put taskSeq inside "data" while the header's seq
  // stays 0.
  const std::vector<Case> cases = {
      {100, [](file_client_info&) {}, R"({ "header": { "cmd": 100, )" + header},
      {101, [](file_client_info& i) { i.path = "/SD/Music"; },
       R"({ "data": [ { "path": "\/SD\/Music", "pageNum": 0, "offset": 0, "length": 0 } ], "header": { "cmd": 101, "session": "s1", "seq": 0 } })"},
      {102, [](file_client_info& i) { i.path = "/SD/new"; }, R"({ "data": [ { "path": "\/SD\/new" } ], "header": { "cmd": 102, )" + header},
      {103, [](file_client_info& i) { i.srcPath = "/SD/a"; i.desPath = "/SD/b"; },
       R"({ "data": [ { "srcPath": "\/SD\/a", "desPath": "\/SD\/b" } ], "header": { "cmd": 103, )" + header},
      {104, [](file_client_info& i) { i.path = "/SD/a"; }, R"({ "data": [ { "path": "\/SD\/a" } ], "header": { "cmd": 104, )" + header},
      {106, [](file_client_info& i) { i.srcPath = "/SD/big"; i.offset = 5000000000; i.end = 6000000000; },
       R"({ "data": [ { "path": "\/SD\/big", "offset": 5000000000, "length": 6000000000 } ], "header": { "cmd": 106, )" + header},
      {107, [](file_client_info& i) { i.desPath = "/SD/up"; i.file_length = 4294967297; i.modifyTime = 1700000000; i.offset = 1; i.end = 4294967297; },
       R"({ "data": [ { "path": "\/SD\/up", "fileSize": 4294967297, "modifyTime": 1700000000, "offset": 1, "length": 4294967297 } ], "header": { "cmd": 107, )" + header},
      {108, [](file_client_info& i) { i.desPath = "/SD/up"; i.file_length = 10; i.modifyTime = 3; },
       R"({ "data": [ { "path": "\/SD\/up", "modifyTime": 3, "fileSize": 10 } ], "header": { "cmd": 108, )" + header},
      {109, [](file_client_info& i) { i.srcPath = "/SD/x"; }, R"({ "data": [ { "path": "\/SD\/x" } ], "header": { "cmd": 109, )" + header},
      {139, [](file_client_info& i) { i.srcPath = "/SD/x"; i.taskSeq = 40961; },
       R"({ "data": [ { "seq": 40961, "path": "\/SD\/x" } ], "header": { "cmd": 139, )" + header},
      {110, [](file_client_info& i) { i.srcPath = "/SD/x"; i.desPath = "/SD/y"; i.taskSeq = 30721; },
       R"({ "data": [ { "seq": 30721, "path": "\/SD\/x", "desPath": "\/SD\/y" } ], "header": { "cmd": 110, )" + header},
  };
  for (const Case& c : cases) {
    file_client_info info;
    info.cmd = c.cmd;
    info.session = "s1";
    c.fill(info);
    ASSERT_EQ(dm_file_build_request(info), 0) << c.cmd;
    EXPECT_EQ(info.retstr, c.text) << c.cmd;
  }
  // A command the builder has no text for must be refused with -1.
  file_client_info unknown;
  unknown.cmd = 105;
  EXPECT_EQ(dm_file_build_request(unknown), -1);
}

// Builds a reply around data, which is pasted in as raw JSON. Empty data leaves the key out
// altogether, so replyOf(100, "") gives {"header":{"cmd":100,"error":0}}, a different case from
// "[]".
std::string replyOf(int cmd, const std::string& data, int error = 0) {
  return R"({"header":{"cmd":)" + std::to_string(cmd) + R"(,"error":)" + std::to_string(error) + "}" +
         (data.empty() ? "" : R"(,"data":)" + data) + "}";
}

TEST(WifiDiskFileMessages, StorageReplies) {
  // Without fsType the disk is expected as "UNKNOWN"; its avSize exceeds 32 bits and must arrive
  // unshortened.
  const std::string disk = R"({"displayName":"SD","path":"/SD","size":31250000,"avSize":5000000000})";
  const std::string diskFs = R"({"displayName":"USB","path":"/USB","size":1,"avSize":1,"fsType":"ntfs","diskType":2})";
  struct Case {
    const char* what;
    std::string reply;
    // dirState is checked on failures too and shows how far the parse came: 3 once the wrapper's
    // diskDir is read, 1 for a plain array, 0 when the reply has no data or carries a device
    // error.
    int result, dirState;
    // Each expected disk is written as "name fileSystem free", in list order.
    std::vector<std::string> disks;
  };
  // Storage data comes either as an object wrapping diskInfoList or as a plain array of disks. The
  // list comes out in reverse: SD then USB in the reply gives USB then SD. A device error such as
  // 4 is returned as it is, and the disks sent with it are not listed.
  const std::vector<Case> cases = {
      {"wrapped", replyOf(100, R"([{"diskDir":3,"diskInfoList":[)" + disk + "]}]"), 0, 3, {"SD UNKNOWN 5000000000"}},
      {"plain disks, reversed", replyOf(100, "[" + disk + "," + diskFs + "]"), 0, 1, {"USB ntfs 1", "SD UNKNOWN 5000000000"}},
      {"empty", replyOf(100, "[]"), 0, 1, {}},
      {"wrapped without a list", replyOf(100, R"([{"diskDir":3}])"), -1, 3, {}},
      {"disk without avSize", replyOf(100, R"([{"displayName":"SD","path":"/SD","size":1}])"), -1, 1, {}},
      {"no data", replyOf(100, ""), -1, 0, {}},
      {"device error", replyOf(100, "[" + disk + "]", 4), 4, 0, {}},
  };
  for (const Case& c : cases) {
    file_client_info info;
    info.cmd = 100;
    DiskList disks;
    // The parser fills the caller's list through this pointer, so the list has to outlive the
    // call.
    info.diskList = &disks;
    info.rcv_buf = c.reply;
    EXPECT_EQ(dm_file_parse_reply(info), c.result) << c.what;
    EXPECT_EQ(info.diskDirState, c.dirState) << c.what;
    std::vector<std::string> names;
    for (const DiskNode& d : disks) names.push_back(d.name + " " + d.fileSystem + " " + std::to_string(d.free));
    EXPECT_EQ(names, c.disks) << c.what;
  }
}

// A listing that fails midway keeps the entries parsed before the fault: d and f stay, the third
// is dropped, although the reply counts 3.
TEST(WifiDiskFileMessages, ListingAndTransferReplies) {
  file_client_info list;
  list.cmd = 101;
  FileListRecord files;
  list.fileList = &files;
  list.rcv_buf = replyOf(101, R"({"count":3,"totalCount":3,"filelist":[{"size":9,"data":5,"isFolder":16,"name":"d"},)"
                              R"({"size":7000000000,"data":6,"isFolder":0,"name":"f","path":"/SD/f","file_uuid":"u","attr":true},)"
                              R"({"data":7,"isFolder":0,"name":"no size"}]})");
  EXPECT_EQ(dm_file_parse_reply(list), -1) << "an entry without size stops the parse";
  // Must hold before front() and back() are used, which are undefined on an empty list.
  ASSERT_EQ(files.nodes.size(), 2u);
  EXPECT_EQ(files.folderCount, 1);
  // The later entry, f, stands at the front and d at the back.
  EXPECT_EQ(files.nodes.back().name, "d");
  // Any folder flag is reduced to 1, here from isFolder 16, and the folder's size of 9 is reported
  // as 0.
  EXPECT_EQ(files.nodes.back().folder, 1);
  EXPECT_EQ(files.nodes.back().size, 0u);
  EXPECT_EQ(files.nodes.front().size, 7000000000u);
  EXPECT_EQ(files.nodes.front().hidden, 1);

  struct Case {
    const char* what;
    int cmd;
    std::string reply;
    int result;
    // Left null where the result code is all there is to check.
    std::function<void(const file_client_info&)> check;
  };
  // A reply's own command picks the parser: 115 in answer to 110 is read as progress and changes
  // info.cmd to 115. With progress status 0 the curCount of 3 is ignored and count stays 0. For
  // 108 a missing count means no ranges, but a range without its end fails the parse.
  const std::vector<Case> cases = {
      {"download", 106, replyOf(106, R"([{"contentLength":5000000001,"modifyTime":77}])"), 0,
       [](const file_client_info& i) { EXPECT_EQ(i.length, 5000000001); EXPECT_EQ(i.modifyTime, 77u); }},
      {"download without contentLength", 106, replyOf(106, R"([{"modifyTime":77}])"), -1, nullptr},
      {"check upload with ranges", 108, replyOf(108, R"({"status":1,"count":2,"incompleteInfo":[{"start":0,"end":100},{"start":5000,"end":6000}]})"), 0,
       [](const file_client_info& i) {
         // A failed ASSERT leaves only this lambda, which protects the indexing below while the
         // remaining cases still run.
         ASSERT_EQ(i.ranges.size(), 2u);
         // Ranges are reversed as well: 5000 to 6000 was sent last and comes first, 0 to 100
         // second.
         EXPECT_EQ(i.ranges[0].start, 5000);
         EXPECT_EQ(i.ranges[1].end, 100);
         EXPECT_EQ(i.status, 1);
       }},
      {"check upload without count", 108, replyOf(108, R"({"status":0})"), 0,
       [](const file_client_info& i) { EXPECT_TRUE(i.ranges.empty()); }},
      {"check upload range without end", 108, replyOf(108, R"({"status":1,"count":1,"incompleteInfo":[{"start":0}]})"), -1, nullptr},
      {"exists", 104, replyOf(104, R"([{"status":1}])"), 0, [](const file_client_info& i) { EXPECT_EQ(i.status, 1); }},
      {"exists, device error", 104, replyOf(104, "", 10020), 10020, nullptr},
      {"upload without status", 107, replyOf(107, "[{}]"), -1, nullptr},
      {"progress selects its parser", 110, replyOf(115, R"([{"status":1,"curName":"a","curCount":3,"fileCount":9}])"), 0,
       [](const file_client_info& i) { EXPECT_EQ(i.cmd, 115); EXPECT_EQ(i.count, 3); EXPECT_EQ(i.fileCount, 9); EXPECT_EQ(i.curName, "a"); }},
      {"progress status 0 changes only the status", 139, replyOf(115, R"([{"status":0,"curCount":3}])"), 0,
       [](const file_client_info& i) { EXPECT_EQ(i.status, 0); EXPECT_EQ(i.count, 0); }},
      {"a copy's reply keeps the command", 110, replyOf(110, "", 0), 0, [](const file_client_info& i) { EXPECT_EQ(i.cmd, 110); }},
      {"no header", 102, R"({"data":[]})", -1, nullptr},
  };
  for (const Case& c : cases) {
    file_client_info info;
    info.cmd = c.cmd;
    info.rcv_buf = c.reply;
    EXPECT_EQ(dm_file_parse_reply(info), c.result) << c.what;
    // Calling an empty std::function would throw, hence the test.
    if (c.check) c.check(info);
  }
}

}  // namespace
