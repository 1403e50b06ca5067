#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/HttpWorker.h"
#include "stores/download/StoreDownloads.h"
#include "stores/net/DownloadHttpManager.h"
#include "support/TestSupport.h"

namespace {

TEST(StoreDownloads, AFinishedTransferIsStoredOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::optional<platform::Error> error;
    bool delivered;
    std::string fileName;
    bool stored;
    std::optional<std::string> messageKey;
  };
  const platform::Error cancelled{platform::kHttpErrorDomain, platform::kHttpErrorCancelled, "", {}};
  const platform::Error noSpace{kPosixErrorDomain, kPosixErrorNoSpace, "", {}};
  const platform::Error lost{platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost, "", {}};
  const Case cases[] = {
      {"delivered", std::nullopt, true, "1_1.flac", true, std::nullopt},
      {"cancelled", cancelled, false, "1_2.flac", false, std::nullopt},
      {"disk full", noSpace, false, "1_3.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED_STORAGE"},
      {"connection lost", lost, false, "1_4.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
      {"name leaving the folder", std::nullopt, true, "../escaped.flac", false, "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED"},
  };
  const auto root = testsupport::makeTempDir("downloads");
  const auto folder = root / "music";
  std::filesystem::create_directories(folder);
  StoreDownloads downloads;
  downloads.setFolder(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::filesystem::path> file;
    if (c.delivered) {
      file = root / "transfer.part";
      testsupport::writeFile(*file, "bytes");
    }
    const StoreDownloads::Outcome outcome = downloads.store(file, c.error, c.fileName);
    EXPECT_EQ(outcome.stored, c.stored);
    EXPECT_EQ(outcome.messageKey, c.messageKey);
    EXPECT_EQ(downloads.existsDownloadedFile(c.fileName), c.stored);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "escaped.flac"));
  EXPECT_TRUE(downloads.removeDownloadedFile("1_1.flac"));
  EXPECT_FALSE(downloads.removeDownloadedFile("1_1.flac"));
  EXPECT_FALSE(downloads.removeDownloadedFile("../transfer.part"));
}

TEST(StoreDownloads, OneTransferPerTrackAtATime) {
  StoreDownloads downloads;
  const std::string key = StoreDownloads::downloadKey(12, 3);
  EXPECT_EQ(key, "12_3");
  auto first = DownloadHttpManager::create(platform::HttpWorker::create());
  EXPECT_TRUE(downloads.add(key, first));
  EXPECT_FALSE(downloads.add(key, DownloadHttpManager::create(platform::HttpWorker::create())));
  EXPECT_TRUE(downloads.isRunning(key));
  ASSERT_EQ(downloads.running().size(), 1u);
  EXPECT_EQ(downloads.running()[0], first);
  downloads.remove(key);
  EXPECT_FALSE(downloads.isRunning(key));
  downloads.cancel(key);  // nothing runs: nothing happens
}

}  // namespace
