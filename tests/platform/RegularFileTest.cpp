/*
 * Exercises readRegularFile against each kind of thing a path can lead to, with the fixture giving
 * every test an empty folder of its own. One test walks a table of outcomes, sizes and reason
 * texts under a 100-byte limit; the other checks that the content and the file status come back
 * unaltered.
 */
#include "platform/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::RegularFileRead;
using platform::readRegularFile;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("orvalo-regular-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(const std::string& name, size_t bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }
  fs::path dir_;
};

// Whatever stands at the path, the read answers at once (a FIFO would hold a blocking open
// until someone writes) and never holds more than the limit.
TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinTheLimit) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir_ / "link";
  fs::create_symlink(file("target", 10), link);
  // The limit is inclusive: 100 bytes are read, 101 are refused and no part of them is handed
  // back. The device has no end to reach, so it has to be refused by its type.
  struct Case {
    const char* what;
    fs::path path;
    RegularFileRead::Outcome outcome;
    size_t size;
    const char* reason;
  } cases[] = {
      {"empty", file("empty", 0), RegularFileRead::Outcome::Read, 0, ""},
      {"at the limit", file("at", 100), RegularFileRead::Outcome::Read, 100, ""},
      {"a byte over", file("over", 101), RegularFileRead::Outcome::TooLarge, 0, "is larger than 100 bytes"},
      {"through a link", link, RegularFileRead::Outcome::Read, 10, ""},
      {"missing", dir_ / "none", RegularFileRead::Outcome::CannotOpen, 0, "cannot be opened: No such file or directory"},
      {"a folder", dir_, RegularFileRead::Outcome::NotRegular, 0, "is not a regular file"},
      {"a FIFO", fifo, RegularFileRead::Outcome::NotRegular, 0, "is not a regular file"},
      {"a device", "/dev/zero", RegularFileRead::Outcome::NotRegular, 0, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RegularFileRead read = readRegularFile(c.path, 100);
    EXPECT_EQ(read.outcome, c.outcome);
    // An empty file still converts to true: success is told by the outcome, not by the number of
    // bytes.
    EXPECT_EQ(bool(read), c.outcome == RegularFileRead::Outcome::Read);
    EXPECT_EQ(read.bytes.size(), c.size);
    EXPECT_EQ(read.reason(), c.reason);
  }
}

TEST_F(RegularFileTest, KeepsTheBytesAndTheFilesStatus) {
  const fs::path p = dir_ / "bytes";
  // The explicit length keeps the zero byte; without it the string would end after "a".
  const std::string content("a\0b\xff\n", 5);
  std::ofstream(p, std::ios::binary) << content;
  const RegularFileRead read = readRegularFile(p, 5);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The same inode shows that the status describes the file that was read.
  EXPECT_EQ(read.status.st_ino, st.st_ino);
  EXPECT_EQ(read.status.st_size, 5);
}

}  // namespace
