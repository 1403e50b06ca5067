// Files handed over reach the library folder under free names and the library reads exactly
// them; outcomes that bring nothing in leave the library alone; a read asked for while another
// runs is waited for; symbolic links never lead the library out of Documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/startup/InboxImport.h"
#include "app/startup/InboxMover.h"
#include "library/build/DocumentDataManager.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::writeFile;
using testsupport::namesIn;

std::vector<std::pair<std::string, InboxRefusal::Reason>> refusalsOf(const InboxHandOverResult& result) {
  std::vector<std::pair<std::string, InboxRefusal::Reason>> refusals;
  for (const InboxRefusal& refusal : result.refused) refusals.emplace_back(refusal.path, refusal.reason);
  return refusals;
}

// A fresh Documents folder (with its Inbox) and a folder outside it; `name` tells the cases of
// one test apart.
struct Folders {
  explicit Folders(const std::string& name = "case")
      : documents(testsupport::makeTempDir(name + "-Documents")),
        inbox(documents / InboxMover::kInboxFolderName),
        outside(testsupport::makeTempDir(name + "-outside")) {}
  fs::path documents, inbox, outside;
};

TEST(InboxMover, ClashingNamesGetTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> taken;
    std::string handed, arrives;
  };
  const Case cases[] = {
      {{}, "a.flac", "a.flac"},
      {{"a.flac"}, "a.flac", "a-1.flac"},
      {{"a.flac", "a-1.flac"}, "a.flac", "a-2.flac"},
      {{"a.flac", "a-2.flac"}, "a.flac", "a-1.flac"},
      {{"notes"}, "notes", "notes-1"},
      {{"mix.tar.gz"}, "mix.tar.gz", "mix.tar-1.gz"},
  };
  int index = 0;
  for (const Case& c : cases) {
    Folders folders(std::to_string(index++));
    for (const auto& name : c.taken) writeFile(folders.documents / name, "old");
    writeFile(folders.inbox / c.handed, "new");
    const InboxMoveResult result = InboxMover::moveItems(folders.inbox, folders.documents);
    EXPECT_EQ(result.paths, std::vector<std::string>{(folders.documents / c.arrives).string()}) << c.handed;
    // Nothing waits; the note of the move stays until the library has read it.
    EXPECT_EQ(namesIn(folders.inbox), std::set<std::string>{InboxMover::kPendingReadsFileName});
    // What was there is untouched.
    for (const auto& name : c.taken) {
      std::ifstream in(folders.documents / name);
      std::string text;
      in >> text;
      EXPECT_EQ(text, "old") << name;
    }
  }
}

TEST(InboxMover, FolderMovesWholeAndRegistersWhatIsBelowIt) {
  Folders folders;
  writeFile(folders.inbox / "Album" / "01.flac", "data");
  writeFile(folders.inbox / "Album" / "CD2" / "02.flac", "data");
  writeFile(folders.outside / "secret.flac", "data");
  fs::create_symlink(folders.outside / "secret.flac", folders.inbox / "Album" / "link.flac");
  fs::create_symlink(folders.outside, folders.inbox / "Album" / "linkedFolder");

  const InboxMoveResult result = InboxMover::moveItems(folders.inbox, folders.documents);
  const fs::path album = folders.documents / "Album";
  const std::set<std::string> paths(result.paths.begin(), result.paths.end());
  EXPECT_EQ(paths, (std::set<std::string>{(album / "01.flac").string(), (album / "CD2").string(),
                                          (album / "CD2" / "02.flac").string()}));
  EXPECT_EQ(result.moved, 1u);
}

TEST(InboxMover, LinksInTheInboxAreDroppedNotFollowed) {
  Folders folders;
  writeFile(folders.outside / "secret.flac", "keep");
  fs::create_directories(folders.inbox);
  fs::create_symlink(folders.outside / "secret.flac", folders.inbox / "song.flac");
  fs::create_symlink(folders.outside, folders.inbox / "folder");

  const InboxMoveResult result = InboxMover::moveItems(folders.inbox, folders.documents);
  EXPECT_TRUE(result.paths.empty());
  EXPECT_EQ(result.droppedLinks, 2u);
  EXPECT_TRUE(fs::is_empty(folders.inbox));
  EXPECT_FALSE(fs::exists(folders.documents / "song.flac"));
  EXPECT_TRUE(fs::exists(folders.outside / "secret.flac"));
}

