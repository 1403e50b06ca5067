// Downloads and uploads against the fake device: local names, byte-identical fresh downloads,
// interruption and resume from the record file, a changed or different device file, stale data
// files, miscounted and stalled bodies, a full disk, uploads of whole files and missing ranges,
// and the log lines of each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"
#include "wifidisk/WifiDiskSessionFixture.h"
#include "wifidisk/transfer/Transfer.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;

// Random-looking bytes of a SplitMix64 stream, eight at a time: a per-byte mt19937 took a sixth of
// the suite's time in the unoptimised test build. Only copies of them are compared.
std::string bytesOf(size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint64_t state = seed;
  // The last step copies just what is left: for 16385 bytes, the pass at 16384 copies one byte. A
  // size of 0 skips the loop and gives an empty string.
  for (size_t at = 0; at < size; at += 8) {
    // The state advances and its new value seeds z in the same statement. The arithmetic is
    // unsigned, so wrapping modulo 2^64 is well defined and part of the generator.
    uint64_t z = state += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::memcpy(out.data() + at, &z, size - at < 8 ? size - at : 8);
  }
  return out;
}

std::string contents(const fs::path& path) { return testsupport::readFile(path); }

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// line can read the file. An existing file is replaced.
void writeFile(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

TEST(WifiDiskTransferNames, TargetsAndNumberedNames) {
  EXPECT_EQ(dm_download_target("/tmp/x", "/mnt/disk/song.flac"), "/tmp/x/song.flac");
  EXPECT_EQ(dm_download_target("/tmp/x/", "/mnt/disk/song.flac"), "/tmp/x/song.flac");
  EXPECT_EQ(dm_download_target("/tmp/x", "song.flac"), "/tmp/x/song.flac");
  // A path whose last part is empty, "." or ".." names no file, and the result is an empty string
  // rather than a path to a folder.
  for (const char* bad : {"/mnt/disk/", "/mnt/..", "/mnt/.", ""}) EXPECT_EQ(dm_download_target("/tmp/x", bad), "") << bad;

  const fs::path dir = testsupport::makeTempDir("names");
  // The folder's name contains a dot, so a search for the extension that ran over the whole path
  // would put the number into the folder's name instead of after readme.
  fs::create_directories(dir / "a.d");
  struct Case {
    std::string target;
    std::vector<std::string> existing;
    std::string expected;
  };
  // The number goes before the extension, or at the end when there is none, and grows until the
  // name is free: with song.flac, song(1).flac and song(2).flac taken, the answer is song(3).flac.
  const std::vector<Case> cases = {
      {"song.flac", {}, "song.flac"},
      {"song.flac", {"song.flac"}, "song(1).flac"},
      {"song.flac", {"song.flac", "song(1).flac", "song(2).flac"}, "song(3).flac"},
      {"readme", {"readme"}, "readme(1)"},
      {"a.d/readme", {"a.d/readme"}, "a.d/readme(1)"},
      {"s.flac", {"s.flac", "s(1).flac", "s(2).flac", "s(3).flac", "s(4).flac", "s(5).flac", "s(6).flac"}, "s(7).flac"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.existing) writeFile(dir / name, "x");
    std::string chosen;
    ASSERT_EQ(file_rename((dir / c.target).string(), &chosen), 0) << c.target;
    EXPECT_EQ(chosen, (dir / c.expected).string());
    // The cases share one folder, and files left behind would change the number the next case
    // gets.
    for (const std::string& name : c.existing) fs::remove(dir / name);
  }
}

class WifiDiskTransfer : public WifiDiskSessionFixture {
 protected:
  void SetUp() override {
    WifiDiskSessionFixture::SetUp();
    device = testsupport::makeTempDir("device");
    fs::create_directories(device / "SD");
    local = testsupport::makeTempDir("local");
    // The fake serves its tree from this folder, so /SD/x on the device is device/SD/x on disk.
    // Tests create and inspect device files there directly.
    fake.withState([&](State& s) { s.root = device.string(); });
    ctx.config.downloadWaitMs = 10000;
    ASSERT_EQ(connect(), 0);
  }
  int download(const std::string& name) { return dmFDownload(10241, local.string(), "/SD/" + name, ctx); }
  // Returns offset and length as the requests state them, in the order they were recorded. Despite
  // its name, length holds the end of the range: bytes 5000 to 6000 appear as {5000, 6000}, not
  // {5000, 1000}. Each request is expected to be well formed, with at least one element in data.
  std::vector<std::pair<int64_t, int64_t>> rangesAsked(int cmd) const {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& frame : tcpFrames()) {
      if (frame.cmd != cmd) continue;
      const auto request = fakejson::parse(frame.text);
      const auto& data = request->member("data")->array()->front();
      out.emplace_back(*data.member("offset")->integer(), *data.member("length")->integer());
    }
    return out;
  }
  fs::path device, local;
};

