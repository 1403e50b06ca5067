// The container readers of the generic reader: what they give agrees with TagLib on files the
// ffmpeg tool writes, and hostile tags cost no more than the frames asked for.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/wavfile.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/metadata/ID3v2FrameReader.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/TagFixtures.h"
#include "library/metadata/TagSource.h"
#include "platform/LocalizedString.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace metadatatest;
using tagfixtures::Bytes;
using tagfixtures::bytes;
using tagfixtures::id3Frame;
using tagfixtures::textData;
using tagfixtures::operator+;

namespace {

Bytes deflated(const Bytes& data) {
  uLongf length = compressBound(uLong(data.size()));
  Bytes out(length);
  EXPECT_EQ(compress(out.data(), &length, data.data(), uLong(data.size())), Z_OK);
  out.resize(length);
  return out;
}

// `prefix` then `zeros` zero bytes (whole mebibytes) as one zlib stream, made without deflating
// them all: after a full flush deflate keeps no history, so every further mebibyte of zeros
// deflates to the same bytes, which are repeated (deflating the gigabytes took most of the
// suite's time). An empty final block and the Adler-32 of everything end the stream.
Bytes deflatedBomb(const Bytes& prefix, uint64_t zeros) {
  constexpr size_t kPiece = 1 << 20;
  EXPECT_EQ(zeros % kPiece, 0u);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  Bytes chunk(2 * kPiece);
  const auto flushed = [&](const Bytes& data) {
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    return Bytes(chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
  };
  const Bytes block(kPiece, 0);
  Bytes out = flushed(prefix);
  if (zeros > 0) out = out + flushed(block);
  const Bytes piece = flushed(block);
  deflateEnd(&z);
  uLong sum = adler32(adler32(0, nullptr, 0), prefix.data(), uInt(prefix.size()));
  const uLong blockSum = adler32(adler32(0, nullptr, 0), block.data(), uInt(block.size()));
  for (uint64_t i = 0; i < zeros / kPiece; ++i) {
    if (i > 0) out.insert(out.end(), piece.begin(), piece.end());
    sum = adler32_combine(sum, blockSum, z_off_t(kPiece));
  }
  const uint8_t end[] = {0x01, 0x00, 0x00, 0xff, 0xff,  // stored, final, empty
                         uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)};
  out.insert(out.end(), std::begin(end), std::end(end));
  return out;
}

// A version 2.3 compressed frame: the inflated size, then the deflated data.
Bytes compressed23(std::string_view id, uint32_t inflatedBytes, const Bytes& deflatedData) {
  return id3Frame(3, id, tagfixtures::bigEndian32(inflatedBytes) + deflatedData, 0, 0x80);
}

TEST(ContainerReaders, CompressedFramesAreInflatedOnlyWhenNeededAndNeverPastTheBound) {
  // A gigabyte of zeros deflates to about a megabyte: a picture and a title of that size, a
  // small compressed title, and version 2.4's form with its data-length indicator.
  static const Bytes bomb = deflatedBomb(Bytes{0} + bytes("Bomb") + Bytes{0}, uint64_t(1) << 30);
  static const Bytes pictureBomb = deflatedBomb(Bytes{0} + bytes("image/png") + Bytes{0, 3, 0}, uint64_t(1) << 30);
  const Bytes small = textData(0, bytes("Packed title"));
  const Bytes v23 = tagfixtures::id3Tag(3, compressed23("TIT2", uint32_t(small.size()), deflated(small)) +
                                               compressed23("TPE1", 0x40000000, bomb) +
                                               compressed23("APIC", 0x40000000, pictureBomb) +
                                               id3Frame(3, "TALB", textData(0, bytes("Plain"))));
  const Bytes v24 = tagfixtures::id3Tag(
      4, id3Frame(4, "TIT2", tagfixtures::synchsafe(uint32_t(small.size())) + deflated(small), 0, 0x09) +
             id3Frame(4, "TPE1", tagfixtures::synchsafe(0x0fffffff) + bomb, 0, 0x09));
  for (const Bytes* tag : {&v23, &v24}) {
    for (bool readPicture : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << int((*tag)[3]) << ", picture " << readPicture);
      MemoryTagSource source(tag->data(), tag->size());
      ContainerTags tags;
      ASSERT_TRUE(ID3v2FrameReader::read(source, 0, readPicture, tags));
      EXPECT_EQ(tags.title, "Packed title");
      EXPECT_EQ(tags.artist, "");  // there, but not inflated past the bound: nothing readable
      if (tag == &v23) {
        EXPECT_EQ(tags.album, "Plain");
        EXPECT_TRUE(tags.hasCoverArt);
      }
      EXPECT_TRUE(tags.coverArt.empty());
    }
  }
}

TEST(ContainerReaders, DamagedAndEncryptedFramesHoldNothingButCount) {
  const Bytes tag = tagfixtures::id3Tag(
      3, compressed23("TIT2", 20, bytes("not a deflate stream")) + id3Frame(3, "TPE1", Bytes{1} + textData(0, bytes("x")), 0, 0x40) +
             id3Frame(3, "TALB", textData(0, bytes("Kept"))));
  MemoryTagSource source(tag.data(), tag.size());
  ContainerTags tags;
  ASSERT_TRUE(ID3v2FrameReader::read(source, 0, false, tags));
  EXPECT_EQ(tags.title, "");
  EXPECT_EQ(tags.artist, "");
  EXPECT_EQ(tags.album, "Kept");
}

