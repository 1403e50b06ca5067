/*
 * Builds ID3v2 tags byte by byte and checks what two layers make of them: ID3Parser, whose getters
 * return UTF-8 text and picture bytes, and the lower functions that split a tag into a linked list
 * of frames. A test assembles frames with the fixture helpers, wraps them in a tag header, parses
 * the buffer and compares the getters' results. Damaged input has two outcomes that must stay
 * apart: a bad header makes parse() return false, while a bad frame inside a good tag gives an
 * empty value. A parser may be reused, since a new parse() replaces the earlier result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TagFixtures.h"
#include "library/metadata/ID3Parser.h"
#include "library/metadata/ID3TagReader.h"

using namespace tagfixtures;

namespace {

// Returns a marker instead of an empty string on failure, so a test can tell a tag that was
// refused from one that was accepted but has no readable title.
std::string titleOf(const Bytes& tag) {
  ID3Parser parser;
  if (!parser.parse(tag.data(), tag.size())) return "<refused>";
  return parser.title();
}

// Stored under encoding 3 and also under encoding 0 below; the expected text is the same for both.
const Bytes kUTF8Title = bytes("Caf\xC3\xA9 \xE2\x99\xAA");  // "Café ♪"

}  // namespace

// Starts from one good tag and spoils one property at a time, so a refusal can be traced to the
// version, the marker or the length.
TEST(ID3ParserTest, AcceptsOnlyWholeVersion3And4Tags) {
  const Bytes body = id3Frame(3, "TIT2", textData(0, bytes("Song")));
  Bytes v2 = id3Tag(3, body);
  // Byte 3 of the header, right after the letters "ID3", is the major version. The rest of the tag
  // stays as built for version 3.
  v2[3] = 2;
  Bytes v5 = id3Tag(3, body);
  v5[3] = 5;
  Bytes notId3 = id3Tag(3, body);
  notId3[0] = 'X';
  const Bytes whole = id3Tag(3, body);
  // The header still declares the full size, so with one byte missing the buffer is shorter than
  // the tag it announces.
  const Bytes cut(whole.begin(), whole.end() - 1);
  EXPECT_EQ(titleOf(whole), "Song");
  EXPECT_EQ(titleOf(id3Tag(4, id3Frame(4, "TIT2", textData(0, bytes("Song"))))), "Song");
  EXPECT_EQ(titleOf(v2), "<refused>");
  EXPECT_EQ(titleOf(v5), "<refused>");
  EXPECT_EQ(titleOf(notId3), "<refused>");
  EXPECT_EQ(titleOf(cut), "<refused>");
  // Nine bytes are one short of the ten-byte tag header, so the size field itself is incomplete.
  EXPECT_EQ(titleOf(Bytes(whole.begin(), whole.begin() + 9)), "<refused>");
  ID3Parser parser;
  EXPECT_FALSE(parser.parse(nullptr, 0));
  EXPECT_TRUE(parser.parse(whole.data(), whole.size()));
  // A refused tag replaces the one parsed before with none.
  EXPECT_FALSE(parser.parse(v2.data(), v2.size()));
  // The same parser held "Song" two calls earlier. An empty title here shows that a failed parse
  // also drops the old frames.
  EXPECT_EQ(parser.title(), "");
}

// The same four size bytes mean different lengths: seven bits per byte give 2 * 128 + 1 = 257,
// eight bits give 2 * 256 + 1 = 513.
TEST(ID3ParserTest, FrameSizesAreSynchsafeInVersion4AndPlainInVersion3) {
  // Size bytes 00 00 02 01: 257 bytes in version 4, 513 in version 3.
  for (const uint8_t version : {uint8_t(3), uint8_t(4)}) {
    const size_t dataBytes = version == 4 ? 257 : 513;
    // The encoding byte counts towards the frame's size, so the text is one byte shorter: 256 or
    // 512 letters.
    Bytes text = textData(0, Bytes(dataBytes - 1, 'a'));
    // The header is written out by hand so that both versions get identical size bytes: four for
    // the id, four for the size, two for the flags.
    const Bytes frame = bytes("TIT2") + Bytes{0x00, 0x00, 0x02, 0x01, 0, 0} + text;
    // Placed directly behind the long frame. With the wrong size rule the reader would look for
    // its header at the wrong offset and the artist would be missing.
    const Bytes next = id3Frame(version, "TPE1", textData(0, bytes("Artist")));
    const Bytes tag = id3Tag(version, frame + next);
    ID3Parser parser;
    ASSERT_TRUE(parser.parse(tag.data(), tag.size())) << int(version);
    EXPECT_EQ(parser.title(), std::string(dataBytes - 1, 'a')) << int(version);
    EXPECT_EQ(parser.artist(), "Artist") << int(version);  // the next frame starts right after
  }
  // The tag size is synchsafe too: 0x7F in every group is 2^28 - 1, more than the buffer.
  Bytes huge = id3Tag(4, {});
  // Bytes 6 to 9 of the tag header hold its size. Four groups of seven set bits make 0x0FFFFFFF,
  // and the total adds the ten header bytes.
  for (int i = 6; i < 10; ++i) huge[i] = 0x7F;
  // The total is computed from the header alone, even when the buffer is far smaller. Comparing
  // the two is what lets a parse refuse the tag.
  EXPECT_EQ(ID3TagTotalSize(huge.data(), huge.size()), 10u + 0x0FFFFFFFu);
  EXPECT_EQ(titleOf(huge), "<refused>");
}

// The first byte of a text frame selects the encoding. Whatever it is, the getter must return
// valid UTF-8, and an unusable frame gives an empty title, not a refused tag.
TEST(ID3ParserTest, TextEncodings) {
  struct Case {
    const char* name;
    Bytes data;
    std::string expected;
  };
  // The note U+266A is stored low byte first as 6A 26. U+1F3BC lies outside the 16-bit range and
  // needs the surrogate pair D83C DFBC, stored as 3C D8 BC DF.
  const Bytes le = {0xFF, 0xFE, 'H', 0, 'i', 0, 0x6A, 0x26, 0x3C, 0xD8, 0xBC, 0xDF};  // "Hi♪🎼" little-endian
  // 'H' >> 8 is 0, the high byte of the first unit. There is no byte-order mark, so a case that
  // needs one puts it in front.
  const Bytes be = {'H' >> 8, 'H', 0, 'i', 0x26, 0x6A, 0xD8, 0x3C, 0xDF, 0xBC};
  const std::string hiNotes = "Hi\xE2\x99\xAA\xF0\x9F\x8E\xBC";
  // Some expected strings are split into two literals because a hex escape takes in following hex
  // digits: "\xBD" directly followed by A or B would read as one longer escape. In the surrogate
  // case D83D has no partner, so it becomes U+FFFD and the 'A' after it survives.
  const std::vector<Case> cases = {
      {"UTF-16 with little-endian mark", textData(1, le), hiNotes},
      {"UTF-16 with big-endian mark", textData(1, Bytes{0xFE, 0xFF} + be), hiNotes},
      {"UTF-16 without mark is big-endian", textData(1, be), hiNotes},
      {"UTF-16BE", textData(2, be), hiNotes},
      {"UTF-16 ends at a zero unit", textData(1, Bytes{0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}), "A"},
      {"UTF-16 odd last byte dropped", textData(2, Bytes{0, 'A', 0}), "A"},
      {"UTF-16 lone surrogate repaired", textData(2, Bytes{0xD8, 0x3D, 0, 'A'}), "\xEF\xBF\xBD" "A"},
      {"UTF-8", textData(3, kUTF8Title), "Caf\xC3\xA9 \xE2\x99\xAA"},
      {"UTF-8 ends at a zero byte", textData(3, bytes("One") + Bytes{0} + bytes("Two")), "One"},
      {"UTF-8 malformed bytes repaired", textData(3, Bytes{'A', 0xC3, 'B', 0xFF}), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD"},
      {"ISO-8859-1 ASCII unchanged", textData(0, bytes("Plain")), "Plain"},
      {"ISO-8859-1 high bytes become their characters", textData(0, Bytes{'C', 'a', 'f', 0xE9}), "Caf\xC3\xA9"},
      {"ISO-8859-1 that is valid UTF-8 unchanged", textData(0, kUTF8Title), "Caf\xC3\xA9 \xE2\x99\xAA"},
      {"unknown encoding", textData(4, bytes("x")), ""},
      {"encoding byte only", Bytes{3}, ""},
      {"no data at all", Bytes{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titleOf(id3Tag(3, id3Frame(3, "TIT2", c.data))), c.expected) << c.name;
  }
}

// Values come back raw: "(17)" is not turned into a genre name and "5/12" is not split. Callers
// that want either must do it themselves.
TEST(ID3ParserTest, EveryGetterReadsItsFrameAsTheTagHoldsIt) {
  const Bytes body = id3Frame(3, "TIT2", textData(0, bytes("Title"))) +
                     id3Frame(3, "TPE1", textData(0, bytes("Artist"))) +
                     id3Frame(3, "TALB", textData(0, bytes("Album"))) +
                     id3Frame(3, "TPE2", textData(0, bytes("Band"))) +
                     id3Frame(3, "TCON", textData(0, bytes("(17)"))) +
                     id3Frame(3, "TRCK", textData(0, bytes("5/12"))) +
                     id3Frame(3, "TYER", textData(0, bytes("1999"))) +
                     id3Frame(3, "TCOM", textData(0, bytes("Composer"))) +
                     id3Frame(3, "TIT2", textData(0, bytes("Second title")));
  // The last argument adds 64 bytes of padding behind the frames, so the reader must also stop
  // cleanly there.
  const Bytes tag = id3Tag(3, body, 0, 64);
  ID3Parser parser;
  ASSERT_TRUE(parser.parse(tag.data(), tag.size()));
  EXPECT_EQ(parser.title(), "Title");  // the first of two frames
  EXPECT_EQ(parser.artist(), "Artist");
  EXPECT_EQ(parser.album(), "Album");
  EXPECT_EQ(parser.albumArtist(), "Band");
  EXPECT_EQ(parser.genre(), "(17)");
  EXPECT_EQ(parser.track(), "5/12");
  EXPECT_EQ(parser.year(), "1999");
  EXPECT_EQ(parser.composer(), "Composer");
  EXPECT_EQ(parser.lyrics(), "");
  // The tag has no APIC frame, so the getter must report false even though the vector it is handed
  // already has content.
  std::vector<uint8_t> picture{1, 2, 3};
  EXPECT_FALSE(parser.picture(picture));

  // Version 2.4 keeps the year in the recording time.
  const Bytes v4 = id3Tag(4, id3Frame(4, "TDRC", textData(3, bytes("2004-05-06"))));
  // Reuses the parser that held the version 3 tag. The year now comes from TDRC and keeps the full
  // date, not just its first four digits.
  ASSERT_TRUE(parser.parse(v4.data(), v4.size()));
  EXPECT_EQ(parser.year(), "2004-05-06");
}

// Damage in the frame list costs the frames from that point on but does not refuse the tag, so the
// title in front stays readable in these cases.
TEST(ID3ParserTest, FrameListEndsAtPaddingOrAtAFrameThatDoesNotFit) {
  const Bytes title = id3Frame(3, "TIT2", textData(0, bytes("Title")));
  const Bytes artist = id3Frame(3, "TPE1", textData(0, bytes("Artist")));
  // After padding nothing is read, even what looks like a frame.
  Bytes tag = id3Tag(3, title + Bytes(10, 0) + artist);
  ID3Parser parser;
  ASSERT_TRUE(parser.parse(tag.data(), tag.size()));
  EXPECT_EQ(parser.title(), "Title");
  EXPECT_EQ(parser.artist(), "");
  // A frame whose size reaches past the tag ends the list; the frames before it stay.
  Bytes tooLong = id3Frame(3, "TPE1", textData(0, bytes("Artist")));
  // Index 7 is the low byte of the frame's size. The real value is 7, one encoding byte plus
  // "Artist"; 0x40 makes it 64, well past the end of the tag.
  tooLong[7] = 0x40;
  tag = id3Tag(3, title + tooLong);
  ASSERT_TRUE(parser.parse(tag.data(), tag.size()));
  EXPECT_EQ(parser.title(), "Title");
  EXPECT_EQ(parser.artist(), "");
  // A header cut short by the end of the tag ends it too.
  tag = id3Tag(3, title + bytes("TPE1\0\0"));
  ASSERT_TRUE(parser.parse(tag.data(), tag.size()));
  EXPECT_EQ(parser.title(), "Title");
  // Bytes after the tag in the buffer are not part of it.
  tag = id3Tag(3, title) + artist;
  // The artist frame behind the tag is complete and well formed, so the size in the tag header is
  // the one thing that keeps it out.
  ASSERT_TRUE(parser.parse(tag.data(), tag.size()));
  EXPECT_EQ(parser.artist(), "");
}

// Five ways of storing the same title and picture must read back identically. Removing the
// inserted zeros at the wrong level, or where none were inserted, would change the bytes.
TEST(ID3ParserTest, UnsynchronisationAndExtendedHeaders) {
  // A UTF-16 title whose byte-order mark FF FE is unsynchronised to FF 00 FE, and a picture
  // with FF 00 inside it.
  const Bytes title = textData(1, Bytes{0xFF, 0xFE, 'O', 0, 'k', 0});
  // The FF 00 here is real data. Where the tag is not marked as unsynchronised, the zero must be
  // kept.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0xFF};
  // Encoding byte, MIME type with its zero, picture type 3, then a lone zero that ends an empty
  // description. The picture starts right after it.
  const Bytes apic = Bytes{0} + bytes("image/jpeg") + Bytes{0, 3, 0} + jpeg;
  struct Case {
    const char* name;
    Bytes tag;
  };
  // Version 3: the whole tag body is unsynchronised; frame sizes count the original bytes.
  const Bytes v3 = id3Tag(3, unsynchronise(id3Frame(3, "TIT2", title) + id3Frame(3, "APIC", apic)), 0x80);
  // Version 4: each frame's data is, marked by its own flag, sizes count the stored bytes.
  const Bytes v4 = id3Tag(4, id3Frame(4, "TIT2", unsynchronise(title), 0, 0x02) +
                                 id3Frame(4, "APIC", unsynchronise(apic), 0, 0x02));
  // Version 4 with a data-length indicator before the data.
  const Bytes v4Length = id3Tag(4, id3Frame(4, "TIT2", synchsafe(uint32_t(title.size())) + title, 0, 0x01) +
                                       id3Frame(4, "APIC", synchsafe(uint32_t(apic.size())) + apic, 0, 0x01));
  // Extended headers: version 3 counts the bytes after its size field, version 4 all of them.
  const Bytes v3Extended = id3Tag(3, bigEndian32(6) + Bytes(6, 0) + id3Frame(3, "TIT2", title) +
                                         id3Frame(3, "APIC", apic), 0x40);
  // Here the count 6 covers the four size bytes and the two after them, while the version 3 header
  // with the same count takes 4 + 6 = 10 bytes. Mixing up the rules would move the first frame by
  // four bytes.
  const Bytes v4Extended = id3Tag(4, synchsafe(6) + Bytes{1, 0} + id3Frame(4, "TIT2", title) +
                                         id3Frame(4, "APIC", apic), 0x40);
  for (const Case& c : {Case{"v3 unsynchronised", v3}, Case{"v4 unsynchronised frames", v4},
                        Case{"v4 data length", v4Length}, Case{"v3 extended header", v3Extended},
                        Case{"v4 extended header", v4Extended}}) {
    ID3Parser parser;
    ASSERT_TRUE(parser.parse(c.tag.data(), c.tag.size())) << c.name;
    EXPECT_EQ(parser.title(), "Ok") << c.name;
    std::vector<uint8_t> picture;
    EXPECT_TRUE(parser.picture(picture)) << c.name;
    EXPECT_EQ(picture, jpeg) << c.name;
  }
  // Compressed or encrypted frames give nothing rather than their packed bytes.
  for (const Case& c : {Case{"v3 compressed", id3Tag(3, id3Frame(3, "TIT2", bigEndian32(3) + title, 0, 0x80))},
                        Case{"v4 encrypted", id3Tag(4, id3Frame(4, "TIT2", Bytes{1} + title, 0, 0x04))}}) {
    // An empty string, not "<refused>": the tag is accepted and just the packed frame yields
    // nothing.
    EXPECT_EQ(titleOf(c.tag), "") << c.name;
  }
}

// A lyrics frame holds the encoding byte, a three-letter language, a descriptor with its
// terminator, then the words. If any part before the words is incomplete, the result is empty.
TEST(ID3ParserTest, LyricsSkipTheContentDescriptor) {
  struct Case {
    const char* name;
    Bytes data;
    std::string expected;
  };
  // In the 'D' 00 case the units are 4400, 0000 and 004C. A search for two zero bytes at any
  // offset would stop one byte early, so the terminator has to be sought in steps of two from the
  // descriptor's start.
  const std::vector<Case> cases = {
      {"Latin-1, empty descriptor", Bytes{0} + bytes("eng") + Bytes{0} + bytes("Line one\nLine two"),
       "Line one\nLine two"},
      {"UTF-8, descriptor", Bytes{3} + bytes("eng") + bytes("Desc") + Bytes{0} + bytes("Words"), "Words"},
      // The empty descriptor's terminator is a whole zero unit: the text begins after it.
      {"UTF-16, empty descriptor", Bytes{1} + bytes("eng") + Bytes{0xFF, 0xFE, 0, 0} + Bytes{0xFF, 0xFE, 'L', 0, 'a', 0},
       "La"},
      {"UTF-16, descriptor", Bytes{1} + bytes("eng") + Bytes{0xFF, 0xFE, 'D', 0, 0, 0} + Bytes{0xFF, 0xFE, 'L', 0},
       "L"},
      {"UTF-16BE, descriptor", Bytes{2} + bytes("eng") + Bytes{0, 'D', 0, 0} + Bytes{0, 'L', 0, 'a'}, "La"},
      {"UTF-16 descriptor unit 'D' 00 is not a terminator",
       Bytes{2} + bytes("eng") + Bytes{'D', 0, 0, 0, 0, 'L'}, "L"},
      {"nothing after the descriptor", Bytes{0} + bytes("eng") + bytes("Desc") + Bytes{0}, ""},
      {"no descriptor terminator", Bytes{0} + bytes("eng") + bytes("Desc"), ""},
      {"shorter than the language", Bytes{0} + bytes("en"), ""},
      {"unknown encoding", Bytes{7} + bytes("eng") + Bytes{0} + bytes("Words"), ""},
  };
  for (const Case& c : cases) {
    const Bytes tag = id3Tag(4, id3Frame(4, "USLT", c.data));
    ID3Parser parser;
    ASSERT_TRUE(parser.parse(tag.data(), tag.size())) << c.name;
    EXPECT_EQ(parser.lyrics(), c.expected) << c.name;
  }
}

TEST(ID3ParserTest, PictureIsTheDataAfterTheDescription) {
  // Contains zero bytes on purpose: once the description has ended, a zero belongs to the picture
  // and must not be taken for another terminator.
  const Bytes png = {0x89, 'P', 'N', 'G', 0, 0, 0, 1};
  struct Case {
    const char* name;
    Bytes data;
    bool hasPicture;
  };
  // The MIME type ends at a single zero byte even when the encoding byte says UTF-16; just the
  // description follows the encoding. A description with no bytes behind it counts as no picture.
  const std::vector<Case> cases = {
      {"Latin-1 description", Bytes{0} + bytes("image/png") + Bytes{0, 3} + bytes("Cover") + Bytes{0} + png, true},
      {"empty description", Bytes{0} + bytes("image/png") + Bytes{0, 3, 0} + png, true},
      {"UTF-16 description", Bytes{1} + bytes("image/png") + Bytes{0, 3, 0xFF, 0xFE, 'C', 0, 0, 0} + png, true},
      {"UTF-16 empty description", Bytes{1} + bytes("image/png") + Bytes{0, 3, 0, 0} + png, true},
      {"nothing after the description", Bytes{0} + bytes("image/png") + Bytes{0, 3} + bytes("Cover") + Bytes{0},
       false},
      {"no description terminator", Bytes{0} + bytes("image/png") + Bytes{0, 3} + bytes("Cover"), false},
      {"no MIME terminator", Bytes{0} + bytes("image/png"), false},
  };
  for (const Case& c : cases) {
    const Bytes tag = id3Tag(3, id3Frame(3, "APIC", c.data));
    ID3Parser parser;
    ASSERT_TRUE(parser.parse(tag.data(), tag.size())) << c.name;
    std::vector<uint8_t> picture;
    EXPECT_EQ(parser.picture(picture), c.hasPicture) << c.name;
    // The vector's content is compared only after success; the test leaves open what it holds
    // after a false.
    if (c.hasPicture) {
      EXPECT_EQ(picture, png) << c.name;
    }
  }
}

// Works on the frame list itself, below ID3Parser. The tag returned by ID3TagParse is owned by the
// caller and released with ID3TagFree.
TEST(ID3TagReaderTest, RecordsHeaderAndFramesInTagOrder) {
  const Bytes body = id3Frame(4, "TIT2", textData(3, bytes("A")), 0x40, 0x00) + id3Frame(4, "TXXX", Bytes{}) +
                     id3Frame(4, "TPE1", textData(3, bytes("B")));
  Bytes raw = id3Tag(4, body, 0x00, 5);
  raw[4] = 7;  // revision
  ID3Tag* tag = ID3TagParse(raw.data(), raw.size());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->version, 4);
  EXPECT_EQ(tag->revision, 7);
  // The size leaves out the ten-byte header but includes the five bytes of padding.
  EXPECT_EQ(tag->tagSize, body.size() + 5);
  ASSERT_NE(tag->data, nullptr);
  EXPECT_EQ(0, std::memcmp(tag->data, raw.data() + 10, tag->tagSize));
  std::vector<std::string> ids;
  // The length is passed explicitly because an id is four characters; the code does not rely on a
  // terminating zero after them.
  for (const ID3Frame* f = tag->frames; f; f = f->next) ids.emplace_back(f->id, 4);
  EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TXXX", "TPE1"}));
  EXPECT_EQ(tag->frames->flags[0], 0x40);
  // One encoding byte and the letter 'A'.
  EXPECT_EQ(tag->frames->size, 2u);
  const ID3Frame* empty = ID3TagFindFrame(tag, "TXXX");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->dataBytes, 0u);
  // A frame without data is found, yet has no text: the result is null, as opposed to an empty
  // string. A missing frame differs, since there the search itself gives null.
  EXPECT_EQ(ID3FrameCopyText(empty), nullptr);
  EXPECT_EQ(ID3TagFindFrame(tag, "TIT3"), nullptr);
  char* text = ID3FrameCopyText(ID3TagFindFrame(tag, "TPE1"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "B");
  // The text is a separate heap copy that the caller releases with free, apart from the tag.
  std::free(text);
  ID3TagFree(tag);
}