TEST_F(WifiDiskTransfer, FreshDownloadsAreByteIdentical) {
  // An empty file, the sizes just below, at and just above 16384, and 1 MiB, which is exactly 64
  // times 16384.
  for (const size_t size : {size_t(0), size_t(16383), size_t(16384), size_t(16385), size_t(1 << 20)}) {
    const std::string name = "f" + std::to_string(size) + ".bin";
    // The name and the seed both follow from the size, so a file that received another one's bytes
    // would not compare equal.
    const std::string data = bytesOf(size, unsigned(size));
    writeFile(device / "SD" / name, data);
    ASSERT_EQ(download(name), 0) << size;
    EXPECT_EQ(contents(local / name), data) << size;
    for (const char* suffix : {".dmc", ".dmc.cfg", ".dmc.id"}) EXPECT_FALSE(fs::exists(local / (name + suffix))) << size;
  }
  // The file from the loop is still there, so this second download has to take the numbered name.
  ASSERT_EQ(download("f16384.bin"), 0);
  EXPECT_TRUE(fs::exists(local / "f16384(1).bin")) << "a finished file is never overwritten";
  EXPECT_EQ(download("missing.bin"), 10020);
}

TEST_F(WifiDiskTransfer, CutDownloadResumesFromItsRecord) {
  const std::string data = bytesOf(600000, 7);
  writeFile(device / "SD" / "big.bin", data);
  // The fake drops the connection after 250000 of the 600000 bytes, which leaves the data file and
  // its record behind for the second half of the test.
  fake.withState([](State& s) { s.downloadCloseAfter = 250000; });
  EXPECT_EQ(download("big.bin"), DM_FILE_ERR_CLOSED);
  ASSERT_TRUE(fs::exists(local / "big.bin.dmc"));
  ASSERT_TRUE(fs::exists(local / "big.bin.dmc.cfg"));
  EXPECT_FALSE(fs::exists(local / "big.bin"));
  DmRangeList ranges;
  ASSERT_EQ(read_list_from_file((local / "big.bin.dmc.cfg").string(), ranges), 1);
  // The record file is exactly one entry long: a single range describes the whole download.
  EXPECT_EQ(fs::file_size(local / "big.bin.dmc.cfg"), kDmRecordEntryBytes);
  EXPECT_EQ(ranges[0].start, 0);
  EXPECT_EQ(ranges[0].end, 600000);
  // The position is the next byte wanted. Bytes 0 to 249999 have arrived, so it stands at 250000,
  // while start and end still describe the full range.
  EXPECT_EQ(ranges[0].position, 250000) << "all that arrived is kept, not only what the last periodic save saw";

  // A negative value switches the cut off again.
  fake.withState([](State& s) { s.downloadCloseAfter = -1; });
  ASSERT_EQ(download("big.bin"), 0);
  EXPECT_EQ(contents(local / "big.bin"), data);
  EXPECT_FALSE(fs::exists(local / "big.bin.dmc"));
  const auto asked = rangesAsked(106);
  ASSERT_FALSE(asked.empty());
  // The last request belongs to the second download; the interrupted one made its own before it.
  // It runs from 250000 to the end at 600000.
  EXPECT_EQ(asked.back(), (std::pair<int64_t, int64_t>{ranges[0].position, 600000})) << "resumed, not restarted";
}

