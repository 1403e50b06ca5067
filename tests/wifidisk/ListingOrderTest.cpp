// Listing order and hidden entries: the adapter over the three order keys in both directions,
// hidden entries on and off, the GB2312 name key, counts that disagree with the entries, and the
// two settings files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.h"
#include "wifidisk/listing/FileList.h"
#include "wifidisk/listing/ListingSettings.h"
#include "wifidisk/listing/SortAdapter.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Brace lists fill this in order, so {"A", 0, 100, 1} is a folder of size 0 and time 100 that is
// not hidden.
struct Entry {
  std::string name;
  uint64_t size = 0;
  uint64_t time = 0;
  int8_t folder = 0;
  int hidden = 0;
};

// The count is passed apart from the entries so that a test can make it disagree with them. As the
// core's helper prepends, the nodes stand in the reverse of the order written.
FileListRecord listing(const std::vector<Entry>& entries, int32_t count) {
  FileListRecord record;
  record.count = count;
  for (const Entry& e : entries) {
    add_file_to_list(record.nodes, e.name, e.size, e.time, e.folder, "/SD/" + e.name, "uuid-" + e.name, e.hidden);
    record.folderCount += e.folder == 1;
  }
  return record;
}

std::vector<std::string> names(const FileListRecord& record) {
  std::vector<std::string> out;
  for (const FileNode& node : record.nodes) out.push_back(node.name);
  return out;
}

std::vector<std::string> ordered(const std::vector<Entry>& entries, ListingSettings settings) {
  FileListRecord record = listing(entries, int32_t(entries.size()));
  return names(dm_file_sort_adapter(record, 0, settings));
}

TEST(WifiDiskListingOrder, KeysDirectionsAndHiddenEntries) {
  const std::vector<Entry> mixed = {{"A", 0, 100, 1}, {"x", 50, 50}, {"B", 0, 200, 1}, {"y", 10, 300}};
  // An unknown key compares raw names, and "B" (0x42) is below "a" (0x61); the name key lowers the
  // first letter, so "Banana" falls between the others.
  const std::vector<Entry> fruit = {{"Banana", 3, 3}, {"apple", 1, 1}, {"cherry", 2, 2}};
  const std::vector<Entry> equalSizes = {{"b", 10, 1}, {"c", 5, 2}, {"a", 10, 3}};
  const std::vector<Entry> folders = {{"m", 0, 5, 1}, {"k", 0, 9, 1}, {"z", 0, 1, 1}};
  const std::vector<Entry> zNames = {{"Zebra", 1, 1}, {"apple", 1, 1}, {"ZZtop", 1, 1}, {"zany", 1, 1}};
  const std::vector<Entry> hidden = {{"shown", 1, 1}, {"secret", 1, 2, 0, 1}, {"dir", 0, 3, 1, 1}};
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    ListingSettings settings;
    std::vector<std::string> expected;
  };
  // Settings are sort_type, sort_reverse, hide_type. sort_reverse 0 runs from high to low and 1
  // from low to high; hide_type 1 lists hidden entries. Folders lead in both directions: y has the
  // newest time, 300, yet follows A with 100. Where keys tie, the name decides in the same
  // direction, so under "size" the two folders of size 0 come as B, A.
  const std::vector<Case> cases = {
      {"defaults: folders then files, newest first", mixed, {}, {"B", "A", "y", "x"}},
      {"time, reversed", mixed, {0, 1, 0}, {"A", "B", "x", "y"}},
      {"size", mixed, {1, 0, 0}, {"B", "A", "x", "y"}},
      {"name key, reversed", fruit, {2, 1, 0}, {"apple", "Banana", "cherry"}},
      {"name key", fruit, {2, 0, 0}, {"cherry", "Banana", "apple"}},
      {"unknown key orders by name only", fruit, {7, 1, 0}, {"Banana", "apple", "cherry"}},
      {"equal sizes by name, same direction", equalSizes, {1, 1, 0}, {"c", "a", "b"}},
      {"equal sizes by name, descending", equalSizes, {1, 0, 0}, {"b", "a", "c"}},
      {"folders all size 0, so by name", folders, {1, 1, 0}, {"k", "m", "z"}},
      // Only the first letter is lowered: "ZZtop" keys as "zZtop", before "zany" ("Z" < "a").
      {"first letter lowered only", zNames, {2, 1, 0}, {"apple", "ZZtop", "zany", "Zebra"}},
      {"hidden left out", hidden, {0, 0, 0}, {"shown"}},
      {"hidden listed", hidden, {0, 0, 1}, {"dir", "secret", "shown"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ordered(c.entries, c.settings), c.expected) << c.what;
}

TEST(WifiDiskListingOrder, CountsThatDisagreeWithTheEntriesListWhatArrived) {
  const std::vector<Entry> entries = {{"d1", 0, 1, 1}, {"d2", 0, 2, 1}, {"f1", 1, 3}, {"f2", 1, 4}, {"f3", 1, 5}};
  // A count of 0 lists nothing, whatever came with it.
  FileListRecord zero = listing(entries, 0);
  const FileListRecord empty = dm_file_sort_adapter(zero, 0, {});
  EXPECT_TRUE(empty.nodes.empty()) << names(empty).size();
  EXPECT_EQ(empty.count, 0);
  // Too low, right, too high and negative: the sort has to walk the nodes and use neither count
  // nor folderCount as a bound, then return count as it came.
  for (const int32_t count : {1, 3, 5, 40, -2}) {
    FileListRecord record = listing(entries, count);
    record.folderCount = 4;  // also wrong
    const FileListRecord sorted = dm_file_sort_adapter(record, 0, {});
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"d2", "d1", "f3", "f2", "f1"})) << count;
    EXPECT_EQ(sorted.count, count);
  }
  FileListRecord none = listing({}, 3);
  EXPECT_TRUE(dm_file_sort_adapter(none, 0, {}).nodes.empty());
}

