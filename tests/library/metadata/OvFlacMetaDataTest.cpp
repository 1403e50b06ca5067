/*
 * Writes FLAC files block by block, opens them with OvFlacMetaData::create and checks stream
 * properties, comments, lyrics and picture. Some go through a file URL, others through an
 * in-memory scheme that shows whether streams are closed again. A file that is not FLAC gives a
 * null object, so tests check the pointer before using it. The last test reads a file made by the
 * real flac tools, as a check on the handmade fixtures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TagFixtures.h"
#include "engine/ByteStreamTestSupport.h"
#include "library/metadata/OvFlacMetaData.h"
#include "support/TestSupport.h"

using namespace tagfixtures;

namespace {

constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kPicture = 6;
constexpr uint8_t kPadding = 1;

platform::Url writeFlac(const std::string& name, const Bytes& data) {
  const auto path = testsupport::makeTempDir("flac") / name;
  writeFile(path, data);
  return platform::Url::fileUrl(path);
}

// 441000 samples at 44100 Hz, ten seconds of stereo.
Bytes streamInfo() { return flacStreamInfo(44100, 2, 16, 441000); }

// "storage" URLs served from memory, counting opens and closes.
class MemoryScheme : public OvByteStreamScheme {
 public:
  std::map<std::string, Bytes> files;
  // Shared ownership keeps the streams alive after the reader lets go of them, so their close
  // counts can still be read.
  std::vector<std::shared_ptr<MemoryByteStream>> opened;

  OvFileRef open(const platform::Url& url, int32_t) override {
    const auto it = files.find(url.path());
    if (it == files.end()) return nullptr;
    opened.push_back(std::make_shared<MemoryByteStream>(it->second));
    return opened.back();
  }
};

// Ties the "storage" scheme to a scope. The destructor takes it out again even when a failed
// ASSERT leaves the test early, so later tests do not meet it.
struct SchemeRegistration {
  std::shared_ptr<MemoryScheme> scheme = std::make_shared<MemoryScheme>();
  SchemeRegistration() { OvRegisterByteStreamScheme("storage", scheme); }
  ~SchemeRegistration() { OvRegisterByteStreamScheme("storage", nullptr); }
};

}  // namespace

TEST(OvFlacMetaDataTest, StreamInfoGivesPropertiesAndDuration) {
  struct Case {
    uint32_t rate, channels, bits;
    uint64_t samples, durationMs;
  };
  // Durations are rounded down: 100 samples at 96000 Hz are 1.04 ms, so 1. The third case
  // overflows 32 bits once multiplied by 1000, and a rate of 0 must give 0 rather than a division
  // by zero.
  for (const Case& c : {Case{44100, 2, 16, 441000, 10000}, Case{96000, 6, 24, 100, 1},
                        Case{192000, 1, 32, 0x0FFFFFFFFull, 0x0FFFFFFFFull * 1000 / 192000},
                        Case{0, 2, 16, 5000, 0}}) {
    const auto url = writeFlac("p.flac", flacFile({{0, flacStreamInfo(c.rate, c.channels, c.bits, c.samples)}}));
    const auto flac = OvFlacMetaData::create(url, false);
    ASSERT_NE(flac, nullptr) << c.rate;
    EXPECT_EQ(flac->sampleRate(), c.rate);
    EXPECT_EQ(flac->channels(), c.channels);
    EXPECT_EQ(flac->bitsPerSample(), c.bits);
    EXPECT_EQ(flac->duration(), c.durationMs) << c.rate;
    EXPECT_TRUE(flac->comments().empty());
    EXPECT_EQ(flac->title(), "");
    EXPECT_EQ(flac->picture(), nullptr);
  }
}

TEST(OvFlacMetaDataTest, CommentsByUpperCasedNameLaterWins) {
  // Entries without a name or without an equals sign are dropped, and the split is at the first
  // one, so "x=a=b" keeps "a=b". The two invalid bytes in BAD become one replacement character
  // each. Timed lyrics come back sorted and without their times.
  const std::vector<std::string> comments = {
      "title=A", "TITLE=B", "=starts with equals", "no equals sign", "", "Album=Record",
      "ALBUMARTIST=Band", "artist=Player", "DATE=2001", "TRACKNUMBER=5/12", "GENRE=(17)", "Composer=Writer",
      "x=a=b", "BAD=\xFF\xC3", "LYRICS=[00:02.00]two\r\n[00:01.00]one",
  };
  const auto url = writeFlac("c.flac", flacFile({{0, streamInfo()}, {kVorbisComment, flacVorbisComment(comments)}}));
  const auto flac = OvFlacMetaData::create(url, false);
  ASSERT_NE(flac, nullptr);
  EXPECT_EQ(flac->title(), "B");
  EXPECT_EQ(flac->album(), "Record");
  EXPECT_EQ(flac->albumArtist(), "Band");
  EXPECT_EQ(flac->artist(), "Player");
  EXPECT_EQ(flac->date(), "2001");
  EXPECT_EQ(flac->trackNumber(), "5/12");
  EXPECT_EQ(flac->genre(), "(17)");
  EXPECT_EQ(flac->composer(), "Writer");
  EXPECT_EQ(flac->lyrics(), "one\ntwo");
  EXPECT_EQ(flac->comment("X"), "a=b");
  EXPECT_EQ(flac->comment("BAD"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Just the keys matter here. Fifteen entries lose three malformed ones and one duplicate title,
  // which leaves eleven names, and a map yields them in sorted order.
  const std::map<std::string, std::string> expectedNames = {
      {"ALBUM", ""}, {"ALBUMARTIST", ""}, {"ARTIST", ""}, {"BAD", ""}, {"COMPOSER", ""}, {"DATE", ""},
      {"GENRE", ""}, {"LYRICS", ""}, {"TITLE", ""}, {"TRACKNUMBER", ""}, {"X", ""}};
  std::vector<std::string> names, expected;
  for (const auto& [name, value] : flac->comments()) names.push_back(name);
  for (const auto& [name, value] : expectedNames) expected.push_back(name);
  EXPECT_EQ(names, expected);
}

TEST(OvFlacMetaDataTest, PlainLyricsStayAsTheyAre) {
  // One untimed line is enough to keep the whole text, including the time tag in front of the
  // other line.
  for (const std::string lyrics : {"First line\nsecond line", "[00:01.00]timed\nnot timed", "[Instrumental]"}) {
    const auto url = writeFlac("l.flac", flacFile({{0, streamInfo()}, {kVorbisComment, flacVorbisComment({"LYRICS=" + lyrics})}}));
    const auto flac = OvFlacMetaData::create(url, false);
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->lyrics(), lyrics);
  }
}

TEST(OvFlacMetaDataTest, LastPictureWinsAndOnlyWhenAsked) {
  const Bytes first = {1, 2, 3}, second = {4, 5, 6, 7};
  // Padding between the pictures and a comment block after them show that reading goes on to the
  // last block, whether or not the picture is wanted.
  const auto url = writeFlac("pic.flac", flacFile({{0, streamInfo()}, {kPicture, flacPicture(first)},
                                                   {kPadding, Bytes(100, 0)}, {kPicture, flacPicture(second)},
                                                   {kVorbisComment, flacVorbisComment({"TITLE=After"})}}));
  const auto with = OvFlacMetaData::create(url, true);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(with->picture(), nullptr);
  EXPECT_EQ(*with->picture(), second);
  EXPECT_EQ(with->title(), "After");
  const auto without = OvFlacMetaData::create(url, false);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->picture(), nullptr);
  EXPECT_EQ(without->title(), "After");
}

TEST(OvFlacMetaDataTest, UnreadableOrForeignFilesGiveNoObject) {
  const Bytes good = flacFile({{0, streamInfo()}, {kVorbisComment, flacVorbisComment({"TITLE=x"})}});
  struct Case {
    const char* name;
    Bytes data;
  };
  // Three bytes less end the file inside its last block, the comments.
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes lyingLength = good;
  lyingLength[good.size() - 22] = 0x7F;  // the comment block claims megabytes more
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"not FLAC", bytes("RIFF....WAVEfmt ")},
      {"only the marker", bytes("fLaC")},
      {"ID3 before nothing", id3Tag(3, {}) },
  };
  // In these cases no stream info can be found, so there is nothing to build an object from, and
  // the result is null instead of an empty object.
  for (const Case& c : cases) {
    EXPECT_EQ(OvFlacMetaData::create(writeFlac("bad.flac", c.data), true), nullptr) << c.name;
  }
  EXPECT_EQ(OvFlacMetaData::create(platform::Url::fileUrl("/nonexistent/x.flac"), false), nullptr);
  // An ID3v2 tag some taggers put in front of the stream is skipped, not taken for its end.
  const auto prefixed = OvFlacMetaData::create(writeFlac("id3.flac", id3Tag(3, Bytes(20, 0)) + good), false);
  ASSERT_NE(prefixed, nullptr);
  EXPECT_EQ(prefixed->title(), "x");
  // Cut short inside a block: whatever is given, nothing is read past the end and no exception escapes.
  for (const Bytes& data : {truncated, lyingLength}) {
    const auto flac = OvFlacMetaData::create(writeFlac("cut.flac", data), true);
    // Either outcome is accepted for a damaged comment block. If an object is given, its stream
    // info must be right, because that block comes before the damage.
    if (flac) {
      EXPECT_EQ(flac->sampleRate(), 44100u);
    }
  }
}

// The file without an entry in the scheme gives no stream at all, so two of the three calls open
// one.
TEST(OvFlacMetaDataTest, ReadsThroughTheByteStreamAndClosesItOnEveryPath) {
  SchemeRegistration registration;
  registration.scheme->files["/good.flac"] =
      flacFile({{0, streamInfo()}, {kVorbisComment, flacVorbisComment({"TITLE=Remote"})}});
  registration.scheme->files["/bad.flac"] = bytes("not a flac file at all");
  const auto good = OvFlacMetaData::create(platform::Url::parse("storage:///good.flac"), false);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->title(), "Remote");
  EXPECT_EQ(OvFlacMetaData::create(platform::Url::parse("storage:///bad.flac"), false), nullptr);
  EXPECT_EQ(OvFlacMetaData::create(platform::Url::parse("storage:///missing.flac"), false), nullptr);
  ASSERT_EQ(registration.scheme->opened.size(), 2u);
  // Exactly one close, for the good file as well as for the one refused halfway. A count of 0
  // would be a leak and 2 a double close.
  for (const auto& stream : registration.scheme->opened) EXPECT_EQ(stream->closes, 1);
}

TEST(OvFlacMetaDataTest, FilesOfTheFlacTools) {
  if (!testsupport::haveProgram("flac") || !testsupport::haveProgram("metaflac")) GTEST_SKIP() << "flac tools missing";
  const auto dir = testsupport::makeTempDir("tools");
  // Three seconds of a quiet ramp at 48 kHz, 24-bit stereo.
  Bytes raw;
  // Three seconds of 48000 frames with two samples each. The ramp peaks at 1999 * 100 = 199900,
  // which fits into 24 bits.
  for (int i = 0; i < 48000 * 3 * 2; ++i) {
    const int32_t v = (i % 2000) * 100;
    // Writes the low three bytes, lowest first, to match the little-endian 24-bit format named on
    // the flac command line.
    raw.insert(raw.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  }
  writeFile(dir / "in.raw", raw);
  // Just the eight-byte PNG signature, not a whole picture. The import below therefore states
  // type, size and depth itself.
  writeFile(dir / "cover.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  const std::string d = dir.string();
  ASSERT_EQ(0, std::system(("flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=24 "
                            "--sample-rate=48000 -o '" + d + "/t.flac' '" + d + "/in.raw'").c_str()));
  // The lower-case "artist" must still be found by its getter, as names are compared in upper
  // case.
  ASSERT_EQ(0, std::system(("metaflac --set-tag='TITLE=Tool title' --set-tag='artist=Tool artist' "
                            "--set-tag='ALBUM=Ä album' --import-picture-from='3|image/png||1x1x24|" + d + "/cover.png' '" + d +
                            "/t.flac'").c_str()));
  const auto flac = OvFlacMetaData::create(platform::Url::fileUrl(dir / "t.flac"), true);
  ASSERT_NE(flac, nullptr);
  EXPECT_EQ(flac->sampleRate(), 48000u);
  EXPECT_EQ(flac->bitsPerSample(), 24u);
  EXPECT_EQ(flac->channels(), 2u);
  EXPECT_EQ(flac->duration(), 3000u);
  EXPECT_EQ(flac->title(), "Tool title");
  EXPECT_EQ(flac->artist(), "Tool artist");
  EXPECT_EQ(flac->album(), "\xC3\x84 album");
  ASSERT_NE(flac->picture(), nullptr);
  // All eight bytes of the cover file come back.
  EXPECT_EQ(flac->picture()->size(), 8u);
}
