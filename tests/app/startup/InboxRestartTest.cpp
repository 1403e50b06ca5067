// A player killed between moving files into Documents and the library reading them: the next
// start reads them (they are in the library folder, but the launch does not rescan a library
// that has songs), and once read they are not read again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/startup/InboxImport.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::writeFile;

class FakeLibrary final : public InboxImportView, public InboxLibrary {
 public:
  explicit FakeLibrary(fs::path documents) : documents_(std::move(documents)) {}
  std::vector<std::set<std::string>> reloads;
  bool loading = false;

  void showProgressDialog() override {}
  void dismissProgressDialog(bool) override {}
  void showUpdatedDialog() override {}
  void dismissUpdatedDialog() override {}
  void showRefused(const std::vector<InboxRefusal>&) override {}
  fs::path documents() override { return documents_; }
  bool isLoading() override { return loading; }
  void reloadWithPaths(const std::vector<std::string>& paths) override {
    reloads.emplace_back(paths.begin(), paths.end());
    loading = true;
  }
  bool readsAsSong(const fs::path&) override { return true; }
  bool startMayBeSong(const fs::path&, std::string_view) override { return true; }

 private:
  fs::path documents_;
};

// One run of the player's import, up to the library being asked to read what moved.
struct PlayerRun {
  explicit PlayerRun(const fs::path& documents) : library(documents), import(library, library) {
    import.setReportHandler([this](const InboxImportReport&) { moved = true; });
  }
  bool waitForMove() {
    const bool done = platform::RunLoop::main().runUntil([&] { return moved; }, std::chrono::seconds(20));
    moved = false;
    return done;
  }
  FakeLibrary library;
  InboxImport import;
  bool moved = false;
};

TEST(InboxRestart, FilesMovedButNeverReadAreReadByTheNextStart) {
  const fs::path documents = testsupport::makeTempDir("Documents");
  const fs::path outside = testsupport::makeTempDir("outside");
  writeFile(outside / "song.flac", "data");
  writeFile(outside / "new\nline.flac", "data");
  writeFile(outside / "Album" / "01.flac", "data");
  const std::set<std::string> expected{(documents / "song.flac").string(), (documents / "new\nline.flac").string(),
                                       (documents / "Album" / "01.flac").string()};
  {
    auto killed = std::make_unique<PlayerRun>(documents);
    killed->import.handOver({outside / "song.flac", outside / "new\nline.flac", outside / "Album"});
    ASSERT_TRUE(killed->waitForMove());
    ASSERT_EQ(killed->library.reloads.size(), 1u);
    EXPECT_EQ(killed->library.reloads[0], expected);
    // Killed here: the library's read never ends.
  }
  ASSERT_TRUE(fs::exists(documents / "song.flac"));

  PlayerRun next(documents);
  ASSERT_TRUE(next.import.updateAirdrop());
  ASSERT_TRUE(next.waitForMove());
  ASSERT_EQ(next.library.reloads.size(), 1u);
  EXPECT_EQ(next.library.reloads[0], expected);
  next.library.loading = false;
  next.import.documentDataDidUpdate();
  EXPECT_FALSE(next.import.isBusy());

  // Read whole: the start after that has nothing to import, nor does a new file bring them back.
  PlayerRun after(documents);
  EXPECT_FALSE(after.import.updateAirdrop());
  writeFile(outside / "other.flac", "data");
  after.import.handOver({outside / "other.flac"});
  ASSERT_TRUE(after.waitForMove());
  ASSERT_EQ(after.library.reloads.size(), 1u);
  EXPECT_EQ(after.library.reloads[0], std::set<std::string>{(documents / "other.flac").string()});
  // No file of the library is left in the Inbox, nor twice in Documents.
  EXPECT_FALSE(fs::exists(documents / "song-1.flac"));
}

}  // namespace
