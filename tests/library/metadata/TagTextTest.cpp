/*
 * Checks the text conversions tag readers rely on, each of which has to yield valid UTF-8 whatever
 * bytes come in. Malformed UTF-8 is repaired, Latin-1 is widened, and UTF-16 is decoded in either
 * byte order with broken surrogates replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/metadata/TagText.h"

namespace {
const std::string kFFFD = "\xEF\xBF\xBD";
}

TEST(TagTextTest, MalformedUTF8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // A sequence cut short but valid so far gives one replacement (F0 9F 8E), whereas bytes that
  // could never begin a valid sequence are replaced one by one (F4 90 80 80 gives four).
  const std::vector<Case> cases = {
      {"ASCII", "abc", "abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xBC", "\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xBC"},
      {"lone continuation", "a\x80" "b", "a" + kFFFD + "b"},
      {"Latin-1 byte", "Caf\xE9", "Caf" + kFFFD},
      {"overlong slash", "\xC0\xAF", kFFFD + kFFFD},
      {"overlong three bytes", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
      {"encoded surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"truncated at the end: one replacement", "ab\xF0\x9F\x8E", "ab" + kFFFD},
      {"truncated before ASCII", "\xE2\x99" "A", kFFFD + "A"},
      {"0xFF", "\xFF", kFFFD},
      {"embedded zero kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TagText::repairedUTF8(c.in), c.out) << c.name;
    // Repair must leave valid text alone, so input and output are equal exactly when the input is
    // valid.
    EXPECT_EQ(TagText::isValidUTF8(c.in), c.in == c.out) << c.name;
    EXPECT_TRUE(TagText::isValidUTF8(TagText::repairedUTF8(c.in))) << c.name;
  }
}

TEST(TagTextTest, Latin1AndUTF16Conversions) {
  EXPECT_EQ(TagText::latin1ToUTF8("Caf\xE9 \xFF"), "Caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(TagText::latin1OrUTF8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(TagText::latin1OrUTF8("Caf\xC3\xA9"), "Caf\xC3\xA9");

  // Little-endian D83C DFBC, which combine to U+1F3BC.
  const uint8_t pairLE[] = {0x3C, 0xD8, 0xBC, 0xDF, 'a', 0};
  EXPECT_EQ(TagText::utf16ToUTF8(pairLE, sizeof pairLE, false), "\xF0\x9F\x8E\xBC" "a");
  const uint8_t swapped[] = {0xDF, 0x3C, 0xD8, 0x3D};  // low then high surrogate
  EXPECT_EQ(TagText::utf16ToUTF8(swapped, sizeof swapped, true), kFFFD + kFFFD);
  const uint8_t highAtEnd[] = {0, 'a', 0xD8, 0x3D};
  EXPECT_EQ(TagText::utf16ToUTF8(highAtEnd, sizeof highAtEnd, true), "a" + kFFFD);
  const uint8_t zeroEnds[] = {0, 'a', 0, 0, 0, 'b'};
  // A zero unit ends the text, so the "b" is dropped.
  EXPECT_EQ(TagText::utf16ToUTF8(zeroEnds, sizeof zeroEnds, true), "a");
  EXPECT_EQ(TagText::utf16ToUTF8(nullptr, 0, true), "");
}