TEST_F(WifiDiskTransfer, LargeDownloadCutAt30MBResumesToTheSameFile) {
  // 50 << 20 is 52428800 bytes, and the cut below at 30 << 20 comes after 31457280 of them.
  const std::string data = bytesOf(50u << 20, 11);
  writeFile(device / "SD" / "large.bin", data);
  fake.withState([](State& s) { s.downloadCloseAfter = 30 << 20; });
  EXPECT_EQ(download("large.bin"), DM_FILE_ERR_CLOSED);
  DmRangeList ranges;
  ASSERT_EQ(read_list_from_file((local / "large.bin.dmc.cfg").string(), ranges), 1);
  EXPECT_EQ(ranges[0].position, 30 << 20);
  fake.withState([](State& s) { s.downloadCloseAfter = -1; });
  ASSERT_EQ(download("large.bin"), 0);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two strings of
  // 50 MiB.
  EXPECT_TRUE(contents(local / "large.bin") == data) << "the resumed file differs from the device's";
  EXPECT_EQ(rangesAsked(106).back().first, ranges[0].position);
}

TEST_F(WifiDiskTransfer, ChangedOrOtherDeviceFileIsNotResumed) {
  writeFile(device / "SD" / "song.flac", bytesOf(300000, 1));
  // Leaves a record for a file of 300000 bytes, which no longer fits once the device's file has
  // grown to 320000.
  fake.withState([](State& s) { s.downloadCloseAfter = 100000; });
  EXPECT_EQ(download("song.flac"), DM_FILE_ERR_CLOSED);
  // The device file changes size meanwhile: the next download starts over.
  const std::string changed = bytesOf(320000, 2);
  writeFile(device / "SD" / "song.flac", changed);
  fake.withState([](State& s) { s.downloadCloseAfter = -1; });
  ASSERT_EQ(download("song.flac"), 0);
  EXPECT_EQ(contents(local / "song.flac"), changed);
  // An offset of 0 proves the restart. A resumed download would have asked from the position that
  // was reached before the cut.
  EXPECT_EQ(rangesAsked(106).back(), (std::pair<int64_t, int64_t>{0, 320000}));

  // A stale, longer data file of the same name lends nothing to a fresh download.
  const std::string small = bytesOf(1000, 3);
  writeFile(device / "SD" / "tiny.bin", small);
  writeFile(local / "tiny.bin.dmc", bytesOf(5000, 4));
  // The stale data file holds 5000 bytes and has no record beside it. Writing 1000 new bytes over
  // it without shortening it would leave 4000 old ones at the end, which the comparison would
  // reveal.
  ASSERT_EQ(download("tiny.bin"), 0);
  EXPECT_EQ(contents(local / "tiny.bin"), small);
}

TEST_F(WifiDiskTransfer, MiscountedStalledAndUnwritableDownloadsFail) {
  writeFile(device / "SD" / "a.bin", bytesOf(100000, 5));
  struct Case {
    const char* what;
    std::function<void(State&)> fault;
    int result;
    int waitMs;
  };
  // Only the stalled device meets the short wait; the others answer, however late a busy machine
  // lets them.
  const std::vector<Case> cases = {
      {"fewer bytes announced", [](State& s) { s.downloadLengthDelta = -10; }, -1, 20000},
      {"more bytes announced", [](State& s) { s.downloadLengthDelta = 10; }, -1, 20000},
      {"stalled with the connection open", [](State& s) { s.downloadStallAfter = 40000; }, DM_FILE_ERR_TIMEOUT, 300},
  };
  for (const Case& c : cases) {
    ctx.config.downloadWaitMs = c.waitMs;
    // Both fault settings are reset before the case sets its own, so a fault from the case before
    // does not carry over.
    fake.withState([&](State& s) {
      s.downloadLengthDelta = 0;
      s.downloadStallAfter = -1;
      c.fault(s);
    });
    EXPECT_EQ(download("a.bin"), c.result) << c.what;
    EXPECT_FALSE(fs::exists(local / "a.bin")) << c.what << ": nothing half-written under the final name";
  }
  // The loop ends with the stall still set, so it has to be cleared before the next download; the
  // length delta was already reset for the last case.
  fake.withState([](State& s) { s.downloadStallAfter = -1; });
  ctx.config.downloadWaitMs = 20000;
  {
    // 30000 is below the 100000 bytes of a.bin, so writing fails partway. The block keeps the
    // limit to this one download.
    ScopedFileSizeLimit limit(30000);
    EXPECT_EQ(download("a.bin"), DM_FILE_ERR_WRITE);
  }
  EXPECT_FALSE(fs::exists(local / "a.bin"));
}