TEST(InboxMover, HandOverTakesAudioFilesOnly) {
  Folders folders;
  writeFile(folders.outside / "song.flac", "data");
  writeFile(folders.outside / "other" / "song.flac", "data");
  writeFile(folders.outside / "notes.txt", "data");
  writeFile(folders.outside / "Album" / "01.wav", "data");
  writeFile(folders.outside / "Album" / "cover.jpg", "data");
  writeFile(folders.outside / "Empty" / "readme.txt", "data");
  writeFile(folders.documents / "mine.flac", "data");

  const InboxHandOverResult result = InboxMover::handOver(
      {folders.outside / "song.flac", folders.outside / "other" / "song.flac", folders.outside / "notes.txt",
       folders.outside / "Album", folders.outside / "Empty", folders.outside / "missing.flac",
       folders.documents / "mine.flac"},
      folders.inbox, folders.documents);

  EXPECT_EQ(namesIn(folders.inbox), (std::set<std::string>{"song.flac", "song-1.flac", "Album"}));
  EXPECT_EQ(namesIn(folders.inbox / "Album"), std::set<std::string>{"01.wav"});
  using Reason = InboxRefusal::Reason;
  EXPECT_EQ(refusalsOf(result), (std::vector<std::pair<std::string, Reason>>{
                                    {(folders.outside / "notes.txt").string(), Reason::NotAudio},
                                    {(folders.outside / "Empty").string(), Reason::NoAudioInFolder},
                                    {(folders.outside / "missing.flac").string(), Reason::Missing},
                                    {(folders.documents / "mine.flac").string(), Reason::InLibrary}}));
  // The user's files stay where they were.
  EXPECT_TRUE(fs::exists(folders.outside / "song.flac"));
}

// A copy the library would never list (a damaged file named as audio) is removed, not left in
// Documents unseen, and told with its reason; the user's own file stays.
TEST(InboxMover, DamagedCopiesAreRemovedAndToldFileByFile) {
  using Reason = InboxRefusal::Reason;
  // The library's own test of a file: a real song and an 18-byte FLAC that ends in its header.
  Folders folders;
  testsupport::writeWav(folders.outside / "good.wav", 4410);
  writeFile(folders.outside / "broken.flac", std::string("fLaC\0\0\0\x22", 8) + std::string(10, '\x10'));
  ASSERT_EQ(fs::file_size(folders.outside / "broken.flac"), 18u);
  fs::create_directories(folders.outside / "Album" / "CD2");
  testsupport::writeWav(folders.outside / "Album" / "01.wav", 4410);
  fs::copy_file(folders.outside / "broken.flac", folders.outside / "Album" / "CD2" / "02.flac");
  fs::create_directories(folders.outside / "Bad");
  fs::copy_file(folders.outside / "broken.flac", folders.outside / "Bad" / "03.flac");
  const InboxMover::SongCheck libraryCheck = [](const fs::path& file) {
    return DocumentDataManager::readsAsSong(file.string());
  };

  const InboxHandOverResult result = InboxMover::handOver(
      {folders.outside / "good.wav", folders.outside / "broken.flac", folders.outside / "Album", folders.outside / "Bad"},
      folders.inbox, folders.documents, nullptr, libraryCheck);

  EXPECT_EQ(refusalsOf(result), (std::vector<std::pair<std::string, Reason>>{
                                    {(folders.outside / "broken.flac").string(), Reason::Damaged},
                                    {(folders.outside / "Album" / "CD2" / "02.flac").string(), Reason::Damaged},
                                    {(folders.outside / "Bad" / "03.flac").string(), Reason::Damaged}}));
  // No copy of them waits, nor a folder made only for one.
  EXPECT_EQ(namesIn(folders.inbox), (std::set<std::string>{"good.wav", "Album"}));
  EXPECT_EQ(namesIn(folders.inbox / "Album"), std::set<std::string>{"01.wav"});
  for (const char* original : {"broken.flac", "Album/CD2/02.flac", "Bad/03.flac"})
    EXPECT_EQ(fs::file_size(folders.outside / original), 18u) << original;
}

