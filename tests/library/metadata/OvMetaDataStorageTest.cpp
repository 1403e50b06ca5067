// Files on the storage accessories: the resource-loader delegate's requests, one open per file
// and block-sized reads, and a stalled device failing the read in bounded time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "fakes/FakeStorage.h"
#include "engine/DsdTestSupport.h"
#include "fakes/ManualWaitClock.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/OvCustomAVARLDelegate.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/OvWaitClock.h"
#include "library/metadata/TagFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace metadatatest;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::makeTempDir("storage");
    storage = std::make_unique<FakeStorage>(dir);
  }
  void TearDown() override {
    storage.reset();
    OvMetaData::setStorageReadClock(nullptr);
  }

  // A fixture copied onto the storage under `name`.
  void put(const fs::path& fixture, const std::string& name) {
    ASSERT_FALSE(fixture.empty());
    fs::create_directories((dir / name).parent_path());
    fs::copy_file(fixture, dir / name, fs::copy_options::overwrite_existing);
  }

  fs::path dir;
  std::unique_ptr<FakeStorage> storage;
};

// Every read the storage saw asks for a whole block at a block boundary inside the file, and
// no block is read twice (16 blocks hold every file here).
void expectBlockReads(const std::vector<FakeStorage::Read>& reads, uint64_t fileBytes) {
  ASSERT_FALSE(reads.empty());
  std::set<uint64_t> blocks;
  for (const FakeStorage::Read& read : reads) {
    EXPECT_EQ(read.position % OvCustomAVARLDelegate::kBlockBytes, 0u) << read.position;
    EXPECT_LT(read.position, fileBytes);
    EXPECT_EQ(read.bytes, OvCustomAVARLDelegate::kBlockBytes) << read.position;
    EXPECT_TRUE(blocks.insert(read.position).second) << "block read twice: " << read.position;
  }
}

TEST_F(StorageTest, M4AAndMP3AreOpenedOnceAndReadInBlocks) {
  REQUIRE_FFMPEG_TOOLS();
  // Long enough for several blocks; the MP4 index sits at the end, so the tags need a seek.
  put(ffmpegFixture("storage.m4a", toneInput(44100, 40, 1) +
                                       " -c:a aac -b:a 96k -metadata title='On Card' -metadata track=4/9"),
      "Album/song.m4a");
  put(ffmpegFixture("storage.mp3", toneInput(48000, 30, 1) + " -c:a libmp3lame -metadata title='Over Air'"),
      "Album/song.mp3");

  struct Case {
    platform::Url url;
    const char* file;
    const char* title;
    uint32_t rate;
    int32_t format;
  };
  const Case cases[] = {
      {FakeStorage::storageURL("Album/song.m4a"), "Album/song.m4a", "On Card", 44100, OvAudioFormatTypeAAC},
      {FakeStorage::wirelessURL("Album/song.mp3"), "Album/song.mp3", "Over Air", 48000, OvAudioFormatTypeMP3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.string());
    const int opensBefore = storage->opens();
    const size_t readsBefore = storage->reads().size();
    const auto metaData = OvMetaData::initWithContentsOfURL(c.url, false);
    ASSERT_TRUE(metaData);
    EXPECT_EQ(metaData->title(), c.title);
    EXPECT_EQ(metaData->samplingRate(), c.rate);
    EXPECT_EQ(metaData->audioFormat(), c.format);
    EXPECT_GT(metaData->durationMilliSeconds(), 29000u);
    EXPECT_EQ(storage->opens() - opensBefore, 1);
    EXPECT_EQ(storage->openHandles(), 0);
    const std::vector<FakeStorage::Read> all = storage->reads();
    expectBlockReads({all.begin() + long(readsBefore), all.end()}, fs::file_size(dir / c.file));
  }
  EXPECT_EQ(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("Album/song.m4a"), false)->trackNumber(), "4");
}

TEST_F(StorageTest, OtherTypesGiveStreamPropertiesWithoutTags) {
  REQUIRE_FFMPEG_TOOLS();
  put(ffmpegFixture("storage-tagged.wav", toneInput(96000, 1) + " -c:a pcm_s24le -metadata title=Hidden"), "a.wav");
  const auto metaData = OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("a.wav"), false);
  ASSERT_TRUE(metaData);
  EXPECT_EQ(metaData->samplingRate(), 96000u);
  EXPECT_EQ(metaData->bitCount(), 24);
  EXPECT_EQ(metaData->durationMilliSeconds(), 1000u);
  EXPECT_EQ(metaData->title(), std::nullopt);
  EXPECT_EQ(storage->opens(), 1);
  expectBlockReads(storage->reads(), fs::file_size(dir / "a.wav"));

  // A file that is not there, and one that is no audio.
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("gone.m4a"), false));
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(FakeStorage::wirelessURL("gone.wav"), false));
  std::ofstream(dir / "text.mp3") << "no audio in here";
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("text.mp3"), false));
  EXPECT_EQ(storage->openHandles(), 0);
}

