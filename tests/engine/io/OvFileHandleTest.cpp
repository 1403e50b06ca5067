/*
 * Drives the OvFile calls first against real files in temporary directories and then against fake
 * scheme handlers. The file tests follow one handle through open, read or write, seek and close,
 * checking both what each call answers and where the position ends up. The scheme tests register
 * recording fakes, open URLs and look at which fake was reached, with what URL and mode.
 * Registrations live outside the fixture, so they are taken back after each test.
 */
#include "engine/io/OvFileHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "engine/ByteStreamTestSupport.h"
#include "support/TestSupport.h"

namespace {

using platform::Url;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed back.
std::filesystem::path writeFile(const std::string& name, const std::string& content) {
  auto path = testsupport::makeTempDir("files") / name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A fake handler for one scheme, recording what it was asked.
class FakeScheme : public OvByteStreamScheme {
 public:
  // One entry for each open, the URL text and the mode; an empty list shows that dispatch never
  // reached this scheme.
  std::vector<std::pair<std::string, int32_t>> opened;
  std::string httpPrefix;
  OvFileRef open(const Url& url, int32_t mode) override {
    // Succeeds for whatever mode it is given, so a null handle in the tests that register the
    // fakes comes from OvFileOpen itself, not from here.
    opened.emplace_back(url.string(), mode);
    return std::make_shared<MemoryByteStream>(std::vector<uint8_t>{1, 2, 3});
  }
  Url httpURL(const Url& url) override {
    // Only the path is carried over and the host is dropped: host "disk" with path /Music/a.flac
    // becomes the prefix followed by /Music/a.flac.
    return httpPrefix.empty() ? Url{} : Url::parse(httpPrefix + url.path());
  }
};

class ByteStreamSchemes : public ::testing::Test {
 protected:
  // A separate fake for each scheme lets a test tell which one an open ended in.
  std::shared_ptr<FakeScheme> storage = std::make_shared<FakeScheme>();
  std::shared_ptr<FakeScheme> wireless = std::make_shared<FakeScheme>();
  std::shared_ptr<FakeScheme> http = std::make_shared<FakeScheme>();
  std::shared_ptr<FakeScheme> https = std::make_shared<FakeScheme>();
  void TearDown() override {
    // A null handler removes the registration. Without this a fake would go on answering in later
    // tests, and UnregisteredSchemesOpenAsNull needs the schemes to be vacant.
    for (const char* s : {"storage", "wireless", "http", "https"}) OvRegisterByteStreamScheme(s, nullptr);
  }
  // Called by the tests that want it rather than from SetUp, so that the same fixture also serves
  // the unregistered case.
  void registerAll() {
    wireless->httpPrefix = "http://192.168.0.1:8080/files";
    OvRegisterByteStreamScheme("storage", storage);
    OvRegisterByteStreamScheme("wireless", wireless);
    OvRegisterByteStreamScheme("http", http);
    OvRegisterByteStreamScheme("https", https);
  }
};

TEST(FileHandle, EmptyFileOpensWithSizeZero) {
  OvFileRef h = OvFileOpen(Url::fileUrl(writeFile("empty.bin", "")), kOvFileModeRead);
  ASSERT_TRUE(h);
  // Size zero is a property of a valid handle; only a failed open gives null.
  EXPECT_EQ(OvFileSize(h), 0u);
  char c;
  EXPECT_EQ(OvFileRead(h, 1, &c), 0u);
  // Closing also resets the caller's reference, which the next check relies on.
  OvFileClose(h);
  EXPECT_FALSE(h);
}

TEST(FileHandle, MissingFileIsNullForReadingAndCreatedForWriting) {
  auto path = testsupport::makeTempDir("files") / "new.bin";
  EXPECT_FALSE(OvFileOpen(Url::fileUrl(path), kOvFileModeRead));
  OvFileRef h = OvFileOpen(Url::fileUrl(path), kOvFileModeWrite);
  ASSERT_TRUE(h);
  // The file must exist as soon as it is opened for writing, before a byte is written.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(OvFileWrite(h, 5, "hello"), 5u);
  OvFileClose(h);
  h = OvFileOpen(Url::fileUrl(path), kOvFileModeAppend);
  ASSERT_TRUE(h);
  // An append handle counts what is already there: 5 bytes now, and 3 more make the 8 found on
  // disk after the close.
  EXPECT_EQ(OvFileSize(h), 5u);
  OvFileWrite(h, 3, "abc");
  OvFileClose(h);
  EXPECT_EQ(std::filesystem::file_size(path), 8u);
}

TEST(FileHandle, ReadTellSeekAndSize) {
  OvFileRef h = OvFileOpen(Url::fileUrl(writeFile("data.bin", "0123456789")), kOvFileModeRead);
  ASSERT_TRUE(h);
  EXPECT_EQ(OvFileSize(h), 10u);
  char buf[16] = {};
  EXPECT_EQ(OvFileRead(h, 4, buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(OvFileTell(h), 4u);
  EXPECT_EQ(OvFileSeek(h, 7, kOvFileSeekSet), 0u) << "success is 0, not the position";
  EXPECT_EQ(OvFileTell(h), 7u);
  EXPECT_EQ(OvFileSeek(h, -2, kOvFileSeekCurrent), 0u);
  EXPECT_EQ(OvFileTell(h), 5u);
  // 10 - 3 puts the position at 7, so the read of 16 gets just the three bytes "789".
  EXPECT_EQ(OvFileSeek(h, -3, kOvFileSeekEnd), 0u);
  EXPECT_EQ(OvFileRead(h, 16, buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(OvFileSeek(h, -1, kOvFileSeekSet), kOvFileFailed);
  // 7 is not a known origin, and it is refused even with an offset of zero.
  EXPECT_EQ(OvFileSeek(h, 0, 7), kOvFileFailed);
  // From the end as the standard seek does: before the start fails and keeps the position, past
  // the end is a place where nothing is read.
  ASSERT_EQ(OvFileSeek(h, 2, kOvFileSeekSet), 0u);
  // 10 - 11 would be -1, one before the start; further down -10 lands exactly on 0 and is
  // accepted.
  EXPECT_EQ(OvFileSeek(h, -11, kOvFileSeekEnd), kOvFileFailed);
  EXPECT_EQ(OvFileTell(h), 2u);
  EXPECT_EQ(OvFileSeek(h, 4, kOvFileSeekEnd), 0u);
  EXPECT_EQ(OvFileTell(h), 14u);
  EXPECT_EQ(OvFileRead(h, 16, buf), 0u);
  EXPECT_EQ(OvFileSeek(h, -10, kOvFileSeekEnd), 0u);
  EXPECT_EQ(OvFileTell(h), 0u);
  h->close();
  h->close();  // a second close is harmless
  // A closed stream still held by a handle differs from a null handle: its tell answers
  // kOvFileFailed, where the null one answers 0.
  EXPECT_EQ(OvFileRead(h, 1, buf), 0u);
  EXPECT_EQ(OvFileTell(h), kOvFileFailed);
  OvFileClose(h);
}

// Only regular files open for reading, and the refusal never waits: a FIFO would block an
// ordinary open until a writer came. Like any failed open it is told by the null handle alone;
// the byte streams write nothing of their own.
TEST(FileHandle, WhatIsNotARegularFileIsRefusedAtOnceAndSilently) {
  const auto dir = testsupport::makeTempDir("special");
  const auto fifo = dir / "pipe.flac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.flac");
  for (const auto& path : {fifo, dir / "folder.flac", std::filesystem::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    testing::internal::CaptureStderr();
    // The open runs on its own thread so that a blocked one can be noticed and ended instead of
    // hanging the test.
    auto opening = std::async(std::launch::async, [&] { return OvFileOpen(Url::fileUrl(path), kOvFileModeRead); });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waited";
      // Let the stuck open go on: a writer arrives.
      const int writer = ::open(fifo.c_str(), O_WRONLY);
      // The writer stays open until the blocked reader has returned; the future must complete,
      // because the destructor of a std::async future waits for its task.
      opening.wait();
      ::close(writer);
    }
    // Taking the result first makes sure the open has ended, so the captured text holds everything
    // it wrote.
    EXPECT_FALSE(opening.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Reads reach the file in large blocks, not in the few kilobytes a decoder asks for.
TEST(FileHandle, SmallReadsReachTheFileInLargeBlocks) {
  // Reads the process-wide count of read system calls. Zero means the count could not be found,
  // and the test then skips.
  auto readCalls = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
      if (key == "syscr:") return value;
    return uint64_t(0);
  };
  // 4 MiB in 4096-byte pieces is 1024 small reads, while the limit checked below is 4194304 /
  // 65536 + 16 = 80 calls.
  const uint64_t size = 4 << 20;
  auto path = testsupport::makeTempDir("blocks") / "big.bin";
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> bytes(size, 'x');
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  if (readCalls() == 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  OvFileRef h = OvFileOpen(Url::fileUrl(path), kOvFileModeRead);
  ASSERT_TRUE(h);
  char buf[4096];
  // Taken after the open, so reads made while opening are not charged to the loop.
  const uint64_t before = readCalls();
  uint64_t total = 0;
  while (const uint64_t got = OvFileRead(h, sizeof buf, buf)) total += got;
  const uint64_t calls = readCalls() - before;
  EXPECT_EQ(total, size);
  // 64 KiB blocks at the least (plus a few reads of the count itself and of other threads).
  EXPECT_LE(calls, size / 65536 + 16) << calls << " read calls for " << size / sizeof buf << " reads";
  OvFileClose(h);
}

// Each call must accept a null handle and answer 0. Even tell and seek do so, which means a 0 from
// seek does not prove that a file is there.
TEST(FileHandle, NullHandleIsHarmless) {
  OvFileRef none;
  char c;
  OvFileClose(none);
  EXPECT_EQ(OvFileRead(none, 1, &c), 0u);
  EXPECT_EQ(OvFileWrite(none, 1, &c), 0u);
  EXPECT_EQ(OvFileTell(none), 0u);
  EXPECT_EQ(OvFileSeek(none, 0, 0), 0u);
  EXPECT_EQ(OvFileSize(none), 0u);
}

// http and https need no registration: the engine's own network handle serves them (its
// tests run against a local server).
TEST_F(ByteStreamSchemes, UnregisteredSchemesOpenAsNull) {
  EXPECT_FALSE(OvFileOpen(Url::parse("storage://card/Music/a.flac"), kOvFileModeRead));
  EXPECT_FALSE(OvFileOpen(Url::parse("wireless://disk/Music/a.flac"), kOvFileModeRead));
  // With no handler registered there is nothing to translate the URL, so the result is invalid.
  EXPECT_FALSE(OvWirelessStorageHTTPURL(Url::parse("wireless://disk/a.flac")).isValid());
}

TEST_F(ByteStreamSchemes, DispatchFollowsTheScheme) {
  registerAll();
  EXPECT_TRUE(OvFileOpen(Url::parse("storage://card/a.flac"), kOvFileModeWrite));
  ASSERT_EQ(storage->opened.size(), 1u);
  EXPECT_EQ(storage->opened[0].second, kOvFileModeWrite);

  EXPECT_TRUE(OvFileOpen(Url::parse("wireless://disk/Music/a.flac"), kOvFileModeRead));
  // The wireless URL was first turned into an http one and then opened by the http handler, which
  // is why the direct http open below is the second entry.
  ASSERT_EQ(http->opened.size(), 1u);
  EXPECT_EQ(http->opened[0].first, "http://192.168.0.1:8080/files/Music/a.flac");
  EXPECT_TRUE(wireless->opened.empty()) << "wireless files are read through their http URL";

  EXPECT_TRUE(OvFileOpen(Url::parse("http://127.0.0.1/b.flac"), kOvFileModeRead));
  EXPECT_EQ(http->opened.size(), 2u);
  EXPECT_TRUE(OvFileOpen(Url::parse("https://127.0.0.1/c.flac"), kOvFileModeRead));
  ASSERT_EQ(https->opened.size(), 1u);
  EXPECT_EQ(https->opened[0].first, "https://127.0.0.1/c.flac");
}

TEST_F(ByteStreamSchemes, NetworkSchemesRefuseWritingWithoutTraffic) {
  registerAll();
  // Reading is the one mode these schemes take; 5 checks that an unknown mode is refused like
  // write and append.
  for (int32_t mode : {kOvFileModeWrite, kOvFileModeAppend, 5}) {
    EXPECT_FALSE(OvFileOpen(Url::parse("wireless://disk/a.flac"), mode));
    EXPECT_FALSE(OvFileOpen(Url::parse("http://127.0.0.1/a.flac"), mode));
    EXPECT_FALSE(OvFileOpen(Url::parse("https://127.0.0.1/a.flac"), mode));
  }
  // This covers wireless too, since its opens would be recorded by the http fake.
  EXPECT_TRUE(http->opened.empty());
  EXPECT_TRUE(https->opened.empty());
}

TEST_F(ByteStreamSchemes, UpperCaseHttpIsALocalPath) {
  registerAll();
  // Schemes are matched by exact case, so this is looked up as a file that does not exist: null,
  // with nothing asked of the http fake.
  EXPECT_FALSE(OvFileOpen(Url::parse("HTTP://127.0.0.1/no/such/file.flac"), kOvFileModeRead));
  EXPECT_TRUE(http->opened.empty());
}

TEST_F(ByteStreamSchemes, StorageKindsAreExactSchemes) {
  registerAll();
  EXPECT_TRUE(OvIsExternalStorageURL(Url::parse("storage://card/a.flac")));
  EXPECT_FALSE(OvIsExternalStorageURL(Url::parse("Storage://card/a.flac")));
  EXPECT_FALSE(OvIsExternalStorageURL(Url::fileUrl("/tmp/a.flac")));
  EXPECT_TRUE(OvIsWirelessStorageURL(Url::parse("wireless://disk/a.flac")));
  EXPECT_FALSE(OvIsWirelessStorageURL(Url::parse("storage://card/a.flac")));
  EXPECT_FALSE(OvWirelessStorageHTTPURL(Url::fileUrl("/tmp/a.flac")).isValid());
  // Being registered is not enough: only wireless URLs are translated.
  EXPECT_FALSE(OvWirelessStorageHTTPURL(Url::parse("storage://card/a.flac")).isValid());
  EXPECT_EQ(OvWirelessStorageHTTPURL(Url::parse("wireless://disk/x.dsf")).string(),
            "http://192.168.0.1:8080/files/x.dsf");
}

}  // namespace