TEST(WifiDiskListingOrder, CopiesKeepEveryFieldAndDropStrangeFolderFlags) {
  // "odd" has folder flag 7, neither 0 nor 1, so it belongs to neither group and is left out.
  // "dir" comes with size 55 and goes out with 0.
  FileListRecord record = listing({{"song.flac", 1234, 99}, {"odd", 1, 1, 7}, {"dir", 55, 9, 1}}, 3);
  const FileListRecord sorted = dm_file_sort_adapter(record, 0, {});
  ASSERT_EQ(names(sorted), (std::vector<std::string>{"dir", "song.flac"}));
  const FileNode& dir = sorted.nodes.front();
  EXPECT_EQ(dir.size, 0u) << "a folder has no size";
  const FileNode& song = sorted.nodes.back();
  EXPECT_EQ(song.size, 1234u);
  EXPECT_EQ(song.time, 99u);
  EXPECT_EQ(song.path, "/SD/song.flac");
  EXPECT_EQ(song.uuid, "uuid-song.flac");
  EXPECT_EQ(song.folder, 0);
}

TEST(WifiDiskNameKey, GB2312KeysAndTheirConvertedPrefix) {
  struct Case {
    const char* what;
    std::string name;
    std::string key;
    int result;
  };
  // Key bytes are GB2312, two for a Chinese character that takes three in UTF-8. On -1 the key
  // still holds what was converted before the bad character; nothing after it is used, so the "z"
  // is gone.
  const std::vector<Case> cases = {
      {"ASCII, first capital lowered", "Abc", "abc", 0},
      {"Chinese", "\xe4\xb8\xad\xe6\x96\x87", "\xd6\xd0\xce\xc4", 0},
      {"outside GB2312 keeps the prefix", "ab\xf0\x9f\x8e\xb5z", "ab", -1},
      {"invalid UTF-8 keeps the prefix", "ok\xff\xfe", "ok", -1},
      {"cut UTF-8 at the end", "ok\xe4\xb8", "ok", -1},
      {"empty", "", "", 0},
  };
  for (const Case& c : cases) {
    std::string lowered = c.name;
    // utf8togb2312 converts the text as given, while dm_name_key lowers a first capital itself;
    // lowering here lets both be held to the same expected key.
    if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] = char(lowered[0] + 32);
    std::string key;
    EXPECT_EQ(utf8togb2312(lowered, &key, kDmNameKeyBytes), c.result) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
    EXPECT_EQ(dm_name_key(c.name), c.key) << c.what;
  }
  // A key never outgrows its 512-byte field.
  EXPECT_EQ(dm_name_key(std::string(2000, 'q')).size(), kDmNameKeyBytes - 1);
  std::string twoByte;
  for (int i = 0; i < 400; ++i) twoByte += "\xe4\xb8\xad";
  // The 400 characters would need 800 bytes. One byte of the 512 is kept back, so 511 remain: 255
  // characters take 510, and a 256th would need 512.
  EXPECT_EQ(dm_name_key(twoByte).size(), 510u) << "whole characters only";
}

