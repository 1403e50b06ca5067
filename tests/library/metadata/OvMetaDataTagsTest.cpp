// Tags of the generic reader: the MP4 atoms, the ID3v2 frames of every version and the
// generic properties, each read only when the key spaces before it hold nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/OvMetaDataAlbum.h"
#include "library/metadata/TagFixtures.h"
#include "library/metadata/TagText.h"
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

using testsupport::readBytes;

// An MP3 stream without any tag, for tags written by the test in front of it.
Bytes untaggedMP3() {
  // Each option keeps something out of the file: version 0 the ID3v2 tag, write_xing the Xing
  // frame, and bitexact the encoder's own marks.
  const fs::path mp3 = ffmpegFixture("untagged.mp3", toneInput(44100, 0.3, 1) +
                                                         " -c:a libmp3lame -id3v2_version 0 -write_xing 0 -fflags +bitexact");
  // Empty bytes mean that the fixture could not be made; readMP3 reports that.
  return mp3.empty() ? Bytes() : readBytes(mp3);
}

// The 32 by 24 size is what ID3PicturesOfBothVersions expects back from the reader.
Bytes pngBytes() { return readBytes(pngPicture(32, 24)); }

// An ID3v1 tag: title, artist, album, year, genre number.
Bytes id3v1(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
            uint8_t genre) {
  // ID3v1 fields have a fixed width: longer text is cut and shorter text filled with zeros. A
  // four-digit year fills its field and so has no zero after it.
  auto field = [](const std::string& text, size_t size) {
    Bytes b = bytes(text.substr(0, size));
    b.resize(size, 0);
    return b;
  };
  // The parts must add up to 128 bytes: 3 + 3 * 30 + 4 + 30 for an empty comment + 1 for the
  // genre. Readers look for TAG exactly 128 bytes before the end of the file, so this tag has to
  // come last.
  return bytes("TAG") + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field("", 30) +
         Bytes{genre};
}

// A version 2.2 frame: three-letter id, 24-bit size.
Bytes id3v22Frame(std::string_view id, const Bytes& data) {
  const auto size = uint32_t(data.size());
  // The size goes highest byte first and counts the data only, not the six header bytes: 300 bytes
  // of data give 0, 1, 44. Unlike later versions, a 2.2 frame has no flags after the size.
  return bytes(id) + Bytes{uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)} + data;
}