TEST_F(WifiDiskTransfer, UploadsSendTheWholeFileOrTheMissingRanges) {
  const std::string data = bytesOf(70000, 9);
  writeFile(local / "up.bin", data);
  EXPECT_EQ(dmFUpload(1, (local / "nothing.bin").string(), "/SD/x.bin", ctx), -1);
  // The local file is examined first: neither an upload request (107) nor a command 108 has
  // reached the device.
  EXPECT_TRUE(rangesAsked(107).empty() && fake.received(108) == 0) << "no connection for a missing local file";

  ASSERT_EQ(dmFUpload(1, (local / "up.bin").string(), "/SD/up.bin", ctx), 0);
  EXPECT_EQ(contents(device / "SD" / "up.bin"), data);
  EXPECT_EQ(rangesAsked(107), (std::vector<std::pair<int64_t, int64_t>>{{0, 70000}}));

  using namespace fakejson;
  // Builds the device's answer about what it still lacks, with the count taken from the list so
  // the two agree. Each end is exclusive: {0, 100} means the first 100 bytes.
  const auto missing = [](std::vector<std::pair<int64_t, int64_t>> ranges, int status = 1) {
    Array info;
    for (auto [start, end] : ranges) info.push_back(Value(Object{{"start", start}, {"end", end}}));
    return Value(Object{{"status", status}, {"count", int(ranges.size())}, {"incompleteInfo", Value(info)}});
  };
  // Filled with zeros, so that bytes sent outside the missing ranges would show up against them.
  writeFile(device / "SD" / "part.bin", std::string(70000, '\0'));
  fake.withState([&](State& s) { s.checkUploadReply = missing({{0, 100}, {5000, 6000}}); });
  ASSERT_EQ(dmFUpload(2, (local / "up.bin").string(), "/SD/part.bin", ctx), 0);
  auto asked = rangesAsked(107);
  // The first request belongs to the whole upload above; the frames are collected over the entire
  // test.
  asked.erase(asked.begin());
  // The ranges may go out over several workers, so their order is not fixed and must not decide
  // the comparison.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::pair<int64_t, int64_t>>{{0, 100}, {5000, 6000}}));
  const std::string part = contents(device / "SD" / "part.bin");
  EXPECT_EQ(part.substr(0, 100), data.substr(0, 100));
  EXPECT_EQ(part.substr(5000, 1000), data.substr(5000, 1000));
  EXPECT_EQ(part.substr(100, 4900), std::string(4900, '\0')) << "only the missing ranges were sent";
  // The counter runs on over both uploads: 70000 for the whole file, then 100 + 1000 for the two
  // ranges.
  EXPECT_EQ(fake.state().uploadedBytes, 70000 + 1100);

  // Ranges outside the file are not trusted: the whole file goes.
  fake.withState([&](State& s) { s.checkUploadReply = missing({{-5, 100}, {60000, 90000}}); });
  ASSERT_EQ(dmFUpload(3, (local / "up.bin").string(), "/SD/whole.bin", ctx), 0);
  // For a file of 70000 bytes, {-5, 100} starts before it and {60000, 90000} ends after it. The
  // request goes from 0 to 70000, so neither range was used, nor cut down to fit.
  EXPECT_EQ(rangesAsked(107).back(), (std::pair<int64_t, int64_t>{0, 70000}));
  EXPECT_EQ(contents(device / "SD" / "whole.bin"), data);

  // The first of two ranges fails, the second succeeds: the upload fails.
  fake.withState([&](State& s) {
    s.checkUploadReply = missing({{0, 40000}, {60000, 60040}});
    // The connection closes after 20000 bytes, inside the first range of 40000. The second has
    // just 40 bytes and does not reach that limit, so its success must not hide the failure.
    s.uploadCloseAfter = 20000;
  });
  EXPECT_NE(dmFUpload(4, (local / "up.bin").string(), "/SD/fail.bin", ctx), 0);
}