TEST(WifiDiskNameKey, NamesOutsideGB2312StillSortByTheirPrefixThenName) {
  const std::vector<Entry> entries = {{"b\xf0\x9f\x8e\xb5", 1, 1}, {"b\xff", 1, 1}, {"a", 1, 1}};
  // Both odd names have the key "b", so the raw names break the tie: \xf0 is below \xff.
  EXPECT_EQ(ordered(entries, {2, 1, 0}), (std::vector<std::string>{"a", "b\xf0\x9f\x8e\xb5", "b\xff"}));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WifiDiskListingSettings, MissingFilesAreWrittenWithTheDefaults) {
  const auto dir = testsupport::makeTempDir("kit");
  // 5 is no default, so the zeros found later must have been set by the two init calls.
  ListingSettings settings{5, 5, 5};
  // The debug switch outlasts this test, so its old value is kept and put back below.
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::string log;
  dm_set_log_sink([&](std::string_view line) { log.append(line).append("\n"); });
  EXPECT_EQ(init_sort_module(dir, settings), 0);
  EXPECT_EQ(init_hide_module(dir, settings), 0);
  // The sink holds log by reference and has to go before log does, or a later line would be
  // written to a dead string.
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
  // The paths are logged under the settings' names.
  EXPECT_NE(log.find("] sort_path = " + (dir / "sort.json").string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] hide_path = " + (dir / "hide.json").string() + "\n"), std::string::npos) << log;
  EXPECT_EQ(readFile(dir / "sort.json"), R"({"sort_type":0,"sort_reverse":0})");
  EXPECT_EQ(readFile(dir / "hide.json"), R"({"hide_type":0})");
  EXPECT_EQ(settings.sort_type, 0);
  EXPECT_EQ(settings.sort_reverse, 0);
  EXPECT_EQ(settings.hide_type, 0);
}

TEST(WifiDiskListingSettings, ExistingFilesAreRead) {
  struct Case {
    const char* what;
    std::string sortText, hideText;
    int sortResult;
    ListingSettings expected;
  };
  // Settings start at 9, so a 9 in the result means the value was left alone. A missing or
  // mistyped key is no failure (0), while a text that does not parse gives -1. The two files are
  // read apart: a bad sort.json does not stop hide_type from being taken.
  const std::vector<Case> cases = {
      {"both keys", R"({"sort_type":2,"sort_reverse":1})", R"({"hide_type":1})", 0, {2, 1, 1}},
      {"a missing key keeps its value", R"({"sort_type":1})", "{}", 0, {1, 9, 9}},
      {"a key of the wrong type keeps its value", R"({"sort_type":"2","sort_reverse":1})", R"({"hide_type":1})", 0,
       {9, 1, 1}},
      {"not JSON", "sort_type=2", R"({"hide_type":1})", -1, {9, 9, 1}},
      {"empty file", "", R"({"hide_type":0})", -1, {9, 9, 0}},
  };
  for (const Case& c : cases) {
    const auto dir = testsupport::makeTempDir("kit");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the init call reads it.
    std::ofstream(dir / "sort.json") << c.sortText;
    std::ofstream(dir / "hide.json") << c.hideText;
    ListingSettings settings{9, 9, 9};
    EXPECT_EQ(init_sort_module(dir, settings), c.sortResult) << c.what;
    init_hide_module(dir, settings);
    EXPECT_EQ(settings.sort_type, c.expected.sort_type) << c.what;
    EXPECT_EQ(settings.sort_reverse, c.expected.sort_reverse) << c.what;
    EXPECT_EQ(settings.hide_type, c.expected.hide_type) << c.what;
    EXPECT_EQ(readFile(dir / "sort.json"), c.sortText) << "an existing file is never rewritten";
    std::filesystem::remove_all(dir);
  }
}

TEST(WifiDiskListingSettings, WrittenValuesReadBackAndOverlongPathsAreRefused) {
  const auto dir = testsupport::makeTempDir("kit");
  const ListingSettings written{1, 1, 1};
  ASSERT_EQ(set_sort_info_to_path(dir / "sort.json", &written), 0);
  ASSERT_EQ(set_hide_info_to_path(dir / "hide.json", &written), 0);
  ListingSettings read;
  EXPECT_EQ(get_sort_info_from_path(&read, dir / "sort.json"), 0);
  EXPECT_EQ(get_hide_info_from_path(&read, dir / "hide.json"), 0);
  EXPECT_EQ(read.sort_type, 1);
  EXPECT_EQ(read.sort_reverse, 1);
  EXPECT_EQ(read.hide_type, 1);
  EXPECT_EQ(get_sort_info_from_path(nullptr, dir / "sort.json"), -1);
  EXPECT_EQ(set_sort_info_to_path(dir / "missing" / "sort.json", &written), -1);

  // 250 characters are within the usual limit of 255 for one name, so the folder can be made; it
  // is the whole path that grows too long. The refusal leaves no file behind, and sort_type keeps
  // its 4.
  const auto deep = dir / std::string(250, 'd');
  std::filesystem::create_directories(deep);
  ListingSettings settings{4, 4, 4};
  EXPECT_EQ(init_sort_module(deep, settings), -1);
  EXPECT_FALSE(std::filesystem::exists(deep / "sort.json"));
  EXPECT_EQ(settings.sort_type, 4);
}

}  // namespace