TEST(ContainerReaders, TheYearIsTheYearFrameAsWrittenElseTheRecordingTime) {
  const Bytes withDate = tagfixtures::id3Tag(3, id3Frame(3, "TYER", textData(0, bytes("1999"))) +
                                                    id3Frame(3, "TDAT", textData(0, bytes("3112"))));
  const Bytes v24 = tagfixtures::id3Tag(4, id3Frame(4, "TDRC", textData(3, bytes("2004-05"))) +
                                               id3Frame(4, "TYER", textData(3, bytes("2003"))));
  // A recording time written before the year frame in a 2.3 tag.
  const Bytes timeFirst = tagfixtures::id3Tag(3, id3Frame(3, "TDRC", textData(0, bytes("1988-02"))) +
                                                     id3Frame(3, "TYER", textData(0, bytes("1987"))));
  const Bytes onlyTime = tagfixtures::id3Tag(4, id3Frame(4, "TDRC", textData(3, bytes("2010-07-01"))));
  const struct {
    const Bytes* tag;
    const char* year;
  } cases[] = {{&withDate, "1999"}, {&v24, "2003"}, {&timeFirst, "1987"}, {&onlyTime, "2010-07-01"}};
  for (const auto& c : cases) {
    MemoryTagSource source(c.tag->data(), c.tag->size());
    ContainerTags tags;
    ASSERT_TRUE(ID3v2FrameReader::read(source, 0, false, tags));
    EXPECT_EQ(tags.year, c.year);
  }
}

// What TagLib makes of a file beside what the reader gives: the common texts, the year and
// track as numbers, and the stream properties (lengths within two codec frames: TagLib counts
// an MP3's encoder delay and padding in).
TEST(ContainerReaders, AgreeWithTagLibOnFilesOfTheFfmpegTool) {
  REQUIRE_FFMPEG_TOOLS();
  platform::setPreferredLanguage("en");
  const std::string tags =
      " -metadata title='Song Ti' -metadata artist='Art Ist' -metadata album='Al Bum' -metadata genre=Jazz"
      " -metadata date=2007 -metadata track=4/9 -metadata album_artist=Band -metadata composer=Writer";
  const struct {
    const char* name;
    std::string args;
  } cases[] = {
      {"v24.mp3", toneInput(44100, 1.2) + " -c:a libmp3lame" + tags},
      {"v23.mp3", toneInput(48000, 0.9, 1) + " -c:a libmp3lame -id3v2_version 3" + tags},
      {"cbr.mp3", toneInput(32000, 0.7) + " -c:a libmp3lame -b:a 96k -write_xing 0" + tags},
      {"aac.m4a", toneInput(44100, 1.1) + " -c:a aac" + tags},
      {"alac.m4a", toneInput(96000, 0.6) + " -c:a alac -sample_fmt s32p" + tags},
      {"info.wav", toneInput(22050, 0.8) + " -c:a pcm_s16le" + tags},
      {"id3.aiff", toneInput(48000, 0.5) + " -c:a pcm_s24be -write_id3v2 1" + tags},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = ffmpegFixture(std::string("agree-") + c.name, c.args);
    ASSERT_FALSE(file.empty());
    const auto ours = OvMetaData::initWithContentsOfURL(fileURL(file), false);
    ASSERT_TRUE(ours);
    TagLib::FileRef reference(file.c_str(), true, TagLib::AudioProperties::Accurate);
    ASSERT_FALSE(reference.isNull());
    // A WAV file's plain tags are its INFO list, which TagLib keeps apart.
    const TagLib::RIFF::WAV::File* wave = dynamic_cast<const TagLib::RIFF::WAV::File*>(reference.file());
    const TagLib::Tag& tag = wave ? *static_cast<const TagLib::Tag*>(const_cast<TagLib::RIFF::WAV::File*>(wave)->InfoTag())
                                  : *reference.tag();
    EXPECT_EQ(ours->title().value_or(""), tag.title().to8Bit(true));
    EXPECT_EQ(ours->artist().value_or(""), tag.artist().to8Bit(true));
    EXPECT_EQ(ours->album().value_or(""), tag.album().to8Bit(true));
    EXPECT_EQ(ours->genre().value_or(""), tag.genre().to8Bit(true));
    EXPECT_EQ(std::atoi(ours->year().value_or("0").c_str()), int(tag.year()));
    if (!std::string(c.name).ends_with(".wav")) {  // RIFF INFO has no track in this key space
      EXPECT_EQ(std::atoi(ours->trackNumber().value_or("0").c_str()), int(tag.track()));
    }
    const TagLib::AudioProperties& properties = *reference.audioProperties();
    EXPECT_EQ(int(ours->samplingRate()), properties.sampleRate());
    EXPECT_EQ(ours->channels(), properties.channels());
    EXPECT_NEAR(double(ours->durationMilliSeconds()), properties.lengthInMilliseconds(),
                2 * 1152 * 1000.0 / properties.sampleRate() + 1);
  }
  platform::setPreferredLanguage("");
}

}  // namespace
