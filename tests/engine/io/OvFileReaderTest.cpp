/*
 * Tests the layers between a byte stream and the FLAC decoder: a reader that caches blocks, a
 * plain reader that forwards to its handle, and a context whose callbacks answer with libFLAC
 * status codes. The in-memory stream counts reads, seeks and closes and can be told to fail seeks,
 * so caching is judged by the traffic that reaches it. Context tests open temporary files, or a
 * storage scheme registered just for the time of the open.
 */
#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvFileReader.h"
#include "engine/io/OvFileReaderContext.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/ByteStreamTestSupport.h"
#include "engine/io/OvFileHandle.h"
#include "support/TestSupport.h"

namespace {

constexpr uint64_t kBlock = OvBufferedReader::kDefaultBlockBytes;

struct BufferedFixture {
  // Declared before the reader because members are initialised in this order and the reader is
  // built from it. Keeping a reference here lets tests watch the counters and inject failures.
  std::shared_ptr<MemoryByteStream> stream;
  OvBufferedReader reader;
  explicit BufferedFixture(uint64_t size)
      : stream(std::make_shared<MemoryByteStream>(testBytes(size))), reader(stream) {}

  // Moves the reader and returns only the bytes it delivered, so a short or failed read shows as a
  // smaller or empty vector.
  std::vector<uint8_t> readAt(uint64_t position, uint64_t count) {
    EXPECT_TRUE(reader.seek(int64_t(position), kOvFileSeekSet));
    std::vector<uint8_t> out(count);
    out.resize(reader.read(count, out.data()));
    return out;
  }
};

TEST(BufferedReader, ReadAcrossABlockBoundaryTakesBothBlocks) {
  BufferedFixture f(3 * kBlock);
  // With blocks of 262144 bytes, four bytes come from the first block and six from the second,
  // hence two stream reads.
  auto bytes = f.readAt(262140, 10);
  ASSERT_EQ(bytes.size(), 10u);
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], testByte(262140 + i));
  EXPECT_EQ(f.stream->reads, 2);
  EXPECT_EQ(f.reader.tell(), 262150u);
}

TEST(BufferedReader, ReadsInsideTheCurrentBlockTouchNothing) {
  BufferedFixture f(2 * kBlock);
  f.readAt(100, 10);
  const int reads = f.stream->reads, seeks = f.stream->seeks;
  // The last round starts at 49 * 997 = 48853 and ends before 48917, well inside the block loaded
  // by the first read.
  for (int i = 0; i < 50; ++i) {
    auto bytes = f.readAt(uint64_t(i) * 997, 64);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], testByte(uint64_t(i) * 997));
  }
  EXPECT_EQ(f.stream->reads, reads);
  EXPECT_EQ(f.stream->seeks, seeks);
}

TEST(BufferedReader, LeastRecentlyUsedBlockIsDropped) {
  BufferedFixture f(18 * kBlock);
  // Touches blocks 0 to 16 once each, one more than the cache keeps, so block 0, the least
  // recently used, has to go.
  for (uint64_t b = 0; b < 17; ++b) f.readAt(b * kBlock + 1, 1);
  EXPECT_EQ(f.stream->reads, 17);
  f.readAt(16 * kBlock + 5, 1);  // the current block
  f.readAt(5 * kBlock + 5, 1);   // cached
  EXPECT_EQ(f.stream->reads, 17);
  f.readAt(0 * kBlock + 5, 1);  // dropped when the 17th block came in
  EXPECT_EQ(f.stream->reads, 18);
  // Checks that the block fetched again holds its own data and not that of another block.
  EXPECT_EQ(f.readAt(0, 1)[0], testByte(0));
}

TEST(BufferedReader, ShortLastBlockAndSeeksPastTheEnd) {
  const uint64_t size = kBlock + 1000;
  BufferedFixture f(size);
  // Asks for 500 bytes more than exist; the read crosses into the 1000-byte last block and stops
  // at the size.
  auto all = f.readAt(0, size + 500);
  ASSERT_EQ(all.size(), size);
  EXPECT_EQ(all, testBytes(size));
  uint8_t c;
  EXPECT_EQ(f.reader.read(1, &c), 0u);
  // A target past the end is pulled back to the size, whereas OvFileSeek lets a position stand
  // beyond it.
  EXPECT_TRUE(f.reader.seek(int64_t(size) + 99, kOvFileSeekSet));
  EXPECT_EQ(f.reader.tell(), size);
  EXPECT_EQ(f.reader.read(1, &c), 0u);
  EXPECT_TRUE(f.reader.seek(50, kOvFileSeekEnd));
  EXPECT_EQ(f.reader.tell(), size) << "origin 2 stops at the size";
  EXPECT_TRUE(f.reader.seek(-50, kOvFileSeekEnd));
  EXPECT_EQ(f.reader.tell(), size - 50) << "origin 2 is the size plus the offset";
  EXPECT_EQ(f.reader.read(1, &c), 1u);
  EXPECT_EQ(c, testByte(size - 50));
  // The target would be -1, which is clamped to 0. The absolute seek to -1 below is refused
  // instead and leaves the position alone.
  EXPECT_TRUE(f.reader.seek(-int64_t(size) - 1, kOvFileSeekEnd));
  EXPECT_EQ(f.reader.tell(), 0u) << "and not before the start";
  EXPECT_TRUE(f.reader.seek(int64_t(size) - 10, kOvFileSeekCurrent));
  EXPECT_EQ(f.reader.tell(), size - 10);
  EXPECT_FALSE(f.reader.seek(-1, kOvFileSeekSet));
  EXPECT_EQ(f.reader.tell(), size - 10);
}

