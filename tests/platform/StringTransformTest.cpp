/*
 * Checks katakanaToHiragana, fullwidthToHalfwidth and upperCase one by one against a table of
 * literal strings, then chained as for a section initial. It also pins what malformed UTF-8 turns
 * into, and runs two of the conversions from eight threads at once to show that they don't disturb
 * each other.
 */
#include "platform/StringTransform.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

namespace ST = platform::StringTransform;

// The three expected columns are independent: each function gets the original input, not another
// function's result.
struct Case {
  const char* input;
  const char* hiragana;   // katakanaToHiragana
  const char* halfwidth;  // fullwidthToHalfwidth
  const char* upper;      // upperCase
};

const Case kCases[] = {
    {"", "", "", ""},
    {"アイウエオ", "あいうえお", "ｱｲｳｴｵ", "アイウエオ"},
    {"ヴァ", "ゔぁ", "ｳﾞｧ", "ヴァ"},
    {"ｱｶﾞﾊﾟ", "あがぱ", "ｱｶﾞﾊﾟ", "ｱｶﾞﾊﾟ"},                     // half-width katakana
    {"ＡＢＣ１２３ａｂｃ", "ＡＢＣ１２３ａｂｃ", "ABC123abc", "ＡＢＣ１２３ＡＢＣ"},  // full-width Latin, digits
    {"　！＃", "　！＃", " !#", "　！＃"},                         // full-width space and signs
    {"abc xyz", "abc xyz", "abc xyz", "ABC XYZ"},
    {"ひらがな", "ひらがな", "ひらがな", "ひらがな"},
    {"ー", "ー", "ｰ", "ー"},                                       // a lone long-vowel mark stays
    {"漢字", "漢字", "漢字", "漢字"},
    {"straße", "straße", "straße", "STRASSE"},
    {"istanbul", "istanbul", "istanbul", "ISTANBUL"},             // no Turkish dotted capital
    {"Mixed ｶﾀｶﾅ ＡＢ カナ é", "Mixed かたかな ＡＢ かな é", "Mixed ｶﾀｶﾅ AB ｶﾅ é",
     "MIXED ｶﾀｶﾅ ＡＢ カナ É"},
};

TEST(StringTransformTest, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(ST::katakanaToHiragana(c.input), c.hiragana) << c.input;
    EXPECT_EQ(ST::fullwidthToHalfwidth(c.input), c.halfwidth) << c.input;
    EXPECT_EQ(ST::upperCase(c.input), c.upper) << c.input;
  }
}

// The section initial chains the three: katakana and hiragana meet, full-width meets ASCII.
TEST(StringTransformTest, SectionInitialChain) {
  auto initial = [](const char* s) {
    // By the time the half-width step runs, katakana is already hiragana, which that step leaves
    // alone. Full-width ａ first becomes Ａ and then A, the same initial as plain a.
    return ST::fullwidthToHalfwidth(ST::upperCase(ST::katakanaToHiragana(s)));
  };
  EXPECT_EQ(initial("ア"), "あ");
  EXPECT_EQ(initial("あ"), "あ");
  EXPECT_EQ(initial("ヴ"), "ゔ");
  EXPECT_EQ(initial("ａ"), "A");
  EXPECT_EQ(initial("a"), "A");
  EXPECT_EQ(initial("１"), "1");
}

TEST(StringTransformTest, InvalidUtf8BecomesReplacementCharacters) {
  // The literals are split because a hex escape swallows every hex digit after it, and b is one.
  // The byte FF can't occur in UTF-8, so it becomes U+FFFD (EF BF BD) while its neighbours are
  // still upper-cased.
  EXPECT_EQ(ST::upperCase("a\xff" "b"), "A\xEF\xBF\xBD" "B");
}

TEST(StringTransformTest, ThreadsGetIndependentTransliterators) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start: each thread writes only its own
  // element and the test reads them after the joins, so no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i)
        if (ST::katakanaToHiragana("カタカナ") != "かたかな" ||
            ST::fullwidthToHalfwidth("ＡＢ") != "AB")
          ++failures[t];
    });
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
