// A user's home for the Music-folder tests: a temporary HOME whose user-dirs file names the
// Music folder, a small tree of tagged songs and playlists in it, a library over it, and a
// fingerprint of every file of the tree (contents, size, time, inode) to show that nothing in
// the folder is written, renamed or deleted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/music/MusicFolderLibrary.h"
#include "library/music/MusicFolderWatcher.h"
#include "fakes/ManualScheduler.h"

namespace musictest {

// A FLAC file with the given Vorbis comments ("TITLE=x" ...), a stream header and no audio.
void writeTaggedFlac(const std::filesystem::path& path, const std::vector<std::string>& comments,
                     uint32_t rate = 44100);

// Every file below `root` by its path relative to the root: "size mtime-ns inode sha256".
std::map<std::string, std::string> fingerprint(const std::filesystem::path& root);

// The fake scheduler behind the watcher's scheduler interface.
class ManualWatchScheduler final : public MusicFolderWatcher::Scheduler {
 public:
  Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    return manual.callAfter(delay, std::move(task));
  }
  void cancel(Id id) override { manual.cancel(id); }
  ManualScheduler manual;
};

class MusicFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The fixture songs and playlists (ffmpeg makes the compilation and the .m4a/.m4p).
  void writeTree();
  std::filesystem::path music(const std::string& relative) const { return musicFolder / relative; }
  // Rows the sqlite3 tool prints for a statement over the index.
  std::vector<std::string> sql(const std::string& statement) const;
  // Runs the main queue until `condition` holds (at most 30 s); false if it never did.
  bool runMainQueueUntil(const std::function<bool()>& condition);
  void drainMainQueue();

  std::filesystem::path home;
  std::filesystem::path musicFolder;
  std::unique_ptr<MusicFolderLibrary> library;
  std::string savedHome;
  std::string savedConfigHome;
  bool hadConfigHome = false;
};

}  // namespace musictest