TEST(BufferedReader, FailedHandleSeekEndsTheReadShort) {
  BufferedFixture f(3 * kBlock);
  f.readAt(0, 1);
  f.stream->failSeeks = true;
  f.stream->position = 7;  // away from the next block's start
  // The reader's own seek, checked inside readAt, still succeeds: it does not report the stream's
  // failure, which appears only when the block is needed and the read comes back empty.
  EXPECT_TRUE(f.readAt(2 * kBlock, 10).empty());
  f.stream->failSeeks = false;
  EXPECT_EQ(f.readAt(2 * kBlock, 10).size(), 10u) << "a failed block is fetched again";
}

TEST(BufferedReader, CloseAndDetach) {
  BufferedFixture f(100);
  // Detaching lets go of the stream without closing it; afterwards the reader acts as if it had an
  // empty file and refuses to seek.
  f.reader.detach();
  EXPECT_EQ(f.stream->closes, 0);
  EXPECT_EQ(f.reader.getFileSize(), 0u);
  uint8_t c;
  EXPECT_EQ(f.reader.read(1, &c), 0u);
  EXPECT_FALSE(f.reader.seek(0, kOvFileSeekSet));
  BufferedFixture g(100);
  g.reader.close();
  // The second close must not reach the stream, so the count stays at one.
  g.reader.close();
  EXPECT_EQ(g.stream->closes, 1);
}

TEST(FileReader, ForwardsToTheHandle) {
  auto stream = std::make_shared<MemoryByteStream>(testBytes(300));
  OvFileReader reader(stream);
  EXPECT_EQ(reader.getFileSize(), 300u);
  EXPECT_TRUE(reader.seek(290, kOvFileSeekSet));
  uint8_t buf[20];
  // Only 10 of the 300 bytes remain after position 290, so a request for 20 is answered short.
  EXPECT_EQ(reader.read(20, buf), 10u);
  EXPECT_EQ(buf[0], testByte(290));
  EXPECT_EQ(reader.tell(), 300u);
  stream->failSeeks = true;
  // Without a cache in between, the stream's seek failure is reported by the seek itself.
  EXPECT_FALSE(reader.seek(0, kOvFileSeekSet));
  reader.close();
  EXPECT_EQ(stream->closes, 1);
}

class ReaderContext : public ::testing::Test {
 protected:
  // Makes a file of the given size filled with the testBytes pattern, so that any byte can be
  // checked by its offset; size 0 gives an empty file.
  platform::Url fileOf(size_t size) {
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    auto path = testsupport::makeTempDir("ctx") / ("f" + std::to_string(size));
#pragma GCC diagnostic pop
    auto bytes = testBytes(size);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    return platform::Url::fileUrl(path);
  }
};

TEST_F(ReaderContext, ReadOfTheLastBytesAnswersEndOfStream) {
  auto ctx = OvFileReaderContextCreate(fileOf(100));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->fileSize, 100u);
  EXPECT_EQ(ctx->isExternalStorage, 0);
  FLAC__byte buf[4096];
  // Carries the buffer's capacity in and the number of bytes delivered out, so it is set again
  // before later reads.
  size_t bytes = sizeof buf;
  // The status comes together with the data: all 100 bytes fit in the buffer, and the end is
  // announced at once rather than by a further empty read. The decoder argument can be null
  // because the callbacks work from the record passed last.
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM);
  EXPECT_EQ(bytes, 100u);
  EXPECT_EQ(buf[99], testByte(99));
  EXPECT_TRUE(ctx->eof(nullptr, ctx.get()));
  FLAC__uint64 value = 0;
  EXPECT_EQ(ctx->seek(nullptr, 10, ctx.get()), FLAC__STREAM_DECODER_SEEK_STATUS_OK);
  EXPECT_EQ(ctx->tell(nullptr, &value, ctx.get()), FLAC__STREAM_DECODER_TELL_STATUS_OK);
  EXPECT_EQ(value, 10u);
  // Seeking back to 10 leaves the end-of-stream state, and the next 10 bytes are an ordinary read.
  EXPECT_FALSE(ctx->eof(nullptr, ctx.get()));
  EXPECT_EQ(ctx->length(nullptr, &value, ctx.get()), FLAC__STREAM_DECODER_LENGTH_STATUS_OK);
  EXPECT_EQ(value, 100u);
  bytes = 10;
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
  EXPECT_EQ(buf[0], testByte(10));
}