TEST_F(StorageTest, FlacAndDsdFilesAreReadByTheirTagReaders) {
  using namespace tagfixtures;
  writeFile(dir / "a.flac", flacFile({{0, flacStreamInfo(192000, 2, 24, 192000 * 2)},
                                      {4, flacVorbisComment({"TITLE=Card FLAC", "TRACKNUMBER=2/5"})}}));
  dsdtest::writeFile(dir / "b.DSF", dsdtest::makeDSF(std::vector<dsdtest::Bytes>(2, dsdtest::Bytes(4096 * 4, 0x69))));
  struct Case {
    platform::Url url;
    int32_t format;
    uint32_t rate;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {FakeStorage::storageURL("a.flac"), OvAudioFormatTypeFLAC, 192000, "Card FLAC"},
      {FakeStorage::wirelessURL("a.flac"), OvAudioFormatTypeFLAC, 192000, "Card FLAC"},
      {FakeStorage::storageURL("b.DSF"), OvAudioFormatTypeDSD, 2822400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.string());
    const int opensBefore = storage->opens();
    const auto metaData = OvMetaData::initWithContentsOfURL(c.url, false);
    ASSERT_TRUE(metaData);
    EXPECT_EQ(metaData->audioFormat(), c.format);
    EXPECT_EQ(metaData->samplingRate(), c.rate);
    EXPECT_EQ(metaData->title(), c.title);
    EXPECT_EQ(storage->opens() - opensBefore, 1);
  }
  EXPECT_EQ(storage->openHandles(), 0);
}

TEST_F(StorageTest, DelegateAnswersRequestsFromOneReader) {
  // A sparse 10 MB file: only its size matters.
  {
    std::ofstream(dir / "big.m4a").put('\0');
    fs::resize_file(dir / "big.m4a", 10'000'000);
  }
  const platform::Url url = FakeStorage::storageURL("big.m4a");
  OvCustomAVARLDelegate delegate;

  OvResourceLoadingRequest first;
  first.url = url;
  first.wantsContentInformation = true;
  first.requestsAllDataToEndOfResource = true;
  first.requestedLength = 10'000'000;
  EXPECT_TRUE(delegate.shouldWaitForLoadingOfRequestedResource(first));
  EXPECT_TRUE(first.finished);
  EXPECT_FALSE(first.error);
  EXPECT_TRUE(first.byteRangeAccessSupported);
  EXPECT_EQ(first.contentType, OvCustomAVARLDelegate::kContentTypeM4A);
  EXPECT_EQ(first.contentLength, 10'000'000u);
  EXPECT_EQ(first.data.size(), OvCustomAVARLDelegate::kMaxBytesToEnd);  // the rest comes by further requests

  // A bounded range elsewhere, then one continuing from the current offset: the same reader.
  OvResourceLoadingRequest second;
  second.url = url;
  second.requestedOffset = 9'999'000;
  second.requestedLength = 5000;  // past the end: what is there
  EXPECT_TRUE(delegate.handleCustomKeyRequest(second));
  EXPECT_EQ(second.data.size(), 1000u);
  OvResourceLoadingRequest third;
  third.url = url;
  third.requestedOffset = 0;
  third.currentOffset = 262'144;
  third.requestedLength = 16;
  EXPECT_TRUE(delegate.handleCustomKeyRequest(third));
  EXPECT_EQ(third.data.size(), 16u);
  EXPECT_EQ(storage->opens(), 1);

  // Cancelled and finished requests are left alone.
  OvResourceLoadingRequest cancelled;
  cancelled.url = url;
  cancelled.requestedLength = 16;
  cancelled.cancelled = true;
  EXPECT_TRUE(delegate.shouldWaitForLoadingOfRequestedResource(cancelled));
  EXPECT_FALSE(cancelled.finished);

  auto reader = delegate.detachAndGetFileReader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->getFileSize(), 10'000'000u);
  EXPECT_FALSE(delegate.detachAndGetFileReader());
  reader->close();
  EXPECT_EQ(storage->openHandles(), 0);

  // Types other than M4A and MP3 get no data; a vanished file gets the URL error.
  OvCustomAVARLDelegate flacDelegate;
  OvResourceLoadingRequest flac;
  flac.url = FakeStorage::storageURL("big.flac");
  flac.requestedLength = 16;
  EXPECT_FALSE(flacDelegate.handleCustomKeyRequest(flac));
  EXPECT_TRUE(flac.finished);
  EXPECT_TRUE(flac.data.empty());
  EXPECT_FALSE(flac.error);
  OvCustomAVARLDelegate goneDelegate;
  OvResourceLoadingRequest gone;
  gone.url = FakeStorage::storageURL("vanished.mp3");
  gone.requestedLength = 16;
  EXPECT_FALSE(goneDelegate.handleCustomKeyRequest(gone));
  ASSERT_TRUE(gone.error);
  EXPECT_EQ(gone.error->domain, OvCustomAVARLDelegate::kURLErrorDomain);
  EXPECT_EQ(gone.error->code, -1000);
  EXPECT_EQ(storage->opens(), 1);

  // A delegate released with its reader closes it.
  {
    OvCustomAVARLDelegate held;
    OvResourceLoadingRequest request;
    request.url = url;
    request.requestedLength = 4;
    ASSERT_TRUE(held.handleCustomKeyRequest(request));
    EXPECT_EQ(storage->openHandles(), 1);
  }
  EXPECT_EQ(storage->openHandles(), 0);
}