// Reads the "Threads:" line of the Linux process status. The match must be at the start of the
// line, and 8 is the length of that label; atoi skips the blanks that follow. Without the file or
// the line the result is 0.
int threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// A device naming hundreds of missing ranges gets them all, sent by a few threads at a time
// rather than one thread per range.
TEST_F(WifiDiskTransfer, HundredsOfMissingRangesGoThroughAFewWorkers) {
  constexpr int kRanges = 200, kRangeBytes = 10;
  const std::string data = bytesOf(kRanges * kRangeBytes, 21);
  writeFile(local / "many.bin", data);
  writeFile(device / "SD" / "many.bin", std::string(data.size(), '\0'));
  using namespace fakejson;
  Array info;
  // The ranges touch without gaps, from 0 to 10 up to 1990 to 2000, so together they cover all
  // 2000 bytes and the finished file can be compared whole.
  for (int i = 0; i < kRanges; ++i)
    info.push_back(Value(Object{{"start", int64_t(i) * kRangeBytes}, {"end", int64_t(i + 1) * kRangeBytes}}));
  fake.withState([&](State& s) {
    s.checkUploadReply = Value(Object{{"status", 1}, {"count", kRanges}, {"incompleteInfo", Value(std::move(info))}});
  });
  // Counted after connecting and before the watcher starts, so threads that already run belong to
  // the baseline and not to the upload.
  const int before = threadsOfThisProcess();
  std::atomic<bool> finished{false};
  std::atomic<int> peak{before};
  // Samples the thread count for as long as the upload runs. Just this thread writes peak, so the
  // separate load and store lose no update, and the test reads it after the join.
  std::thread watcher([&] {
    while (!finished.load()) {
      peak.store(std::max(peak.load(), threadsOfThisProcess()));
      std::this_thread::yield();
    }
  });
  const int rc = dmFUpload(9, (local / "many.bin").string(), "/SD/many.bin", ctx);
  // Must come before join(), since the watcher leaves its loop on this flag alone. The result is
  // asserted after the join because returning earlier would destroy a running std::thread, which
  // ends the process.
  finished.store(true);
  watcher.join();
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(contents(device / "SD" / "many.bin") == data);
  EXPECT_LE(peak.load(), before + int(kDmTransferWorkers) + 1) << "one watcher and the workers at most";
}

TEST_F(WifiDiskTransfer, CutUploadSendsOnlyWhatTheDeviceLacks) {
  const std::string data = bytesOf(200000, 13);
  writeFile(local / "cut.bin", data);
  // The device keeps the 120000 bytes it received before the cut, and the second upload builds on
  // them.
  fake.withState([](State& s) { s.uploadCloseAfter = 120000; });
  EXPECT_NE(dmFUpload(5, (local / "cut.bin").string(), "/SD/cut.bin", ctx), 0);
  fake.withState([](State& s) { s.uploadCloseAfter = -1; });
  // No prepared reply is set here, so the fake reports the missing part from what it really holds.
  ASSERT_EQ(dmFUpload(6, (local / "cut.bin").string(), "/SD/cut.bin", ctx), 0);
  EXPECT_EQ(contents(device / "SD" / "cut.bin"), data);
  const auto asked = rangesAsked(107);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::pair<int64_t, int64_t>{0, 200000}));
  EXPECT_EQ(asked[1], (std::pair<int64_t, int64_t>{120000, 200000})) << "only the missing range again";
  // 120000 bytes of the first attempt and 80000 of the second add up to the file's size: no byte
  // was sent twice.
  EXPECT_EQ(fake.state().uploadedBytes, 200000);
}

}  // namespace

