// storage-cli end to end: a folder of 200 FLAC files to a FAT32 volume and back, every file
// equal byte for byte, and the tool's JSON on success and failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "RemovableImage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(StorageCli, CopiesTwoHundredFlacFilesToFat32AndBack) {
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty())
    GTEST_SKIP() << why;
  if (!testsupport::haveProgram("flac") || !testsupport::haveProgram("cmp")) GTEST_SKIP() << "flac or cmp is not installed";
  const fs::path root = testsupport::makeTempDir("removable");
  const fs::path work = testsupport::makeTempDir("work");
  RemovableImage fat(RemovableImage::Kind::Fat32, work / "card.img", root / "CARD", 256u << 20);
  if (const std::string why = fat.mount(); !why.empty()) GTEST_SKIP() << "cannot mount a test volume here: " << why;

  // 200 short songs, each different, in two folders.
  const fs::path music = work / "Music";
  fs::create_directories(music / "Disc 1");
  fs::create_directories(music / "Disc 2");
  for (int i = 0; i < 200; ++i) {
    const fs::path wav = music / (i < 100 ? "Disc 1" : "Disc 2") / ("Track " + std::to_string(i) + ".wav");
    testsupport::writeWav(wav, 4410 + uint32_t(i) * 7, 44100,
                          [i](uint32_t n) { return int16_t(((n * (i + 3)) % 2000) - 1000); });
  }
  const auto encoded = testsupport::runTool("cd " + quoted(music) + " && flac -s --delete-input-file */*.wav");
  ASSERT_EQ(encoded.status, 0) << encoded.err;

  const std::string cli = std::string("ORVALO_REMOVABLE_ROOT=") + quoted(root) + " " + STORAGE_CLI;
  const auto there = testsupport::runTool(cli + " cp " + quoted(music) + " storage:///Music");
  ASSERT_EQ(there.status, 0) << there.out << there.err;
  EXPECT_TRUE(nlohmann::json::parse(there.out).at("ok").get<bool>());
  const auto listing = testsupport::runTool(cli + " ls 'storage:///Music/Disc 2'");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(nlohmann::json::parse(listing.out).at("entries").size(), 100u);
  const auto back = testsupport::runTool(cli + " cp storage:///Music " + quoted(work / "Back"));
  ASSERT_EQ(back.status, 0) << back.out << back.err;

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(music)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path relative = fs::relative(entry.path(), music);
    for (const fs::path& copy : {fat.mountPoint() / "Music" / relative, work / "Back" / relative}) {
      const auto same = testsupport::runTool("cmp " + quoted(entry.path()) + " " + quoted(copy));
      EXPECT_EQ(same.status, 0) << relative << ": " << same.out;
    }
  }
  EXPECT_EQ(files, 200);

  // A failure is JSON too, with the storage's code.
  const auto refused = testsupport::runTool(cli + " cp " + quoted(music / "Disc 1/Track 0.flac") + " 'storage:///Music/a:b.flac'");
  EXPECT_EQ(refused.status, 1);
  const auto error = nlohmann::json::parse(refused.out);
  EXPECT_FALSE(error.at("ok").get<bool>());
  EXPECT_EQ(error.at("error").at("code").get<long>(), 7);
  const auto usage = testsupport::runTool(cli + " cp onlyone");
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
