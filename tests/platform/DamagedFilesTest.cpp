/*
 * Sets damaged files aside in temporary folders and checks their new names, their contents and
 * what is told about them afterwards. Each successful move adds a record to a list that belongs to
 * the class, not to an object, and taking the list empties it. Both tests therefore take it once
 * at the start, so that records left by earlier code do not count.
 */
#include "platform/DamagedFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::DamagedFiles;

namespace {

std::string damagedText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::chrono::system_clock::time_point localNoon() {
  std::tm noon{};
  // Built from local time, so the expected name reads 20260304-120509 in any time zone. Months
  // count from 0, which makes 2 March, and tm_isdst = -1 lets mktime work out daylight saving.
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 2;
  noon.tm_mday = 4;
  noon.tm_hour = 12;
  noon.tm_min = 5;
  noon.tm_sec = 9;
  noon.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&noon));
}

TEST(DamagedFilesTest, SetAsideTakesADatedNameWithItsJournalAndNeverReplacesAnEarlierOne) {
  const fs::path folder = testsupport::makeTempDir("damaged");
  const fs::path file = folder / "store.db";
  DamagedFiles::take();

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is moved.
  std::ofstream(file) << "first";
  std::ofstream(folder / "store.db-journal") << "journal";
  const auto first = DamagedFiles::setAside(file, localNoon());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, folder / "store.db.damaged-20260304-120509");
  EXPECT_EQ(damagedText(*first), "first");
  EXPECT_EQ(damagedText(folder / "store.db.damaged-20260304-120509-journal"), "journal");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder / "store.db-journal"));

  std::ofstream(file) << "second";
  // The same time again asks for a name already taken, which forces the "-2" ending.
  const auto second = DamagedFiles::setAside(file, localNoon());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, folder / "store.db.damaged-20260304-120509-2");
  EXPECT_EQ(damagedText(*first), "first");
  EXPECT_EQ(damagedText(*second), "second");

  const auto told = DamagedFiles::take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].original, file);
  EXPECT_EQ(told[0].setAside, *first);
  EXPECT_EQ(told[1].setAside, *second);
  EXPECT_TRUE(DamagedFiles::take().empty());
}

TEST(DamagedFilesTest, AFileThatCannotBeMovedIsNeitherToldNorLost) {
  const fs::path folder = testsupport::makeTempDir("damaged-missing");
  DamagedFiles::take();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DamagedFiles::setAside(folder / "absent.db"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("absent.db"), std::string::npos);
  EXPECT_TRUE(DamagedFiles::take().empty());
}

}  // namespace
