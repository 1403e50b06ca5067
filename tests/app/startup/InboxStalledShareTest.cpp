// Files handed over from a share that stopped answering (a FUSE file system whose daemon is
// stopped): each is given up as unreadable once it stood still for the stall limit, and every
// other file, before or after it, comes in; a quit that cuts the hand-over off leaves the rest
// noted, and the next start takes them, or tells why not. The stall limit here is generous: a
// local file never stands still that long, and the share never answers while it is stopped.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/InboxImport.h"
#include "app/startup/InboxMover.h"
#include "platform/RunLoop.h"
#include "storage/RemovableImage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kStallLimit = 5s;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A share whose daemon is stopped from stop() until resume() or its end.
class StalledShare {
 public:
  StalledShare()
      : image_(RemovableImage::Kind::Fat32, testsupport::makeTempDir("share-image") / "share.img",
               testsupport::makeTempDir("share"), 16u << 20) {}
  ~StalledShare() { resume(); }
  std::string mount() { return image_.mount(); }
  const fs::path& at() const { return image_.mountPoint(); }
  void stop() {
    ASSERT_EQ(::kill(image_.daemon(), SIGSTOP), 0);
    stopped_ = true;
  }
  void resume() {
    if (stopped_) ::kill(image_.daemon(), SIGCONT);
    stopped_ = false;
  }

 private:
  RemovableImage image_;
  bool stopped_ = false;
};

#define SKIP_WITHOUT_A_SHARE()                                                                                  \
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) \
  GTEST_SKIP() << why

// Home, Documents (the note lies beside it) and a folder of local files.
struct Home {
  explicit Home(const std::string& name = "case")
      : home(testsupport::makeTempDir(name + "-home")),
        documents(home / "Documents"),
        inbox(documents / InboxMover::kInboxFolderName),
        local(testsupport::makeTempDir(name + "-local")) {
    fs::create_directories(documents);
  }
  fs::path note() const { return home / InboxImport::kHandedOverFileName; }
  // What the note still holds, its additions less its removals.
  std::vector<std::string> noted() const {
    std::vector<std::string> names;
    std::ifstream in(note(), std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');) {
      if (entry.starts_with('+')) names.push_back(entry.substr(1));
      const auto at = std::find(names.begin(), names.end(), entry.substr(1));
      if (entry.starts_with('-') && at != names.end()) names.erase(at);
    }
    return names;
  }
  fs::path home, documents, inbox, local;
};