// What a file's first bytes tell: a kind with a signature (FLAC, DSF, DSDIFF, WAVE, the MP4
// family) that is missing is no audio, whatever the rest; an MPEG or ADTS stream, or a start too
// short to tell, is left to the library's own read of the copy.
TEST(InboxMover, AStartWithoutItsKindsSignatureIsNoAudio) {
  const std::string zeros(64, '\0');
  struct Case {
    const char* name;
    std::string start;
    bool mayBeAudio;
  };
  const Case cases[] = {
      {"a.flac", "fLaC" + zeros, true},
      {"a.FLAC", zeros, false},
      {"a.flac", "ID3\x04" + zeros, true},  // a tag before the stream
      {"a.fla", "OggS" + zeros, false},
      {"a.dsf", "DSD " + zeros, true},
      {"a.dsf", zeros, false},
      {"a.dff", "FRM8" + zeros, true},
      {"a.dff", "RIFF" + zeros, false},
      {"a.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + zeros, true},
      {"a.wav", std::string("RF64\xff\xff\xff\xffWAVEds64", 16) + zeros, true},
      {"a.wav", std::string("RIFF\x24\0\0\0AVI LIST", 16) + zeros, false},
      {"a.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12) + zeros, true},
      {"a.mp4", zeros, false},
      {"a.mp3", zeros, true},
      {"a.aac", zeros, true},
      {"a.flac", "fL", true},  // too short to tell
      {"a.flac", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InboxMover::startMayBeAudio(c.name, c.start), c.mayBeAudio) << c.name << " " << c.start.substr(0, 12);
}

// A file whose start shows it is no audio is refused as damaged before it is copied: the library's
// read of a copy is never asked, and nothing waits in the Inbox.
TEST(InboxMover, AFileWhoseStartIsNoAudioIsRefusedBeforeItIsCopied) {
  Folders folders;
  const fs::path large = folders.outside / "large.flac";
  { std::ofstream(large, std::ios::binary); }
  fs::resize_file(large, uintmax_t(1) << 30);
  writeFile(folders.outside / "song.flac", "fLaC and the rest of a song");
  std::vector<fs::path> asked;
  const InboxHandOverResult result = InboxMover::handOver(
      {large, folders.outside / "song.flac"}, folders.inbox, folders.documents, nullptr,
      [&](const fs::path& copy) {
        asked.push_back(copy.filename());
        return true;
      },
      [](const fs::path& name, std::string_view start) { return InboxMover::startMayBeAudio(name, start); });
  using Reason = InboxRefusal::Reason;
  EXPECT_EQ(refusalsOf(result), (std::vector<std::pair<std::string, Reason>>{{large.string(), Reason::Damaged}}));
  EXPECT_EQ(asked, std::vector<fs::path>{"song.flac"});
  EXPECT_EQ(namesIn(folders.inbox), std::set<std::string>{"song.flac"});
  EXPECT_EQ(fs::file_size(large), uintmax_t(1) << 30);
}

// What a note still holds: each removal takes out the earliest addition of its path still held;
// a cut-off last entry, a relative path and an entry of no kind count for nothing.
TEST(InboxNote, WhatANoteStillHolds) {
  const auto note = [](std::initializer_list<std::string_view> entries) {
    std::string text;
    for (std::string_view entry : entries) text.append(entry).push_back('\0');
    return text;
  };
  struct Case {
    std::string text;
    std::vector<std::string> noted;
  };
  const Case cases[] = {
      {note({"+/a", "+/b", "-/a"}), {"/b"}},
      {note({"+/a", "+/b", "+/a", "-/a"}), {"/b", "/a"}},
      {note({"+/a", "-/a", "+/a"}), {"/a"}},
      {note({"-/a", "+/a"}), {"/a"}},
      {note({"+/a", "+/a", "-/a", "-/a", "-/a", "+/a"}), {"/a"}},
      {note({"+/a", "+/b", "+/c", "-/b", "+/b"}), {"/a", "/c", "/b"}},
      {note({"+/a", "+relative", "*/b", "+", "-"}) + "+/cut", {"/a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(InboxImport::notedPaths(c.text), c.noted) << testing::PrintToString(c.text);
}

// The import's dialogs and library, as the import drives them: a file that says "damaged"
// does not read as a song.
class FakeImportWorld final : public InboxImportView, public InboxLibrary {
 public:
  fs::path documentsFolder;
  bool loading = false;
  std::vector<std::vector<std::string>> reloads;
  std::vector<std::string> events;

  void showProgressDialog() override { events.push_back("progress"); }
  void dismissProgressDialog(bool) override { events.push_back("progress-gone"); }
  void showUpdatedDialog() override { events.push_back("updated"); }
  void dismissUpdatedDialog() override {}
  // The user reads the refusals and answers at once.
  std::function<void()> answer;
  void showRefused(const std::vector<InboxRefusal>& refused) override {
    std::string told = "refused";
    for (const InboxRefusal& refusal : refused) told += " " + fs::path(refusal.path).filename().string();
    events.push_back(told);
    if (answer) answer();
  }
  fs::path documents() override { return documentsFolder; }
  bool isLoading() override { return loading; }
  void reloadWithPaths(const std::vector<std::string>& paths) override {
    reloads.push_back(paths);
    loading = true;
  }
  bool startMayBeSong(const fs::path&, std::string_view) override { return true; }
  bool readsAsSong(const fs::path& file) override {
    std::ifstream in(file);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return contents != "damaged";
  }
};

class InboxImportTest : public testing::Test {
 protected:
  void SetUp() override {
    world.documentsFolder = folders.documents;
    world.answer = [this] { import.refusalsAnswered(); };
  }

  // Runs the main queue until the running move has been handed back.
  void waitForMove() {
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return moved > 0; }, std::chrono::seconds(20)));
    moved = 0;
  }
  // Runs the main queue until the refusals of the imports that ended have been told.
  void waitForTelling() {
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !import.isTelling(); }, std::chrono::seconds(20)));
  }
  void handOver(std::vector<fs::path> files) { import.handOver(std::move(files)); }

  Folders folders;
  FakeImportWorld world;
  InboxImport import{world, world};
  int moved = 0;
  bool handler = [this] {
    import.setReportHandler([this](const InboxImportReport&) { ++moved; });
    return true;
  }();
};

