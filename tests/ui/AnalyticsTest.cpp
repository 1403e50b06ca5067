/*
 * Checks the way events travel from the OVUtility helpers through the shared manager to a sink,
 * and separately the sink that writes a log file. The fixture puts a recording sink into the
 * process-wide manager, so a test calls a helper and then reads back the names and parameters that
 * arrived. The log file test goes round the manager: it drives its sink directly and reads the
 * resulting files from a temporary folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/LocalizedString.h"
#include "support/TestSupport.h"
#include "ui/analytics/FirebaseAnalyticsManager.h"
#include "ui/analytics/OVUtilityAnalytics.h"

namespace {

struct RecordingSink final : AnalyticsSink {
  struct Event {
    std::string name;
    AnalyticsParameters parameters;
  };
  void logEvent(const std::string& name, const AnalyticsParameters& parameters) override {
    events.push_back({name, parameters});
  }
  std::vector<Event> events;
};

struct AnalyticsFixture : ::testing::Test {
  void SetUp() override { FirebaseAnalyticsManager::sharedManager().setSink(sink); }
  // The manager and the preferred language outlive the fixture, so both are reset; a sink left in
  // place would go on receiving the events of later tests.
  void TearDown() override {
    FirebaseAnalyticsManager::sharedManager().setSink(nullptr);
    platform::setPreferredLanguage("");
  }
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Goes through std::string so that the value holds the string alternative, the one the recorded
// parameters are compared with.
AnalyticsValue text(const char* value) { return std::string(value); }

TEST_F(AnalyticsFixture, ScreenViewsCarryTheLocalisedScreenName) {
  platform::setPreferredLanguage("en");
  OVUtility::fbSendScreenName("GA_SCREEN_PLAY");
  // Switching the language between two calls shows that the name is looked up when the event is
  // sent.
  platform::setPreferredLanguage("ja");
  OVUtility::fbSendScreenName("GA_SCREEN_SEARCH");
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].name, "screen_view");
  EXPECT_EQ(sink->events[0].parameters, (AnalyticsParameters{{"screen_name", text("Play")}}));
  EXPECT_EQ(sink->events[1].parameters, (AnalyticsParameters{{"screen_name", text("検索")}}));
}

TEST_F(AnalyticsFixture, UserEventsAreNamedLikeTheirActionWithValueZero) {
  platform::setPreferredLanguage("en");
  OVUtility::fbSendEventWithFormat("FLAC");
  OVUtility::fbSendEventWithSamplingRate("24bit/96kHz");
  OVUtility::fbSendEventWithDACName(std::string("Desk DAC"));
  // A missing name and an empty one both have to arrive as "No DAC".
  OVUtility::fbSendEventWithDACName(std::nullopt);
  OVUtility::fbSendEventWithDACName(std::string());
  OVUtility::fbSendSelectedDLNADACEvent();

  struct Expected {
    const char* action;
    const char* label;
  };
  const Expected expected[] = {
      {"Format", "FLAC"}, {"Sampling Rate", "24bit/96kHz"}, {"DAC", "Desk DAC"},
      {"DAC", "No DAC"},  {"DAC", "No DAC"},                {"Network DAC", ""},
  };
  // Stops the test on a wrong count, because the loop below indexes the recorded events by the
  // expected ones.
  ASSERT_EQ(sink->events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(sink->events[i].name, expected[i].action) << i;
    EXPECT_EQ(sink->events[i].parameters,
              (AnalyticsParameters{{"category", text("User")},
                                   {"action", text(expected[i].action)},
                                   {"label", text(expected[i].label)},
                                   {"value", AnalyticsValue(int64_t{0})}}))
        << i;
  }

  // The helpers above all send 0, so a value of 7 shows that the number itself is passed on.
  FirebaseAnalyticsManager::sharedManager().sendEventWtihCategory("e", "c", "a", "l", int64_t{7});
  EXPECT_EQ(std::get<int64_t>(sink->events.back().parameters.at("value")), 7);
}

std::string readAll(const std::filesystem::path& path) { return testsupport::readFile(path); }

TEST(AnalyticsLogFileSink, WritesOneEscapedLinePerEventAndStaysBounded) {
  const auto dir = std::filesystem::temp_directory_path() / ("analytics-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "analytics.log";
  // A run that stopped at an ASSERT leaves its folder behind, and process ids come round again, so
  // old files are removed before writing.
  std::filesystem::remove(path);
  std::filesystem::remove(dir / "analytics.log.1");

  AnalyticsLogFileSink sink(path, 200);
  sink.logEvent("screen_view", {{"screen_name", std::string("Tab\there\nnext \\ end")}});
  const std::string first = readAll(path);
  ASSERT_FALSE(first.empty());
  // The first line break is also the last character, so the one inside the value was escaped.
  EXPECT_EQ(first.find('\n'), first.size() - 1);
  EXPECT_TRUE(first.ends_with("\tscreen_view\tscreen_name=Tab\\there\\nnext \\\\ end\n")) << first;

  sink.logEvent("Format", {{"label", std::string("FLAC")}, {"value", AnalyticsValue(int64_t{0})}});
  EXPECT_TRUE(readAll(path).ends_with("\tFormat\tlabel=FLAC\tvalue=0\n"));
  // Past the bound the file moves aside and a new one starts with the next line.
  for (int i = 0; i < 6; ++i) sink.logEvent("DAC", {{"label", std::string("Desk DAC")}});
  EXPECT_TRUE(std::filesystem::exists(dir / "analytics.log.1"));
  // The slack of 60 bytes lets a file end a little past 200, as when the line that crosses the
  // bound is still written to it.
  EXPECT_LT(std::filesystem::file_size(path), 200u + 60u);
  EXPECT_LT(std::filesystem::file_size(dir / "analytics.log.1"), 200u + 60u);
  std::filesystem::remove_all(dir);
}

}  // namespace