TEST(InboxStalledShare, AFileThatStandsStillIsUnreadableAndEveryOtherFileComesIn) {
  SKIP_WITHOUT_A_SHARE();
  StalledShare share;
  ASSERT_EQ(share.mount(), "");
  Home home;
  writeFile(home.local / "before.flac", "before");
  writeFile(home.local / "after.flac", "after");
  writeFile(share.at() / "stalled.flac", "stalled");
  writeFile(share.at() / "Album" / "01.flac", "one");
  share.stop();

  const size_t leftBefore = InboxMover::callsLeftBehind();
  std::atomic<bool> stop{false};
  auto handing = std::async(std::launch::async, [&] {
    return InboxMover::handOver({home.local / "before.flac", share.at() / "stalled.flac", share.at() / "Album",
                                 home.local / "after.flac"},
                                home.inbox, home.documents, &stop, {}, {}, kStallLimit);
  });
  // A bound, not a pace: a hand-over that waits for the share never ends while it is stopped.
  const bool ended = handing.wait_for(120s) == std::future_status::ready;
  stop = true;
  const InboxHandOverResult handed = handing.get();
  EXPECT_TRUE(ended) << "the hand-over waited for the share";
  EXPECT_EQ(namesIn(home.inbox), (std::set<std::string>{"after.flac", "before.flac"}));
  ASSERT_EQ(handed.refused.size(), 2u);
  for (const InboxRefusal& refusal : handed.refused) {
    EXPECT_EQ(refusal.reason, InboxRefusal::Reason::Unreadable) << refusal.text();
    EXPECT_EQ(refusal.detail, std::strerror(ETIMEDOUT));
  }
  EXPECT_EQ(handed.refused[0].path, (share.at() / "stalled.flac").string());
  EXPECT_EQ(handed.refused[1].path, (share.at() / "Album").string());
  EXPECT_GT(InboxMover::callsLeftBehind(), leftBefore);
  // Once the share answers again, no call is left waiting on it.
  share.resume();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (InboxMover::callsLeftBehind() > leftBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(InboxMover::callsLeftBehind(), leftBefore);
}

// A file manager's selection on a share that stopped answering, given file by file: once one of
// them stood still for the stall limit, the others there are refused at once with it, never each
// waited for (one call is left behind, not one per file); a file on the local disk after them
// still comes in.
TEST(InboxStalledShare, FilesGivenOneByOneFromAShareThatStoppedWaitOnce) {
  SKIP_WITHOUT_A_SHARE();
  StalledShare share;
  ASSERT_EQ(share.mount(), "");
  Home home;
  std::vector<fs::path> given;
  for (const char* name : {"t1.flac", "t2.flac", "t3.flac", "t4.flac"}) {
    writeFile(share.at() / "album" / name, name);
    given.push_back(share.at() / "album" / name);
  }
  writeFile(home.local / "local.flac", "local");
  given.push_back(home.local / "local.flac");
  share.stop();

  const size_t leftBefore = InboxMover::callsLeftBehind();
  std::atomic<bool> stop{false};
  auto handing = std::async(std::launch::async, [&] {
    return InboxMover::handOver(given, home.inbox, home.documents, &stop, {}, {}, kStallLimit);
  });
  const bool ended = handing.wait_for(120s) == std::future_status::ready;
  stop = true;
  const InboxHandOverResult handed = handing.get();
  EXPECT_TRUE(ended) << "the hand-over waited for the share";
  EXPECT_EQ(InboxMover::callsLeftBehind() - leftBefore, 1u) << "each file on the share was waited for";
  EXPECT_EQ(namesIn(home.inbox), std::set<std::string>{"local.flac"});
  ASSERT_EQ(handed.refused.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(handed.refused[i].path, given[i].string());
    EXPECT_EQ(handed.refused[i].reason, InboxRefusal::Reason::Unreadable);
    EXPECT_EQ(handed.refused[i].detail, std::strerror(ETIMEDOUT));
  }
  share.resume();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (InboxMover::callsLeftBehind() > leftBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
}

// The import as the player drives it: the library reads at once, and the refused files are told.
class World final : public InboxImportView, public InboxLibrary {
 public:
  explicit World(fs::path documents) : documents_(std::move(documents)) {}
  void showProgressDialog() override {}
  void dismissProgressDialog(bool) override {}
  void showUpdatedDialog() override {}
  void dismissUpdatedDialog() override {}
  void showRefused(const std::vector<InboxRefusal>& list) override { refused.insert(refused.end(), list.begin(), list.end()); }
  fs::path documents() override { return documents_; }
  bool isLoading() override { return false; }
  void reloadWithPaths(const std::vector<std::string>&) override { ++reads; }
  bool readsAsSong(const fs::path&) override { return true; }
  bool startMayBeSong(const fs::path&, std::string_view) override { return true; }

  std::vector<InboxRefusal> refused;
  int reads = 0;

 private:
  fs::path documents_;
};

// One start's import of whatever waits, run until it has ended.
void startAndImport(World& world, std::chrono::milliseconds stallLimit, std::vector<fs::path> given = {}) {
  InboxImport import(world, world);
  import.setStallLimit(stallLimit);
  bool moved = false;
  import.setReportHandler([&](const InboxImportReport&) { moved = true; });
  if (given.empty()) {
    import.updateAirdrop();
  } else {
    import.handOver(std::move(given));
  }
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return moved; }, 120s));
  import.documentDataDidUpdate();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !import.isTelling(); }, 120s));
}

// A quit while a file on the stopped share is being read: neither it nor the local file behind it
// is dropped. The next start takes both once the share answers; a start while it still does not
// takes the local one and tells the other as unreadable, once, and the note goes.
TEST(InboxStalledShare, FilesAQuitCutOffAreTakenOrToldByTheNextStart) {
  SKIP_WITHOUT_A_SHARE();
  StalledShare share;
  ASSERT_EQ(share.mount(), "");
  for (const bool answersAgain : {true, false}) {
    SCOPED_TRACE(answersAgain ? "the share answers again" : "the share still does not answer");
    Home home(answersAgain ? "again" : "still");
    const fs::path stalled = share.at() / (answersAgain ? "back.flac" : "gone.flac");
    writeFile(stalled, "on the share");
    writeFile(home.local / "local.flac", "local");
    share.stop();
    {
      World world(home.documents);
      InboxImport import(world, world);
      import.setStallLimit(1h);
      import.handOver({stalled, home.local / "local.flac"});
      // The quit, whatever the copy has reached.
    }
    EXPECT_EQ(home.noted(), (std::vector<std::string>{stalled.string(), (home.local / "local.flac").string()}));
    EXPECT_FALSE(fs::exists(home.documents / "local.flac"));

    if (answersAgain) share.resume();
    World next(home.documents);
    startAndImport(next, kStallLimit);
    EXPECT_TRUE(fs::exists(home.documents / "local.flac"));
    if (answersAgain) {
      EXPECT_TRUE(next.refused.empty());
      EXPECT_TRUE(fs::exists(home.documents / "back.flac"));
    } else {
      ASSERT_EQ(next.refused.size(), 1u);
      EXPECT_EQ(next.refused[0].path, stalled.string());
      EXPECT_EQ(next.refused[0].detail, std::strerror(ETIMEDOUT));
    }
    EXPECT_FALSE(fs::exists(home.note()));
    // Nothing is handed over twice: a start after it has nothing to do.
    World third(home.documents);
    InboxImport idle(third, third);
    EXPECT_FALSE(idle.updateAirdrop());
    share.resume();
  }
}

