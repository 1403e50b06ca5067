/*
 * Runs LRCParser over lyrics given as strings and checks whether they count as timed, and if so
 * the plain text in time order. A parser takes its source on construction; parse() decides, and
 * text() and entries() are read afterwards. Untimed lyrics make parse() return false and leave
 * both empty, so a caller can fall back to the source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/metadata/LRCParser.h"

namespace {

struct LrcCase {
  const char* name;
  std::string source;
  bool timed;
  std::string text;  // when timed
};

}  // namespace

TEST(LRCParserTest, PlainTextOfTimedLyrics) {
  // A line that does not begin with a bracketed part makes the whole source untimed, whereas a
  // bracketed line that is no valid time is merely dropped. Seconds are not limited to 59:
  // [01:75.00] is 135 s and so sorts after [02:10.00] at 130 s.
  const std::vector<LrcCase> cases = {
      {"ordered by time", "[00:10.00]B\n[00:05.00]A", true, "A\nB"},
      {"several tags on one line", "[00:01.00][00:03.00]chorus\n[00:02.00]verse", true, "chorus\nverse\nchorus"},
      {"equal times keep source order", "[00:02.00]first\n[00:01.00]zero\n[00:02.00]second", true,
       "zero\nfirst\nsecond"},
      {"three digits or no hundredths is no tag", "[00:12.345]x\n[00:12]y\n[00:01.00]z", true, "z"},
      {"text between tags is lost", "[00:01.00]lost[00:02.00]kept", true, "kept\nkept"},
      {"identification lines dropped", "[ar:Someone]\n[ti:Song]\n\n[00:00.50]Hello", true, "Hello"},
      {"minutes and hundredths count", "[99:59.99]end\n[01:00.01]start", true, "start\nend"},
      {"seconds past 59 count as read", "[01:75.00]later\n[02:10.00]earlier", true, "earlier\nlater"},
      {"empty text after a tag", "[00:01.00]\n[00:02.00]b", true, "\nb"},
      {"empty source", "", true, ""},
      {"plain line among timed lines", "[00:01.00]a\nplain\n[00:02.00]b", false, ""},
      {"line starting with a space", " [00:01.00]a", false, ""},
      {"'[' without ']'", "[00:01.00]a\n[oops", false, ""},
      {"bracketed lines without any time", "[Instrumental]", false, ""},
      {"plain text", "Just words\nmore words", false, ""},
  };
  for (const LrcCase& c : cases) {
    LRCParser parser(c.source);
    EXPECT_EQ(parser.parse(), c.timed) << c.name;
    EXPECT_EQ(parser.text(), c.text) << c.name;
    if (!c.timed) {
      EXPECT_TRUE(parser.entries().empty()) << c.name;
    }
  }
}

// The source is out of order and has an empty line and a final line end, so a leftover CR or an
// extra entry would show in the text.
TEST(LRCParserTest, LineEndsOfEveryKindReadAlike) {
  const std::string expected = "one\ntwo\nthree";
  for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("\r")}) {
    const std::string source = "[00:03.00]three" + end + "[00:01.00]one" + end + end + "[00:02.00]two" + end;
    LRCParser parser(source);
    ASSERT_TRUE(parser.parse());
    EXPECT_EQ(parser.text(), expected);
  }
  // CR CR LF is two line ends (an empty line), not one.
  LRCParser crcrlf("[00:01.00]a\r\r\n[00:02.00]b");
  ASSERT_TRUE(crcrlf.parse());
  EXPECT_EQ(crcrlf.text(), "a\nb");
}

TEST(LRCParserTest, EntriesHoldTimesInMilliseconds) {
  LRCParser parser("[01:23.45][00:00.07]x\n[00:10.00]y");
  ASSERT_TRUE(parser.parse());
  ASSERT_EQ(parser.entries().size(), 3u);
  // Hundredths count ten milliseconds: 00.07 gives 70, and 01:23.45 gives 83 * 1000 + 450 = 83450.
  // One line with two tags yields two entries, sorted apart.
  EXPECT_EQ(parser.entries()[0].time(), 70);
  EXPECT_EQ(parser.entries()[1].time(), 10000);
  EXPECT_EQ(parser.entries()[2].time(), 83450);
  EXPECT_EQ(parser.entries()[2].text(), "x");
  EXPECT_EQ(parser.source(), "[01:23.45][00:00.07]x\n[00:10.00]y");
}

TEST(LRCParserTest, LongLinesCostNeitherStackNorUnboundedMemory) {
  // One line of a megabyte: scanned, not matched recursively.
  std::string line = "[00:01.00]" + std::string(1 << 20, 'a') + "]";
  LRCParser longLine(line);
  ASSERT_TRUE(longLine.parse());
  // The closing bracket at the end belongs to the text, hence the one extra character.
  EXPECT_EQ(longLine.text().size(), (1u << 20) + 1);
  // A megabyte of "[" then "]": every "[" is a candidate tag start.
  LRCParser brackets(std::string(1 << 20, '[') + "]");
  EXPECT_FALSE(brackets.parse());
  // 50,000 tags before half a megabyte of text would repeat it into 25 GB: kept as it is.
  std::string many;
  // The tags are identical, so the repeated text alone drives the size: 50,000 times 512 KiB. The
  // parser must give up before building it.
  for (int i = 0; i < 50000; ++i) many += "[00:01.00]";
  many += std::string(512 << 10, 'x');
  LRCParser repeated(many);
  EXPECT_FALSE(repeated.parse());
  EXPECT_TRUE(repeated.text().empty());
}