// The kit's lines for each way a transfer goes, as the kit words them (debug lines on).
TEST_F(WifiDiskTransfer, TransfersWriteTheKitsLogLines) {
  // Log level and sink are global to the process, so the old level is kept and put back at the
  // end.
  const bool debug = dm_log_debug();
  dm_set_log_debug(true);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // The view is copied into a string because it need not stay valid after the call, and the mutex
  // admits lines from several threads.
  dm_set_log_sink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  const std::string data = bytesOf(300000, 5);
  writeFile(device / "SD" / "log.bin", data);
  writeFile(local / "up.bin", data);
  writeFile(device / "SD" / "part.bin", std::string(data.size(), '\0'));
  const std::string target = (local / "log.bin").string();
  struct stat attributes {};
  ASSERT_EQ(::stat((local / "up.bin").c_str(), &attributes), 0);
  // The upload logs this file's modification time, so the expected line is built from the value on
  // disk.
  const unsigned long modifiedAt = (unsigned long)attributes.st_mtime;
  using namespace fakejson;
  struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    std::vector<std::string> said;
  };
  // The steps depend on their order: the cut download leaves the record that the second one
  // resumes, and the finished log.bin then forces the third to use log(1).bin. The device settings
  // carry over from step to step as well.
  const std::vector<Step> steps = {
      {"fresh download, cut",
       [&] {
         fake.withState([](State& s) { s.downloadCloseAfter = 100000; });
         return download("log.bin");
       },
       DM_FILE_ERR_CLOSED,
       {"desPath = " + target, "rename_path = " + target,
        "cfg_path = " + target + ".dmc.cfg,tmp_path = " + target + ".dmc", "file_length = 300000,percent_blocks = 300000",
        "p_client_info->offset = 0,p_client_info->length = 300000", "p_client_info->expire_time = 5",
        "update dnode success", "update succ", "error = ", "ret = 10007", "DM_FileDownload error"}},
      {"resumed download",
       [&] {
         // The resumed request is logged with offset 100000 and length 200000. In this line the
         // length is what remains of 300000, not the end of the range.
         fake.withState([](State& s) { s.downloadCloseAfter = -1; });
         return download("log.bin");
       },
       0,
       {"i = 0,dn->index = 0", "total_bytes = 300000", "p_client_info->offset = 100000,p_client_info->length = 200000",
        "p_client_info->expire_time = 0", "ret = 0", "break download finish! ok"}},
      {"fresh download",
       [&] { return download("log.bin"); },
       0,
       {"rename_path = " + (local / "log(1).bin").string(), "ret = 0", "download finish! ok"}},
      {"whole upload",
       [&] { return dmFUpload(1, (local / "up.bin").string(), "/SD/up.bin", ctx); },
       0,
       {"desPath = /SD/up.bin",
        "p_client_info.modifyTime = " + std::to_string(modifiedAt) + ", p_client_info.file_length=300000",
        "file_length = 300000,percent_blocks = 300000", "upload finish! ok."}},
      {"partial upload",
       [&] {
         fake.withState([&](State& s) {
           // One missing range of 100 bytes makes this a partial upload, unlike the step before
           // it.
           s.checkUploadReply =
               Value(Object{{"status", 1}, {"count", 1}, {"incompleteInfo", Value(Array{Value(Object{{"start", 0}, {"end", 100}})})}});
         });
         return dmFUpload(2, (local / "up.bin").string(), "/SD/part.bin", ctx);
       },
       0,
       {"link is NULL", "upload finish! ok."}},
      {"missing local file",
       [&] { return dmFUpload(3, (local / "none.bin").string(), "/SD/none.bin", ctx); },
       -1,
       {"file is not exist", "DM_FileUpload error"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    {
      std::lock_guard lock(linesMutex);
      // Emptied before each step, so that a line such as "ret = 0" from an earlier step cannot
      // satisfy a later one.
      lines.clear();
    }
    // Runs without linesMutex held. The sink takes that mutex for every line, so holding it here
    // would make the first logged line wait forever.
    EXPECT_EQ(step.run(), step.result);
    std::lock_guard lock(linesMutex);
    for (const std::string& said : step.said) {
      const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // The "] " ties the expected text to the start of the message, right after a bracketed
        // prefix. The end is left open, so "error = " matches whatever number follows. The order
        // of the lines is not checked.
        return line.find("] " + said) != std::string::npos;
      });
      EXPECT_TRUE(found) << "no line \"" << said << "\"";
    }
  }
  // The sink holds references to lines and linesMutex, so it has to be removed before these locals
  // go out of scope.
  dm_set_log_sink(nullptr);
  dm_set_log_debug(debug);
}