// The user calls off an import that waits on a stopped share (with a stall limit of an hour): it
// ends, the files it had not taken are told as called off and leave the note, and a later start
// has nothing left to do.
TEST(InboxStalledShare, AnImportCalledOffEndsAndTellsWhatItDidNotReach) {
  SKIP_WITHOUT_A_SHARE();
  StalledShare share;
  ASSERT_EQ(share.mount(), "");
  Home home;
  writeFile(share.at() / "far.flac", "far");
  writeFile(home.local / "after.flac", "after");
  share.stop();
  World world(home.documents);
  {
    InboxImport import(world, world);
    import.setStallLimit(1h);
    bool moved = false;
    import.setReportHandler([&](const InboxImportReport&) { moved = true; });
    EXPECT_FALSE(import.cancel());
    import.handOver({share.at() / "far.flac", home.local / "after.flac"});
    EXPECT_TRUE(import.cancel());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return moved; }, 120s));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return world.refused.size() == 2; }, 120s));
  }
  for (const InboxRefusal& refusal : world.refused) EXPECT_EQ(refusal.reason, InboxRefusal::Reason::CalledOff) << refusal.path;
  EXPECT_EQ(world.refused[0].path, (share.at() / "far.flac").string());
  EXPECT_FALSE(fs::exists(home.note()));
  World next(home.documents);
  InboxImport later(next, next);
  EXPECT_FALSE(later.updateAirdrop());
  share.resume();
}

// The note as a killed start left it: a file it still holds, one that came to an end, and the
// beginning of an entry the kill cut short. Only the first is handed over again, and a start
// that gives it again as well brings it in once.
TEST(InboxStalledShare, WhatTheNoteStillHoldsComesInOnce) {
  Home home;
  writeFile(home.local / "song.flac", "song");
  writeFile(home.local / "done.flac", "done");
  std::ofstream(home.note(), std::ios::binary)
      << '+' << (home.local / "done.flac").string() << '\0' << '+' << (home.local / "song.flac").string() << '\0'
      << '-' << (home.local / "done.flac").string() << '\0' << '+' << (home.local / "done.flac").string();
  World world(home.documents);
  startAndImport(world, kStallLimit, {home.local / "song.flac"});
  EXPECT_TRUE(world.refused.empty());
  EXPECT_EQ(namesIn(home.documents), (std::set<std::string>{"Inbox", "song.flac"}));
  EXPECT_FALSE(fs::exists(home.note()));
}

}  // namespace

namespace {

// A path the note handed over again is kept from coming in twice only while the note's own import
// of it runs: once that import has taken it, or told it as not taken, a later start that gives it
// again brings it in again (a share mounted since, the same song wanted twice), with the files
// given beside it.
TEST(InboxStalledShare, APathTheNoteHandedOverComesInAgainWhenALaterStartGivesIt) {
  struct Case {
    const char* name;
    bool thereAtStart;  // else it appears after the start (a share mounted late)
    std::set<std::string> documents;
  };
  const Case cases[] = {
      {"refused-then-there", false, {"Inbox", "a.flac", "c.flac"}},
      {"taken-then-again", true, {"Inbox", "a.flac", "a-1.flac", "c.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home(c.name);
    const fs::path song = home.local / "a.flac";
    if (c.thereAtStart) writeFile(song, "song");
    std::ofstream(home.note(), std::ios::binary) << '+' << song.string() << '\0';
    World world(home.documents);
    InboxImport import(world, world);
    import.setStallLimit(kStallLimit);
    int moves = 0;
    import.setReportHandler([&](const InboxImportReport&) { ++moves; });
    const size_t refusals = c.thereAtStart ? 0 : 1;
    // Until the import has ended and its refusals are told.
    const auto importEnds = [&](int move) {
      ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return moves == move; }, 120s));
      import.documentDataDidUpdate();
      ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return world.refused.size() == refusals; }, 120s));
    };
    // The start's first import: the note's.
    ASSERT_TRUE(import.updateAirdrop());
    importEnds(1);
    if (!c.thereAtStart) writeFile(song, "song");
    writeFile(home.local / "c.flac", "another");
    import.handOver({song, home.local / "c.flac"});
    importEnds(2);
    EXPECT_EQ(namesIn(home.documents), c.documents);
    EXPECT_EQ(world.refused.size(), refusals);
    EXPECT_FALSE(fs::exists(home.note()));
  }
}

}  // namespace
