/*
 * Builds small DSF and DSDIFF files in memory, writes them to a temporary folder and opens them
 * through DSDTagReader::create, which gives a reader or null. The tests go from bare stream
 * properties, through a full ID3 tag carried by both containers, to the way DSDIFF's own texts
 * combine with such a tag, and end with input that must give null. Expected texts are UTF-8
 * whatever encoding the file held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TagFixtures.h"
#include "library/metadata/DSDTagReader.h"
#include "support/TestSupport.h"

using namespace tagfixtures;

namespace {

// The name matters as much as the bytes: its extension takes part in whether create accepts the
// file.
platform::Url writeDsd(const std::string& name, const Bytes& data) {
  const auto path = testsupport::makeTempDir("dsd") / name;
  writeFile(path, data);
  return platform::Url::fileUrl(path);
}

const Bytes kCover = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

Bytes fullTag() {
  // The title is UTF-16 with a little-endian byte order mark, so T, 0, E9, 0 must come out as the
  // UTF-8 bytes 54 C3 A9. The lyrics and picture frames carry empty descriptions, whose
  // terminators must be skipped before the words or the image bytes begin.
  const Bytes body = id3Frame(3, "TIT2", textData(1, Bytes{0xFF, 0xFE, 'T', 0, 0xE9, 0})) +
                     id3Frame(3, "TPE1", textData(0, bytes("Artist"))) +
                     id3Frame(3, "TALB", textData(0, bytes("Album"))) +
                     id3Frame(3, "TPE2", textData(0, bytes("Band"))) +
                     id3Frame(3, "TCON", textData(0, bytes("(17)"))) +
                     id3Frame(3, "TRCK", textData(0, bytes("5/12"))) +
                     id3Frame(3, "TYER", textData(0, bytes("2010"))) +
                     id3Frame(3, "TCOM", textData(0, bytes("Composer"))) +
                     id3Frame(3, "USLT", Bytes{0} + bytes("eng") + Bytes{0} + bytes("Words")) +
                     id3Frame(3, "APIC", Bytes{0} + bytes("image/jpeg") + Bytes{0, 3, 0} + kCover);
  return id3Tag(3, body, 0, 16);
}

}  // namespace

TEST(DSDTagReaderTest, StreamPropertiesOfBothFormats) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t rate, channels;
    uint64_t durationMs;
  };
  // The third argument counts samples per channel, so the channel count must not enter the
  // duration: 11289600 / 4 samples at 11289600 Hz last 250 ms even with six channels. The
  // mixed-case names check that the extension is matched without regard to case.
  const std::vector<Case> cases = {
      {"x.dsf", dsfFile(2822400, 2, 2822400 * 2), 2822400, 2, 2000},
      {"x.DSF", dsfFile(5644800, 1, 5644800 / 2), 5644800, 1, 500},
      {"x.dff", dsdiffFile(2822400, 2, 2822400), 2822400, 2, 1000},
      {"x.Dff", dsdiffFile(11289600, 6, 11289600 / 4), 11289600, 6, 250},
  };
  for (const Case& c : cases) {
    const auto reader = DSDTagReader::create(writeDsd(c.name, c.file), true);
    ASSERT_NE(reader, nullptr) << c.name;
    EXPECT_EQ(reader->sampleRate(), c.rate) << c.name;
    EXPECT_EQ(reader->bitCount(), 1u) << c.name;
    EXPECT_EQ(reader->channels(), c.channels) << c.name;
    EXPECT_EQ(reader->duration(), c.durationMs) << c.name;
    // No metadata: every text empty, no picture.
    for (const std::string* text : {&reader->album(), &reader->albumArtist(), &reader->artist(), &reader->year(),
                                    &reader->track(), &reader->genre(), &reader->title(), &reader->composer(),
                                    &reader->lyrics()}) {
      EXPECT_EQ(*text, "") << c.name;
    }
    EXPECT_EQ(reader->picture(), nullptr) << c.name;
  }
}

TEST(DSDTagReaderTest, TagsFromTheEmbeddedID3Tag) {
  for (const char* name : {"t.dsf", "t.dff"}) {
    const Bytes file = std::string(name) == "t.dsf" ? dsfFile(2822400, 2, 8192, fullTag())
                                                    : dsdiffFile(2822400, 2, 8192, {}, fullTag());
    const auto url = writeDsd(name, file);
    const auto reader = DSDTagReader::create(url, true);
    ASSERT_NE(reader, nullptr) << name;
    EXPECT_EQ(reader->title(), "T\xC3\xA9") << name;
    EXPECT_EQ(reader->artist(), "Artist") << name;
    EXPECT_EQ(reader->album(), "Album") << name;
    EXPECT_EQ(reader->albumArtist(), "Band") << name;
    EXPECT_EQ(reader->genre(), "(17)") << name;  // as the tag holds it
    EXPECT_EQ(reader->track(), "5/12") << name;
    EXPECT_EQ(reader->year(), "2010") << name;
    EXPECT_EQ(reader->composer(), "Composer") << name;
    EXPECT_EQ(reader->lyrics(), "Words") << name;
    ASSERT_NE(reader->picture(), nullptr) << name;
    EXPECT_EQ(*reader->picture(), kCover) << name;
    // The same file opened without pictures must still give its texts, so the null picture comes
    // from the flag alone.
    const auto withoutPicture = DSDTagReader::create(url, false);
    ASSERT_NE(withoutPicture, nullptr) << name;
    EXPECT_EQ(withoutPicture->picture(), nullptr) << name;
    EXPECT_EQ(withoutPicture->title(), "T\xC3\xA9") << name;
  }
}

TEST(DSDTagReaderTest, DsdiffTextsAndTheTagBesideThem) {
  const DsdiffTexts texts{true, true, "Chunk artist", "Chunk title"};
  struct Case {
    const char* name;
    Bytes id3;
    std::string title, artist, album;
  };
  // This tag has no artist, which shows that the sources are merged field by field: the tag's
  // title wins, while the artist falls back to the chunk.
  const Bytes titleOnly = id3Tag(4, id3Frame(4, "TIT2", textData(3, bytes("Tag title"))) +
                                        id3Frame(4, "TALB", textData(3, bytes("Tag album"))));
  Bytes version2 = titleOnly;
  // Byte 3 of an ID3 header is the major version; the rest stays intact, so the version alone
  // causes the refusal.
  version2[3] = 2;
  const std::vector<Case> cases = {
      {"no tag", {}, "Chunk title", "Chunk artist", ""},
      {"tag with a title, no artist", titleOnly, "Tag title", "Chunk artist", "Tag album"},
      {"ID3v2.2 tag refused", version2, "Chunk title", "Chunk artist", ""},
      {"not a tag", bytes("garbage bytes"), "Chunk title", "Chunk artist", ""},
  };
  for (const Case& c : cases) {
    const auto reader = DSDTagReader::create(writeDsd("t.dff", dsdiffFile(2822400, 2, 8192, texts, c.id3)), false);
    // An unusable tag costs only its own texts; the file still opens.
    ASSERT_NE(reader, nullptr) << c.name;
    EXPECT_EQ(reader->title(), c.title) << c.name;
    EXPECT_EQ(reader->artist(), c.artist) << c.name;
    EXPECT_EQ(reader->album(), c.album) << c.name;
  }
  // Chunk texts that are not UTF-8 are read as ISO-8859-1.
  const auto latin1 = DSDTagReader::create(
      writeDsd("l.dff", dsdiffFile(2822400, 2, 8192, {true, true, "Bj\xF6rk", "Caf\xE9"})), false);
  ASSERT_NE(latin1, nullptr);
  // F6 followed by a plain letter is not valid UTF-8, so it is taken as ISO-8859-1 and becomes C3
  // B6.
  EXPECT_EQ(latin1->artist(), "Bj\xC3\xB6rk");
  EXPECT_EQ(latin1->title(), "Caf\xC3\xA9");
}

TEST(DSDTagReaderTest, RefusedFiles) {
  const Bytes dsf = dsfFile(2822400, 2, 8192);
  Bytes noRate = dsf;
  // Bytes 56 to 59 hold the DSF sampling rate, without which no duration can be worked out.
  noRate[56] = noRate[57] = noRate[58] = noRate[59] = 0;
  struct Case {
    const char* name;
    Bytes file;
  };
  // Extension and content must agree, so a valid DSF file fails as .wav, without an extension and
  // as .dff. The 60-byte cut ends just after the sampling rate, before the sample count.
  for (const Case& c : {Case{"x.wav", dsf}, Case{"x", dsf}, Case{"x.dff", dsf}, Case{"x.dsf", dsdiffFile(2822400, 2, 8192)},
                        Case{"x.dsf", noRate}, Case{"x.dsf", Bytes(dsf.begin(), dsf.begin() + 60)},
                        Case{"x.dsf", {}}}) {
    EXPECT_EQ(DSDTagReader::create(writeDsd(c.name, c.file), true), nullptr) << c.name;
  }
  EXPECT_EQ(DSDTagReader::create(platform::Url::fileUrl("/nonexistent/x.dsf"), true), nullptr);
}
