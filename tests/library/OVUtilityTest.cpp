#include <gtest/gtest.h>

#include "library/util/OVUtility.h"
#include "library/util/OVUtilityString.h"
#include "platform/LocalizedString.h"

TEST(OVUtilityTest, HighResolutionTest) {
  struct Case {
    uint32_t rate;
    int32_t bits;
    bool hiRes;
  };
  const Case cases[] = {
      {48000, 16, false}, {48000, 24, true},    {44100, 24, true},    {44100, 16, false},
      {88200, 16, true},  {96000, 0, false},    {2822400, 1, true},   {5644800, 1, true},
      {2822399, 1, false}, {44100, 17, true},   {48001, 15, false},   {192000, 32, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OVUtility::isHighResoWithSamplingRate(c.rate, c.bits), c.hiRes)
        << c.rate << "/" << c.bits;
}

TEST(OVUtilityTest, SamplingRateText) {
  const std::pair<uint32_t, const char*> cases[] = {
      {44100, "44.1kHz"},  {48000, "48kHz"},     {352800, "352.8kHz"}, {2822400, "2.8MHz"},
      {11289600, "11.2MHz"}, {22579200, "22.5MHz"}, {999, "--Hz"},    {0, "--Hz"},
      {1000, "1kHz"},      {1411200, "1.4MHz"},  {1000000, "1MHz"},   {8000, "8kHz"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(OVUtility::stringFromSamplingRate(rate), text);
}

TEST(OVUtilityTest, PlaybackTimeText) {
  const std::pair<double, const char*> cases[] = {
      {59.99, "0:59"}, {65.7, "1:05"}, {3600, "60:00"}, {0, "0:00"}, {-3, "0:00"}, {600.5, "10:00"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(OVUtility::stringFromPlaybackSecond(seconds), text) << seconds;
}

TEST(OVUtilityTest, LocalizeNamesTheStringTable) {
  platform::setPreferredLanguage("ja");
  EXPECT_EQ(OVUtility::localize(), 1);
  platform::setPreferredLanguage("en");
  EXPECT_EQ(OVUtility::localize(), 0);
  platform::setPreferredLanguage("");
}

TEST(OVUtilityTest, SignOfZeroIsRemoved) {
  struct Case {
    const char* text;
    int decimal;
    const char* expected;
  };
  const Case cases[] = {
      {"+0", 0, "0"},       {"-0", 0, "0"},       {"-0.0", 1, "0.0"}, {"+0.00", 2, "0.00"},
      {"-0.0", 0, "-0.0"},  {"-1", 0, "-1"},      {"+0", 3, "+0"},    {"+0.10", 2, "+0.10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OVUtility::removeSignString(c.text, c.decimal), c.expected) << c.text;
}

TEST(OVUtilityTest, FloorToDecimalPlaces) {
  struct Case {
    const char* text;
    int scale;
    const char* expected;
  };
  const Case cases[] = {
      {"2.8224", 1, "2.8"}, {"48", 1, "48"},    {"22.5792", 1, "22.5"}, {"44.1", 1, "44.1"},
      {"-1.25", 1, "-1.3"}, {"-1.20", 1, "-1.2"}, {"0.05", 1, "0"},     {"-0.05", 1, "-0.1"},
      {"9.99", 0, "9"},     {"abc", 1, "NaN"},  {"", 1, "NaN"},       {"007.50", 2, "7.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OVUtility::floorStringWithScale(c.text, c.scale), c.expected) << c.text;
}

TEST(OVUtilityTest, IndexKeyAndCharType) {
  const std::pair<const char*, const char*> keys[] = {
      {"ヴィ", "あ"}, {"ぱ", "は"}, {"っ", "た"}, {"ゐ", "#"},  {"b", "B"},  {"9", "9"},
      {"", "#"},      {"ゎ", "わ"}, {"ン", "ん"}, {"ヲ", "を"}, {"ー", "#"}, {"漢", "#"},
      {"ｱ", "#"},     {"ぁ", "あ"}, {"ョ", "や"}, {"٣", "٣"},   {"!", "#"},  {"Zed", "Z"},
  };
  for (const auto& [text, key] : keys) EXPECT_EQ(OVUtility::indexKey(text), key) << text;
  const std::pair<const char*, int> types[] = {
      {"か", 0}, {"が", 3}, {"z", 1}, {"7", 2}, {"#", 3}, {"", 3}, {"ん", 0},
  };
  for (const auto& [text, type] : types) EXPECT_EQ(OVUtility::charType(text), type) << text;
}

TEST(OVUtilityTest, HtmlCharacterEntities) {
  EXPECT_EQ(OVUtility::stringByAppendingHTMLCharacterEntity("<a href=\"x\">&\u00A9</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&copy;&lt;/a&gt;");
  EXPECT_EQ(OVUtility::stringByReplacingHTMLCharacterEntity("&amp;lt;"), "<");
  EXPECT_EQ(OVUtility::stringByReplacingHTMLCharacterEntity("&amp;copy;"), "\u00A9");
  EXPECT_EQ(OVUtility::stringByReplacingHTMLCharacterEntity("R&amp;B &quot;x&quot;"), "R&B \"x\"");
}

TEST(OVUtilityTest, ScriptAndWidthTransforms) {
  EXPECT_EQ(OVUtility::stringKatakanaToHiragana("カタカナ"), "かたかな");
  EXPECT_EQ(OVUtility::stringHiraganaToKatakana("ひらがな"), "ヒラガナ");
  EXPECT_EQ(OVUtility::stringToHalfwidth("ＡＢＣ１２３"), "ABC123");
  EXPECT_EQ(OVUtility::stringToFullwidth("ABC"), "ＡＢＣ");
  EXPECT_EQ(OVUtility::stringHiraganaToLatin("かな"), "kana");
  EXPECT_EQ(OVUtility::stringLatinToHiragana("kana"), "かな");
  EXPECT_EQ(OVUtility::stringKatakanaToLatin("カナ"), "kana");
  EXPECT_EQ(OVUtility::stringLatinToKatakana("kana"), "カナ");
  EXPECT_EQ(OVUtility::stringTransformWithTransform("text", "No-Such-Transform", false), "text");
}