TEST_F(InboxImportTest, NewFileIsReadAloneThenTheDialogTurnsIntoUpdated) {
  writeFile(folders.outside / "song.flac", "data");
  handOver({folders.outside / "song.flac"});
  EXPECT_TRUE(import.isBusy());
  waitForMove();
  ASSERT_EQ(world.reloads.size(), 1u);
  EXPECT_EQ(world.reloads[0], std::vector<std::string>{(folders.documents / "song.flac").string()});
  world.loading = false;
  import.documentDataDidUpdate();
  EXPECT_EQ(world.events, (std::vector<std::string>{"progress", "progress-gone", "updated"}));
  EXPECT_FALSE(import.isBusy());
}

TEST_F(InboxImportTest, OutcomesThatBringNothingInDoNotRescan) {
  // Each: what is handed over or waiting, nothing of which reaches the library, and what the
  // window is told of it.
  writeFile(folders.outside / "notes.txt", "data");
  writeFile(folders.outside / "secret.flac", "data");
  writeFile(folders.outside / "broken.flac", "damaged");
  struct Case {
    std::function<void()> act;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {[&] { handOver({folders.outside / "notes.txt"}); }, {"progress", "progress-gone", "refused notes.txt"}},
      {[&] { handOver({folders.outside / "nowhere.flac"}); }, {"progress", "progress-gone", "refused nowhere.flac"}},
      {[&] { handOver({folders.outside / "broken.flac", folders.outside / "notes.txt"}); },
       {"progress", "progress-gone", "refused broken.flac notes.txt"}},
      {[&] {
         fs::create_directories(folders.inbox);
         fs::create_symlink(folders.outside / "secret.flac", folders.inbox / "secret.flac");
         EXPECT_TRUE(import.updateAirdrop());
       },
       {"progress", "progress-gone"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    world.events.clear();
    cases[i].act();
    waitForMove();
    waitForTelling();
    EXPECT_TRUE(world.reloads.empty());
    EXPECT_EQ(world.events, cases[i].events);
    EXPECT_FALSE(import.isBusy());
  }
  EXPECT_TRUE(namesIn(folders.documents).count("broken.flac") == 0 && fs::is_empty(folders.inbox));
}

TEST_F(InboxImportTest, FilesNotTakenAreToldOnceWhatWasTakenHasBeenRead) {
  writeFile(folders.outside / "good.flac", "data");
  writeFile(folders.outside / "broken.flac", "damaged");
  writeFile(folders.outside / "notes.txt", "data");
  writeFile(folders.outside / "later.txt", "data");
  handOver({folders.outside / "good.flac", folders.outside / "broken.flac", folders.outside / "notes.txt"});
  handOver({folders.outside / "later.txt"});  // waits for the next import
  waitForMove();
  ASSERT_EQ(world.reloads.size(), 1u);
  EXPECT_EQ(world.reloads[0], std::vector<std::string>{(folders.documents / "good.flac").string()});
  EXPECT_EQ(world.events, std::vector<std::string>{"progress"});
  world.loading = false;
  import.documentDataDidUpdate();
  waitForMove();
  waitForTelling();
  // The first import's refusals come after its end (the next import may have started by then);
  // the next one's after its own.
  std::vector<std::string> events = world.events;
  const auto first = std::find(events.begin(), events.end(), "refused broken.flac notes.txt");
  ASSERT_NE(first, events.end());
  EXPECT_GT(first - events.begin(), std::find(events.begin(), events.end(), "updated") - events.begin());
  events.erase(first);
  EXPECT_EQ(events, (std::vector<std::string>{"progress", "progress-gone", "updated", "progress", "progress-gone",
                                              "refused later.txt"}));
  EXPECT_EQ(namesIn(folders.documents), (std::set<std::string>{"Inbox", "good.flac"}));
  EXPECT_TRUE(fs::exists(folders.outside / "broken.flac"));
}

TEST_F(InboxImportTest, EmptyInboxStartsNothing) {
  EXPECT_FALSE(import.updateAirdrop());
  fs::create_directories(folders.inbox);
  EXPECT_FALSE(import.updateAirdrop());
  EXPECT_TRUE(world.events.empty());
}

TEST_F(InboxImportTest, ReadAskedForDuringAnotherReadIsWaitedFor) {
  writeFile(folders.outside / "song.flac", "data");
  handOver({folders.outside / "song.flac"});
  // Another read starts while the files move; the library queues ours behind it.
  world.loading = true;
  waitForMove();
  ASSERT_EQ(world.reloads.size(), 1u);
  // The other read's notice: ours still runs.
  import.documentDataDidUpdate();
  EXPECT_EQ(world.events, std::vector<std::string>{"progress"});
  EXPECT_TRUE(import.isBusy());
  world.loading = false;
  import.documentDataDidUpdate();
  EXPECT_EQ(world.events, (std::vector<std::string>{"progress", "progress-gone", "updated"}));
}

TEST_F(InboxImportTest, AttemptRefusedWhileTheLibraryLoadsIsMadeWhenItEnds) {
  writeFile(folders.outside / "song.flac", "data");
  world.loading = true;  // the launch's rescan
  handOver({folders.outside / "song.flac"});
  EXPECT_FALSE(import.isBusy());
  EXPECT_TRUE(world.events.empty());
  EXPECT_TRUE(fs::exists(folders.outside / "song.flac"));
  world.loading = false;
  import.documentDataDidUpdate();
  EXPECT_TRUE(import.isBusy());
  waitForMove();
  ASSERT_EQ(world.reloads.size(), 1u);
  EXPECT_EQ(world.reloads[0], std::vector<std::string>{(folders.documents / "song.flac").string()});
}

TEST_F(InboxImportTest, FilesHandedOverDuringAnImportFollowInTheNextOne) {
  writeFile(folders.outside / "a.flac", "data");
  writeFile(folders.outside / "b.flac", "data");
  handOver({folders.outside / "a.flac"});
  handOver({folders.outside / "b.flac"});  // refused for now: the first import runs
  waitForMove();
  world.loading = false;
  import.documentDataDidUpdate();  // the first read ended: the second import starts
  waitForMove();
  ASSERT_EQ(world.reloads.size(), 2u);
  EXPECT_EQ(world.reloads[1], std::vector<std::string>{(folders.documents / "b.flac").string()});
}

TEST_F(InboxImportTest, LaunchProgressDialogEndsWithTheLaunchRescan) {
  import.launchProgressDialogShown();
  world.loading = true;
  EXPECT_TRUE(import.isBusy());
  import.documentDataDidUpdate();
  EXPECT_TRUE(world.events.empty());
  world.loading = false;
  import.documentDataDidUpdate();
  EXPECT_EQ(world.events, (std::vector<std::string>{"progress-gone", "updated"}));
}

}  // namespace