TEST_F(ReaderContext, EmptyOrMissingFilesGiveNoContext) {
  // An empty file opens as a valid handle, yet no context is made for it.
  EXPECT_FALSE(OvFileReaderContextCreate(fileOf(0)));
  EXPECT_FALSE(OvFileReaderContextCreate(platform::Url::fileUrl("/no/such/file.flac")));
}

TEST_F(ReaderContext, CallbacksWithoutARecordAnswerErrors) {
  FLAC__byte buf[4];
  size_t bytes = 4;
  FLAC__uint64 value;
  auto ctx = OvFileReaderContextCreate(fileOf(10));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, nullptr), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
  EXPECT_EQ(ctx->seek(nullptr, 0, nullptr), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
  EXPECT_EQ(ctx->tell(nullptr, &value, nullptr), FLAC__STREAM_DECODER_TELL_STATUS_ERROR);
  EXPECT_EQ(ctx->length(nullptr, &value, nullptr), FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR);
  // The eof callback has no error value to give, so a missing record reads as "not at the end".
  EXPECT_FALSE(ctx->eof(nullptr, nullptr));
  // Closing drops the reader but leaves the record itself valid, so a late callback finds no
  // reader and aborts.
  ctx->close(ctx.get());
  EXPECT_EQ(ctx->reader, nullptr);
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_ABORT);
}

// A storage whose handles cannot seek: the failure must reach libFLAC.
class UnseekableStorage : public OvByteStreamScheme {
 public:
  OvFileRef open(const platform::Url&, int32_t) override {
    auto s = std::make_shared<MemoryByteStream>(testBytes(1000));
    s->failSeeks = true;
    return s;
  }
};

TEST_F(ReaderContext, FailedSeekIsReportedAsASeekError) {
  OvRegisterByteStreamScheme("storage", std::make_shared<UnseekableStorage>());
  auto ctx = OvFileReaderContextCreate(platform::Url::parse("storage://card/a.flac"));
  // The scheme is needed only while the context opens its stream. Removing it before the assertion
  // keeps a failed test from leaving it registered.
  OvRegisterByteStreamScheme("storage", nullptr);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->isExternalStorage, 1);
  // 500 lies within the 1000 bytes, so the error comes from the handle and not from the range.
  EXPECT_EQ(ctx->seek(nullptr, 500, ctx.get()), FLAC__STREAM_DECODER_SEEK_STATUS_ERROR);
}

// A stream without a size (standard input from a pipe): read to where its reads stop, no length.
class SizelessStorage : public OvByteStreamScheme {
 public:
  class Stream : public MemoryByteStream {
   public:
    using MemoryByteStream::MemoryByteStream;
    // Answers the failure value in place of a size, which the context must take as "length
    // unknown" and not as a huge file.
    uint64_t fileSize() override { return kOvFileFailed; }
  };
  OvFileRef open(const platform::Url&, int32_t) override { return std::make_shared<Stream>(testBytes(300)); }
};

TEST_F(ReaderContext, AStreamWithoutASizeIsReadToItsEnd) {
  OvRegisterByteStreamScheme("storage", std::make_shared<SizelessStorage>());
  auto ctx = OvFileReaderContextCreate(platform::Url::parse("storage://card/pipe.flac"));
  OvRegisterByteStreamScheme("storage", nullptr);
  ASSERT_TRUE(ctx);
  FLAC__uint64 length = 0;
  // Unsupported, not an error: the decoder can go on without a length.
  EXPECT_EQ(ctx->length(nullptr, &length, ctx.get()), FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED);
  FLAC__byte buf[200];
  size_t bytes = sizeof buf;
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
  EXPECT_FALSE(ctx->eof(nullptr, ctx.get()));
  bytes = sizeof buf;
  // The 300 bytes arrive as 200, 100 and 0. The short second read still answers CONTINUE, since
  // without a size only an empty read proves the end.
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_CONTINUE);
  EXPECT_EQ(bytes, 100u);
  EXPECT_EQ(buf[99], testByte(299));
  bytes = sizeof buf;
  EXPECT_EQ(ctx->read(nullptr, buf, &bytes, ctx.get()), FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(ctx->eof(nullptr, ctx.get()));
}

}  // namespace