// Writes the code units as they are, low byte first, so 'A' becomes 41 00. The mark ff fe in front
// tells a reader the byte order; leave it out for text that continues an earlier piece.
Bytes utf16LE(std::u16string_view text, bool bom = true) {
  Bytes b;
  if (bom) b = {0xff, 0xfe};
  for (char16_t c : text) {
    b.push_back(uint8_t(c & 0xff));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

class TagsTest : public ::testing::Test {
 protected:
  // The language is fixed because genre names come from localizedString. It is set before the
  // possible skip, and gtest calls TearDown after a skip too, so both paths end the same way.
  void SetUp() override {
    platform::setPreferredLanguage("en");
    if (!haveFfmpegTools()) GTEST_SKIP() << "ffmpeg/ffprobe are not installed";
    dir = testsupport::makeTempDir("tags");
  }
  void TearDown() override { platform::setPreferredLanguage(""); }

  // Writes the given bytes around the untagged stream and reads the file back: an ID3v2 tag
  // belongs in `before`, an ID3v1 tag in `after`. The name counts as well, since the display title
  // falls back to it. The result may be null, so callers assert it first.
  std::unique_ptr<OvMetaDataAlbum> readMP3(const std::string& name, const Bytes& before, const Bytes& after = {},
                                           bool readPicture = false) {
    const Bytes audio = untaggedMP3();
    // An ASSERT would not compile here, as it returns without a value from a function that must
    // give one.
    EXPECT_FALSE(audio.empty());
    const fs::path path = dir / name;
    tagfixtures::writeFile(path, before + audio + after);
    return OvMetaDataAlbum::initWithContentsOfURL(fileURL(path), readPicture);
  }

  fs::path dir;
};

TEST_F(TagsTest, MP4AtomsGiveTheTags) {
  const fs::path png = pngPicture(64, 48);
  // The tone is input 0 and the picture input 1, so the two -map options are needed to get both
  // into the file. Copying the video stream keeps the PNG as it is, and attached_pic has it stored
  // as cover art instead of a video track.
  const fs::path m4a = ffmpegFixture(
      "tagged.m4a", toneInput(44100, 0.5, 1) + " -i '" + png.string() +
                        "' -map 0:a -map 1:v -c:a aac -c:v copy -disposition:v attached_pic -metadata title=Song "
                        "-metadata artist=Singer -metadata album_artist='Band' -metadata album=Record -metadata genre=Jazz "
                        "-metadata composer=Writer -metadata date=2001 -metadata track=5/12 -metadata disc=1/2 "
                        "-metadata compilation=1 -metadata lyrics='la la'");
  ASSERT_FALSE(m4a.empty());
  // Both rounds expect the same texts; asking for the picture changes only whether coverArt is
  // filled.
  for (bool readPicture : {false, true}) {
    SCOPED_TRACE(readPicture);
    const auto metaData = OvMetaDataAlbum::initWithContentsOfURL(fileURL(m4a), readPicture);
    ASSERT_TRUE(metaData);
    EXPECT_EQ(metaData->title(), "Song");
    EXPECT_EQ(metaData->artist(), "Singer");
    EXPECT_EQ(metaData->albumArtist(), "Band");
    EXPECT_EQ(metaData->album(), "Record");
    EXPECT_EQ(metaData->genre(), "Jazz");
    EXPECT_EQ(metaData->composer(), "Writer");
    EXPECT_EQ(metaData->year(), "2001");
    EXPECT_EQ(metaData->trackNumber(), "5");  // trkn 5 of 12; the disc number is not a tag here
    EXPECT_EQ(metaData->compilation(), "1");
    // The stored text "1" and the display value are two different things: the latter is a number,
    // here 2.
    EXPECT_EQ(metaData->visibleCompilation(), 2);
    EXPECT_EQ(metaData->lyrics(), "la la");
    EXPECT_TRUE(metaData->hasCoverArt());  // covr tells even when no artwork was asked for
    if (readPicture) {
      ASSERT_TRUE(metaData->coverArt());
      EXPECT_EQ(metaData->coverArt()->width(), 64u);
      EXPECT_EQ(metaData->coverArt()->height(), 48u);
    } else {
      EXPECT_FALSE(metaData->coverArt());
    }
  }
}

TEST_F(TagsTest, ID3v2FramesOfEveryVersion) {
  // The expected name is looked up the same way as for display, so the test does not depend on how
  // the genre is worded.
  const std::string genre17 = platform::localizedString("IDS_GENRE_17", "AudioLibrary");
  // In the expectations nullopt means that the reader gives no value at all, which is not equal to
  // an empty string.
  struct Case {
    const char* name;
    Bytes tag;
    std::optional<std::string> title, genre, track, compilation, lyrics, year;
  };
  const Bytes png = pngBytes();
  ASSERT_FALSE(png.empty());
  // The first argument of textData is the ID3 encoding byte: 0 for Latin-1, 1 for UTF-16 with a
  // byte order mark, 3 for UTF-8. So e9 in Latin-1 must come out as c3 a9. Genres "(17)" and "17"
  // both turn into the name, while "(200)" is outside the list and stays text. "5/12" gives only
  // "5". Lyrics follow a language and a description, which ends in two zero bytes in UTF-16 but in
  // one in Latin-1.
  const Case cases[] = {
      {"v23", tagfixtures::id3Tag(3, id3Frame(3, "TIT2", textData(0, bytes("Caf\xe9"))) +
                                          id3Frame(3, "TCON", textData(0, bytes("(17)"))) +
                                          id3Frame(3, "TRCK", textData(0, bytes("5/12"))) +
                                          id3Frame(3, "TYER", textData(0, bytes("1999"))) +
                                          id3Frame(3, "TCMP", textData(0, bytes("1")))),
       "Caf\xc3\xa9", genre17, "5", "1", std::nullopt, "1999"},
      {"v23-genre-out-of-list", tagfixtures::id3Tag(3, id3Frame(3, "TCON", textData(0, bytes("(200)")))),
       std::nullopt, "(200)", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"v23-genre-text", tagfixtures::id3Tag(3, id3Frame(3, "TCON", textData(0, bytes("Shoegaze")))), std::nullopt,
       "Shoegaze", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"v24-utf8", tagfixtures::id3Tag(4, id3Frame(4, "TIT2", textData(3, bytes("\xe6\xad\x8c"))) +
                                              id3Frame(4, "TDRC", textData(3, bytes("2010-04-01"))) +
                                              id3Frame(4, "TCON", textData(3, bytes("17")))),
       "\xe6\xad\x8c", genre17, std::nullopt, std::nullopt, std::nullopt, "2010-04-01"},
      {"v23-uslt-utf16", tagfixtures::id3Tag(3, id3Frame(3, "USLT", Bytes{1} + bytes("eng") + utf16LE(u"desc") +
                                                                        Bytes{0, 0} + utf16LE(u"Line one\nLine two"))),
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Line one\nLine two", std::nullopt},
      {"v22", tagfixtures::id3Tag(2, id3v22Frame("TT2", textData(1, utf16LE(u"Old"))) +
                                          id3v22Frame("TCO", textData(0, bytes("(17)"))) +
                                          id3v22Frame("TRK", textData(0, bytes("3/9"))) +
                                          id3v22Frame("ULT", Bytes{0} + bytes("eng") + Bytes{0} + bytes("words"))),
       "Old", genre17, "3", std::nullopt, "words", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto metaData = readMP3(std::string(c.name) + ".mp3", c.tag);
    ASSERT_TRUE(metaData);
    EXPECT_EQ(metaData->audioFormat(), OvAudioFormatTypeMP3);
    EXPECT_EQ(metaData->title(), c.title);
    EXPECT_EQ(metaData->genre(), c.genre);
    EXPECT_EQ(metaData->trackNumber(), c.track);
    EXPECT_EQ(metaData->compilation(), c.compilation);
    EXPECT_EQ(metaData->lyrics(), c.lyrics);
    EXPECT_EQ(metaData->year(), c.year);
    // None of the tags above holds a picture.
    EXPECT_FALSE(metaData->hasCoverArt());
  }
}

TEST_F(TagsTest, MalformedTextComesOutAsValidUTF8) {
  // UTF-16 with an unpaired surrogate in the middle, and UTF-8 cut short in the middle of a
  // character: both must reach the library as well-formed UTF-8 (TagLib drops such texts
  // whole; what matters is that nothing malformed gets through).
  const Bytes lone = utf16LE(u"A") + Bytes{0x00, 0xd8} + utf16LE(u"B", false);
  // The bytes 00 d8 are the high surrogate d800 with no low one after it. The "B" behind it is
  // written without a byte order mark, since the text already has one at its start. In the artist,
  // c3 opens a two-byte character that never gets its second byte.
  const auto metaData = readMP3(
      "malformed.mp3", tagfixtures::id3Tag(3, id3Frame(3, "TIT2", textData(1, lone)) +
                                               id3Frame(3, "TPE1", textData(3, bytes("Caf\xc3")))));
  ASSERT_TRUE(metaData);
  // Both texts must be present before they are dereferenced below, as dereferencing an empty
  // optional is undefined.
  ASSERT_TRUE(metaData->title());
  ASSERT_TRUE(metaData->artist());
  EXPECT_TRUE(TagText::isValidUTF8(*metaData->title())) << *metaData->title();
  EXPECT_TRUE(TagText::isValidUTF8(*metaData->artist())) << *metaData->artist();
}

TEST_F(TagsTest, ID3PicturesOfBothVersions) {
  const Bytes png = pngBytes();
  ASSERT_FALSE(png.empty());
  // Encoding byte, MIME type with its closing zero, picture type 3 for the front cover,
  // description with its closing zero, then the image itself.
  const Bytes apic = Bytes{0} + bytes("image/png") + Bytes{0, 3} + bytes("front") + Bytes{0} + png;
  // Version 2.2 has a fixed three-letter format in place of the MIME type, so no zero follows it
  // and the picture type comes at once.
  const Bytes pic = Bytes{0} + bytes("PNG") + Bytes{3} + bytes("front") + Bytes{0} + png;
  struct Case {
    const char* name;
    Bytes tag;
  };
  const Case cases[] = {{"apic", tagfixtures::id3Tag(3, id3Frame(3, "APIC", apic))},
                        {"pic", tagfixtures::id3Tag(2, id3v22Frame("PIC", pic))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool readPicture : {false, true}) {
      const auto metaData = readMP3(std::string(c.name) + ".mp3", c.tag, {}, readPicture);
      ASSERT_TRUE(metaData);
      EXPECT_TRUE(metaData->hasCoverArt());
      // hasCoverArt tells of the picture in both rounds, but the picture itself is there only when
      // it was asked for.
      EXPECT_EQ(bool(metaData->coverArt()), readPicture);
      // A failed EXPECT does not end the test, so the pointer is tested again before its size is
      // read.
      if (readPicture && metaData->coverArt()) {
        EXPECT_EQ(metaData->coverArt()->width(), 32u);
        EXPECT_EQ(metaData->coverArt()->height(), 24u);
      }
    }
  }
}

TEST_F(TagsTest, KeySpacesAreTakenInOrder) {
  const std::string genre17 = platform::localizedString("IDS_GENRE_17", "AudioLibrary");
  // Every field is filled and differs from the ID3v2 title, so each value below shows which tag it
  // came from.
  const Bytes v1 = id3v1("V1 Title", "V1 Artist", "V1 Album", "1987", 17);

  // ID3v2 holds a frame: ID3v1 is not looked at, even for what ID3v2 lacks.
  auto both = readMP3("both.mp3", tagfixtures::id3Tag(3, id3Frame(3, "TIT2", textData(0, bytes("V2 Title")))), v1);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->title(), "V2 Title");
  // The ID3v1 tag does have an artist, so an absent one proves that the two tags are not merged
  // field by field.
  EXPECT_EQ(both->artist(), std::nullopt);

  // No ID3v2: the generic properties, a genre number by its name; no album artist, track or
  // lyrics in that key space.
  auto onlyV1 = readMP3("v1.mp3", {}, v1);
  ASSERT_TRUE(onlyV1);
  EXPECT_EQ(onlyV1->title(), "V1 Title");
  EXPECT_EQ(onlyV1->artist(), "V1 Artist");
  EXPECT_EQ(onlyV1->album(), "V1 Album");
  EXPECT_EQ(onlyV1->year(), "1987");
  // The plain number 17 in the ID3v1 byte ends in the same localized name as "(17)" in an ID3v2
  // frame.
  EXPECT_EQ(onlyV1->genre(), genre17);
  EXPECT_EQ(onlyV1->albumArtist(), std::nullopt);
  // With no album artist the display value takes the artist, while the tag value above stays
  // absent.
  EXPECT_EQ(onlyV1->visibleAlbumArtist(), "V1 Artist");

  // An ID3v2 tag without frames holds nothing: the next key space answers.
  auto empty = readMP3("emptyv2.mp3", tagfixtures::id3Tag(3, {}, 0, 64), v1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title(), "V1 Title");

  // A WAV file's INFO list is its generic key space; AIFF keeps an ID3v2 chunk.
  const fs::path wav = ffmpegFixture("info.wav", toneInput(44100, 0.3) +
                                                     " -c:a pcm_s16le -metadata title='Info Title' -metadata artist=Inf");
  ASSERT_FALSE(wav.empty());
  // These two files get their tags from ffmpeg itself, so they are read directly and not through
  // readMP3.
  auto info = OvMetaData::initWithContentsOfURL(fileURL(wav), false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title(), "Info Title");
  EXPECT_EQ(info->artist(), "Inf");
  // ffmpeg leaves the ID3v2 chunk out of AIFF files unless write_id3v2 is set, and without it the
  // track number would have nowhere to go.
  const fs::path aiff = ffmpegFixture(
      "id3.aiff", toneInput(44100, 0.3) + " -c:a pcm_s16be -write_id3v2 1 -metadata title='Aiff Title' -metadata track=2/3");
  ASSERT_FALSE(aiff.empty());
  auto id3 = OvMetaData::initWithContentsOfURL(fileURL(aiff), false);
  ASSERT_TRUE(id3);
  EXPECT_EQ(id3->title(), "Aiff Title");
  EXPECT_EQ(id3->trackNumber(), "2");

  // No tag at all: every text absent, the display values fall back.
  auto none = readMP3("Plain Name.mp3", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->title(), std::nullopt);
  // The display title is the file's name without its extension, so the name given to readMP3 is
  // part of this check.
  EXPECT_EQ(none->visibleTitle(), "Plain Name");
  EXPECT_FALSE(none->hasCoverArt());
}

}  // namespace
