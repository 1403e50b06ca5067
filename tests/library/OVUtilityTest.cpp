/*
 * Pins down the helper functions for text, numbers, URLs and lists, mostly with tables of inputs
 * and exact results chosen around the limits. Most helpers depend on their arguments alone, so
 * their cases can be reordered or extended freely. The exceptions are the preferred language, the
 * main thread's run loop and the log's switch and path, which are shared by the whole process.
 * Tests that touch the language or the log therefore change them in a fixed order and do not leave
 * them forced or switched on.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "library/util/OVUtility.h"
#include "library/util/OVUtilityArray.h"
#include "library/util/OVUtilityString.h"
#include "library/util/OutputLog.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

// Neither number is enough alone. With 16 bits the rate must exceed 48000, and with more bits
// 44100 will do, as 44100/17 shows. Below 16 bits a high rate does not help (48001/15, 96000/0),
// except for one-bit audio, which counts from 2822400 and not at 2822399.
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

// The value is cut to one decimal, not rounded: 22579200 gives 22.5MHz, where rounding would give
// 22.6. A zero decimal is dropped, MHz starts at 1000000, and rates below 1000 give the
// placeholder.
TEST(OVUtilityTest, SamplingRateText) {
  const std::pair<uint32_t, const char*> cases[] = {
      {44100, "44.1kHz"},  {48000, "48kHz"},     {352800, "352.8kHz"}, {2822400, "2.8MHz"},
      {11289600, "11.2MHz"}, {22579200, "22.5MHz"}, {999, "--Hz"},    {0, "--Hz"},
      {1000, "1kHz"},      {1411200, "1.4MHz"},  {1000000, "1MHz"},   {8000, "8kHz"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(OVUtility::stringFromSamplingRate(rate), text);
}

// Fractions of a second are cut, so 59.99 stays at 0:59. Minutes run on past an hour (3600 is
// 60:00), and negative times show as zero.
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
  // The preference outlives the test, so it is not left at the language set last.
  platform::setPreferredLanguage("");
}

// The sign goes only if the text is a zero with exactly the given number of decimals. "-0.0" loses
// it for 1 decimal but keeps it for 0, and "+0.10" keeps it because it is not zero.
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

// Rounds towards minus infinity, not towards zero: -1.25 becomes -1.3 and -0.05 becomes -0.1,
// while 0.05 becomes 0. Leading and trailing zeros are dropped, and text that is no number gives
// "NaN".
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

// Small and voiced kana of either script file under the head of their row: ぱ under は, ョ under や.
// Letters become upper case and digits stand for themselves. Half-width kana, kanji and signs are
// not folded and go to "#".
TEST(OVUtilityTest, IndexKeyAndCharType) {
  const std::pair<const char*, const char*> keys[] = {
      {"ヴィ", "あ"}, {"ぱ", "は"}, {"っ", "た"}, {"ゐ", "#"},  {"b", "B"},  {"9", "9"},
      {"", "#"},      {"ゎ", "わ"}, {"ン", "ん"}, {"ヲ", "を"}, {"ー", "#"}, {"漢", "#"},
      {"ｱ", "#"},     {"ぁ", "あ"}, {"ョ", "や"}, {"٣", "٣"},   {"!", "#"},  {"Zed", "Z"},
      // A digit outside the BMP: its first UTF-16 unit is a surrogate, no digit.
      {"\U0001D7D7x", "#"},
  };
  for (const auto& [text, key] : keys) EXPECT_EQ(OVUtility::indexKey(text), key) << text;
  // The types are 0 for kana, 1 for letters, 2 for digits and 3 for the rest. が is 3 although か is
  // 0: a voiced kana is not folded here as it is by indexKey.
  const std::pair<const char*, int> types[] = {
      {"か", 0}, {"が", 3}, {"z", 1}, {"7", 2}, {"#", 3}, {"", 3}, {"ん", 0},
      {"\U0001D7D7", 3},
  };
  for (const auto& [text, type] : types) EXPECT_EQ(OVUtility::charType(text), type) << text;
}

TEST(OVUtilityTest, HtmlCharacterEntities) {
  EXPECT_EQ(OVUtility::stringByAppendingHTMLCharacterEntity("<a href=\"x\">&\u00A9</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&copy;&lt;/a&gt;");
  // Decoding carries on into what it has just produced: "&amp;lt;" becomes "&lt;" and then "<".
  // Text that was escaped twice therefore comes back fully decoded after one call.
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
  // An unknown transform hands the text back unchanged instead of failing or emptying it.
  EXPECT_EQ(OVUtility::stringTransformWithTransform("text", "No-Such-Transform", false), "text");
}

// Only letters, digits and - _ . ~ pass through a URL parameter; other characters are encoded byte
// by byte in UTF-8, so é takes two codes. The percent sign is encoded too, so encoding a text
// twice changes it again.
TEST(OVUtilityTest, EscapesForUrlsFileNamesAndSql) {
  const std::pair<const char*, const char*> parameters[] = {
      {"a b", "a%20b"},
      {"R&B=1;x", "R%26B%3D1%3Bx"},
      {":/=,!$&'()*+;[]@#?", "%3A%2F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23%3F"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"é", "%C3%A9"},
      {"100%", "100%25"},
  };
  for (const auto& [text, encoded] : parameters)
    EXPECT_EQ(OVUtility::encodedURLParameterString(text), encoded) << text;

  EXPECT_EQ(OVUtility::escapeFilePathString("a/b:c"), "a b c");
  // Each forbidden character becomes its own space and runs are not merged: the seven between z
  // and é leave seven spaces.
  EXPECT_EQ(OVUtility::escapeFilePathString("x\\y,z;*?\"<>|é"), "x y z       é");
  // Quotes inside the value are doubled, but none are put around it; that is left to the caller.
  EXPECT_EQ(OVUtility::escapeSQLValueString("it's 'x'"), "it''s ''x''");
}

// The scheme decides, not the host: any http or https address counts, while file URLs and an empty
// URL do not.
TEST(OVUtilityTest, MediaServerUrls) {
  EXPECT_TRUE(OVUtility::isNASURL(platform::Url::parse("http://192.0.2.1:8200/MediaItems/1.flac")));
  EXPECT_TRUE(OVUtility::isNASURL(platform::Url::parse("https://example.com/a")));
  EXPECT_FALSE(OVUtility::isNASURL(platform::Url::fileUrl("/music/a.flac")));
  EXPECT_FALSE(OVUtility::isNASURL(platform::Url()));
}

TEST(OVUtilityTest, SyncMainExecuteRunsOnTheMainThreadBeforeReturning) {
  // Called on the main thread, the handler must run on the spot, as nothing else is running the
  // loop that could serve it.
  bool ranHere = false;
  OVUtility::syncMainExecuteHandler([&] { ranHere = platform::MainQueue::isMainThread(); });
  EXPECT_TRUE(ranHere);

  std::atomic<bool> ranOnMain = false, returned = false;
  std::thread worker([&] {
    // Blocks the worker until the main thread has run the handler. Copying ranOnMain afterwards
    // means returned can become true only if the handler ran first and on the main thread.
    OVUtility::syncMainExecuteHandler([&] { ranOnMain = platform::MainQueue::isMainThread(); });
    // The handler has run by the time the call returns.
    returned = ranOnMain.load();
  });
  // The main thread has to run its loop here, before the join. Joining first would leave each
  // thread waiting for the other. The time limit keeps a handler that never runs from holding this
  // loop forever.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return returned.load(); },
                                                 std::chrono::seconds(10)));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(OVUtilityTest, EnumNamesAndMovingAnElement) {
  const char* const names[] = {"Zero", "One", "Two"};
  EXPECT_EQ(OVUtility::stringFromEnum(names, 1), "One");
  EXPECT_EQ(OVUtility::stringFromEnum(names, 3), std::nullopt);
  EXPECT_EQ(OVUtility::stringFromEnum(names, -1), std::nullopt);
  // The last argument is the answer for text that is absent or matches no name, and case counts,
  // so "two" gives 7. Left out, it is 0, which cannot be told from the first name.
  EXPECT_EQ(OVUtility::enumFromString(names, "Two", 7), 2);
  EXPECT_EQ(OVUtility::enumFromString(names, "two", 7), 7);
  EXPECT_EQ(OVUtility::enumFromString(names, std::nullopt, 7), 7);
  EXPECT_EQ(OVUtility::enumFromString(names, "Nope"), 0);

  // The target is the element's index in the finished list: moving 1 to 2 gives 0, 2, 1, 3. Index
  // 4 is past the end of the four elements, and either argument being out of range leaves the list
  // untouched.
  struct Case {
    size_t from, to;
    std::vector<int> expected;
  };
  const Case moves[] = {
      {0, 3, {1, 2, 3, 0}}, {3, 0, {3, 0, 1, 2}}, {1, 2, {0, 2, 1, 3}},
      {4, 0, {0, 1, 2, 3}}, {0, 4, {0, 1, 2, 3}}, {2, 2, {0, 1, 2, 3}},
  };
  for (const Case& c : moves) {
    std::vector<int> list = {0, 1, 2, 3};
    OVUtility::moveAtIndex(list, c.from, c.to);
    EXPECT_EQ(list, c.expected) << c.from << "→" << c.to;
  }
}

TEST(OVUtilityTest, OutputLogAppendsOnlyWhenEnabledWithAPath) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("outputlog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "DebugLog.txt";
  // The log only appends, so a file left by an earlier run with the same id would add to the text
  // compared below.
  std::filesystem::remove(file);

  // Each refusal has one cause: first switched off with a good path, then switched on without a
  // path, then a path in a folder that does not exist and is not created.
  OutputLog::setEnabled(false);
  OutputLog::setFilePath(file.string());
  EXPECT_FALSE(OutputLog::appendWrite("off\n"));
  OutputLog::setEnabled(true);
  OutputLog::setFilePath("");
  EXPECT_FALSE(OutputLog::appendWrite("no path\n"));
  OutputLog::setFilePath((dir / "missing" / "log.txt").string());
  EXPECT_FALSE(OutputLog::appendWrite("cannot open\n"));
  OutputLog::setFilePath(file.string());
  EXPECT_TRUE(OutputLog::appendWrite("[a] one\n"));
  EXPECT_TRUE(OutputLog::appendWrite("[b] zwei ü\n"));
  // The switch is shared by the process; left on, later tests could write to a path that is about
  // to be removed.
  OutputLog::setEnabled(false);

  const std::string written = testsupport::readFile(file);
  // Exactly the two accepted lines, in order: the refused ones were not kept for later, and the
  // second write did not replace the first.
  EXPECT_EQ(written, "[a] one\n[b] zwei ü\n");
  std::filesystem::remove_all(dir);
}