TEST_F(StorageTest, StalledReadFailsWhenTheLimitRunsOut) {
  REQUIRE_FFMPEG_TOOLS();
  put(ffmpegFixture("stall.m4a", toneInput(44100, 1, 1) + " -c:a aac"), "stall.m4a");
  ManualWaitClock clock;
  OvMetaData::setStorageReadClock(&clock, std::chrono::seconds(10));
  storage->holdReads();

  std::unique_ptr<OvMetaData> result;
  bool returned = false;
  std::thread caller([&] {
    result = OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("stall.m4a"), false);
    returned = true;
  });
  ASSERT_TRUE(storage->waitUntilReadHeld());
  ASSERT_TRUE(clock.waitForWaits(1));
  // Short of the limit the caller waits on.
  clock.advance(std::chrono::milliseconds(9999));
  ASSERT_TRUE(clock.waitForWaits(2));
  // At the limit it gives up, though the read is still held.
  clock.advance(std::chrono::milliseconds(1));
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);

  // The abandoned read ends on its own once the device answers, and closes the file.
  storage->releaseReads();
  EXPECT_TRUE(storage->waitUntilAllClosed());
  EXPECT_TRUE(OvWaitForAbandonedRuns(0, std::chrono::seconds(30)));

  // With the device answering, the same file reads.
  OvMetaData::setStorageReadClock(nullptr);
  EXPECT_TRUE(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("stall.m4a"), false));
}

TEST_F(StorageTest, AStalledDeviceIsNotWaitedForAgainAndAgain) {
  REQUIRE_FFMPEG_TOOLS();
  put(ffmpegFixture("stall.m4a", toneInput(44100, 1, 1) + " -c:a aac"), "stall.m4a");
  ManualWaitClock clock;
  OvMetaData::setStorageReadClock(&clock, std::chrono::seconds(10));
  storage->holdReads();
  const platform::Url url = FakeStorage::storageURL("stall.m4a");

  // Reads that the device leaves hanging, each given up after the limit.
  for (int i = 0; i < kOvMaxAbandonedRuns; ++i) {
    SCOPED_TRACE(i);
    const uint64_t waits = clock.waits();
    std::thread caller([&] { EXPECT_FALSE(OvMetaData::initWithContentsOfURL(url, false)); });
    ASSERT_TRUE(clock.waitForWaits(waits + 1));
    clock.advance(std::chrono::seconds(10));
    caller.join();
  }
  EXPECT_EQ(OvAbandonedRuns(), kOvMaxAbandonedRuns);

  // Then a further read fails at once: nothing is opened and nobody waits. (Every abandoned read
  // first reaches the device, so none of them opens after the count is taken.)
  ASSERT_TRUE(storage->waitUntilReadsHeld(kOvMaxAbandonedRuns));
  const int opens = storage->opens();
  const uint64_t waits = clock.waits();
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(url, false));
  EXPECT_EQ(storage->opens(), opens);
  EXPECT_EQ(clock.waits(), waits);

  // Once the device answers the abandoned reads end, and reading works again.
  storage->releaseReads();
  ASSERT_TRUE(OvWaitForAbandonedRuns(0, std::chrono::seconds(30)));
  EXPECT_TRUE(storage->waitUntilAllClosed());
  OvMetaData::setStorageReadClock(nullptr);
  EXPECT_TRUE(OvMetaData::initWithContentsOfURL(url, false));
}

}  // namespace
