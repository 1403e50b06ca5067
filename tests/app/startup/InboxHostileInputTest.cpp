// What users and accidents throw at the Inbox: copies cut short by a full disk or a killed
// player, the same file given twice, a folder that holds the library itself, an Inbox that is
// a link or a file, names at the file system's length limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <iterator>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/startup/InboxImport.h"
#include "app/startup/InboxMover.h"
#include "app/startup/InboxRefusalMessages.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, size_t bytes = 4) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

struct HomeFolders {
  explicit HomeFolders(const std::string& name)
      : home(testsupport::makeTempDir(name + "-home")),
        documents(home / "Documents"),
        inbox(documents / InboxMover::kInboxFolderName),
        outside(testsupport::makeTempDir(name + "-outside")) {
    fs::create_directories(documents);
  }
  InboxHandOverResult handOver(const std::vector<fs::path>& sources) const {
    return InboxMover::handOver(sources, inbox, documents);
  }
  InboxMoveResult move() const { return InboxMover::moveItems(inbox, documents); }
  fs::path home, documents, inbox, outside;
};

// Every regular file below `folder` with its size, by path relative to it; the Inbox (which
// the library does not read) left out.
std::map<std::string, uintmax_t> filesBelow(const fs::path& folder) {
  std::map<std::string, uintmax_t> files;
  if (!fs::exists(folder)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == folder / InboxMover::kInboxFolderName) it.disable_recursion_pending();
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = it->file_size();
  }
  return files;
}

// Whether `text` is made of whole UTF-8 sequences (the names here hold one- and two-byte ones).
bool isWholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
    } else if ((byte & 0xe0) == 0xc0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

constexpr size_t kBig = 64 * 1024;
constexpr rlim_t kLimit = 16 * 1024;

TEST(InboxHostileInput, CopyCutShortByAFullDiskBringsNothingTruncated) {
  HomeFolders folders("full");
  writeBytes(folders.outside / "big.flac", kBig);
  writeBytes(folders.outside / "Album" / "01.flac", 100);
  writeBytes(folders.outside / "Album" / "02.flac", kBig);
  InboxHandOverResult handed;
  {
    ScopedFileSizeLimit limit(kLimit);
    handed = folders.handOver({folders.outside / "big.flac", folders.outside / "Album"});
  }
  const InboxMoveResult moved = folders.move();
  // Only the file that fitted arrives; what failed is told.
  EXPECT_EQ(filesBelow(folders.documents), (std::map<std::string, uintmax_t>{{"Album/01.flac", 100}}));
  ASSERT_EQ(handed.refused.size(), 2u);
  EXPECT_NE(handed.refused[0].text().find("big.flac"), std::string::npos);
  EXPECT_NE(handed.refused[1].text().find("02.flac"), std::string::npos);
  EXPECT_EQ(moved.failed, 0u);
}

TEST(InboxHostileInput, CopyOfAPlayerKilledMidWayIsNotImportedLater) {
  HomeFolders folders("killed");
  writeBytes(folders.outside / "song.flac", kBig);
  writeBytes(folders.outside / "Album" / "01.flac", kBig);
  for (const fs::path& source : {folders.outside / "song.flac", folders.outside / "Album"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The file size limit's signal ends the child in the middle of its write, as kill -9 would.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      InboxMover::handOver({source}, folders.inbox, folders.documents);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << source;
  }
  // The next start finds the leftovers: none reaches the library, none stays behind.
  const InboxMoveResult moved = folders.move();
  EXPECT_TRUE(moved.paths.empty());
  EXPECT_TRUE(filesBelow(folders.documents).empty());
  EXPECT_TRUE(fs::is_empty(folders.inbox));
  // Given again, the file comes in whole.
  EXPECT_TRUE(folders.handOver({folders.outside / "song.flac"}).refused.empty());
  folders.move();
  EXPECT_EQ(filesBelow(folders.documents), (std::map<std::string, uintmax_t>{{"song.flac", kBig}}));
}

TEST(InboxHostileInput, EachFileIsCopiedOnceHoweverOftenItIsGiven) {
  struct Case {
    const char* what;
    std::vector<std::string> given;  // relative to the outside folder
    std::set<std::string> arrives;   // relative to Documents
    size_t refused;
  };
  const Case cases[] = {
      {"the same file twice", {"a.flac", "a.flac"}, {"a.flac"}, 1},
      {"a file and a link to it", {"a.flac", "link.flac"}, {"a.flac"}, 1},
      {"a file, then its folder", {"Album/01.flac", "Album"}, {"01.flac", "Album/02.flac"}, 0},
      {"a folder, then a file in it", {"Album", "Album/01.flac"}, {"Album/01.flac", "Album/02.flac"}, 1},
      {"a folder twice", {"Album", "Album/"}, {"Album/01.flac", "Album/02.flac"}, 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    HomeFolders folders("twice" + std::to_string(index++));
    writeBytes(folders.outside / "a.flac");
    fs::create_symlink(folders.outside / "a.flac", folders.outside / "link.flac");
    writeBytes(folders.outside / "Album" / "01.flac");
    writeBytes(folders.outside / "Album" / "02.flac");
    std::vector<fs::path> given;
    for (const std::string& name : c.given) given.push_back(folders.outside / name);
    const InboxHandOverResult handed = folders.handOver(given);
    folders.move();
    std::set<std::string> arrived;
    for (const auto& [name, size] : filesBelow(folders.documents)) arrived.insert(name);
    EXPECT_EQ(arrived, c.arrives) << c.what;
    EXPECT_EQ(handed.refused.size(), c.refused) << c.what;
  }
}

TEST(InboxHostileInput, FolderHoldingTheLibraryBringsOnlyWhatIsOutsideIt) {
  HomeFolders folders("holding");
  writeBytes(folders.documents / "old.flac");
  writeBytes(folders.inbox / "waiting.flac");
  writeBytes(folders.home / "new.flac");
  const InboxHandOverResult handed = folders.handOver({folders.home});
  EXPECT_TRUE(handed.refused.empty());
  folders.move();
  std::set<std::string> arrived;
  for (const auto& [name, size] : filesBelow(folders.documents)) arrived.insert(name);
  const std::string home = folders.home.filename().string();
  EXPECT_EQ(arrived, (std::set<std::string>{"old.flac", "waiting.flac", home + "/new.flac"}));
}

TEST(InboxHostileInput, InboxThatIsALinkIsNeverFollowed) {
  HomeFolders folders("linked");
  // The link would lead the move to the user's files elsewhere and take them into Documents.
  writeBytes(folders.outside / "Music" / "mine.flac");
  fs::create_symlink(folders.outside / "Music", folders.inbox);
  const InboxMoveResult moved = folders.move();
  EXPECT_TRUE(moved.paths.empty());
  EXPECT_TRUE(fs::exists(folders.outside / "Music" / "mine.flac"));
  EXPECT_FALSE(fs::exists(folders.documents / "mine.flac"));

  // A hand-over makes a real Inbox in the link's place and leaves what it pointed to alone.
  fs::remove_all(folders.inbox);
  fs::create_symlink(folders.outside / "Music", folders.inbox);
  writeBytes(folders.outside / "new.flac");
  EXPECT_TRUE(folders.handOver({folders.outside / "new.flac"}).refused.empty());
  EXPECT_FALSE(fs::is_symlink(folders.inbox));
  EXPECT_EQ(filesBelow(folders.outside / "Music"), (std::map<std::string, uintmax_t>{{"mine.flac", 4}}));
  folders.move();
  EXPECT_TRUE(fs::exists(folders.documents / "new.flac"));
}

TEST(InboxHostileInput, InboxThatIsAFileRefusesWithAReason) {
  HomeFolders folders("file");
  writeBytes(folders.inbox, 10);
  writeBytes(folders.outside / "a.flac");
  const InboxHandOverResult handed = folders.handOver({folders.outside / "a.flac"});
  ASSERT_EQ(handed.refused.size(), 1u);
  EXPECT_NE(handed.refused[0].text().find("Inbox"), std::string::npos) << handed.refused[0].text();
  EXPECT_TRUE(folders.move().paths.empty());
  EXPECT_EQ(fs::file_size(folders.inbox), 10u);
}

TEST(InboxHostileInput, NamesAtTheLengthLimitStillGetAFreeNumberedName) {
  // 255 bytes: the longest name; a second copy needs its number to fit in.
  const std::string ascii = std::string(250, 'a') + ".flac";
  // Two-byte characters: the cut must not split one.
  std::string wide;
  while (wide.size() + 2 <= 250) wide += "\xc3\xa9";
  wide += ".dsf";
  for (const std::string& name : {ascii, wide}) {
    HomeFolders folders("long" + std::to_string(name.size()));
    writeBytes(folders.documents / name, 1);
    writeBytes(folders.outside / name, 2);
    writeBytes(folders.outside / "other" / name, 3);
    const InboxHandOverResult handed = folders.handOver({folders.outside / name, folders.outside / "other" / name});
    EXPECT_TRUE(handed.refused.empty());
    const InboxMoveResult moved = folders.move();
    EXPECT_EQ(moved.moved, 2u);
    EXPECT_EQ(moved.failed, 0u);
    std::multiset<uintmax_t> sizes;
    for (const auto& [file, size] : filesBelow(folders.documents)) {
      sizes.insert(size);
      EXPECT_LE(fs::path(file).filename().string().size(), 255u);
      EXPECT_EQ(fs::path(file).extension(), fs::path(name).extension());
      // Whole characters only.
      const std::string text = fs::path(file).filename().string();
      EXPECT_TRUE(isWholeUtf8(text)) << text;
    }
    EXPECT_EQ(sizes, (std::multiset<uintmax_t>{1, 2, 3}));
  }
}

}  // namespace

namespace {

// The import as the player quitting leaves it: no dialog, no library.
class QuietWorld final : public InboxImportView, public InboxLibrary {
 public:
  explicit QuietWorld(fs::path documents) : documents_(std::move(documents)) {}
  void showProgressDialog() override {}
  void dismissProgressDialog(bool) override {}
  void showUpdatedDialog() override {}
  void dismissUpdatedDialog() override {}
  void showRefused(const std::vector<InboxRefusal>&) override {}
  fs::path documents() override { return documents_; }
  bool isLoading() override { return false; }
  void reloadWithPaths(const std::vector<std::string>&) override {}
  bool readsAsSong(const fs::path&) override { return true; }
  bool startMayBeSong(const fs::path&, std::string_view) override { return true; }

 private:
  fs::path documents_;
};

TEST(InboxHostileInput, StoppedCopyLeavesNoFolderInPart) {
  HomeFolders folders("stop");
  writeBytes(folders.outside / "a.flac");
  writeBytes(folders.outside / "Album" / "01.flac");
  const std::atomic<bool> stop{true};
  const InboxHandOverResult handed =
      InboxMover::handOver({folders.outside / "a.flac", folders.outside / "Album"}, folders.inbox, folders.documents, &stop);
  EXPECT_TRUE(handed.copied.empty());
  EXPECT_TRUE(!fs::exists(folders.inbox) || fs::is_empty(folders.inbox));

  // Quitting in the middle of a large folder's copy: the folder arrives whole or not at all.
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) writeBytes(folders.outside / "Big" / std::string("t").append(std::to_string(i)).append(".flac"));
  {
    QuietWorld world(folders.documents);
    InboxImport import(world, world);
    import.handOver({folders.outside / "Big"});
  }
  size_t copies = 0;
  for (const fs::path& place : {folders.inbox / "Big", folders.documents / "Big"}) {
    if (!fs::exists(place)) continue;
    ++copies;
    EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), kFiles) << place;
  }
  EXPECT_LE(copies, 1u);
  if (!fs::exists(folders.inbox)) return;
  for (const auto& entry : fs::directory_iterator(folders.inbox))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".incoming-")) << entry.path();
}

}  // namespace

namespace {

TEST(InboxHostileInput, OddFilesAreRefusedWithTheirReasonAndNeverReadFrom) {
  HomeFolders folders("odd");
  ASSERT_EQ(::mkfifo((folders.outside / "pipe.flac").c_str(), 0600), 0);  // opening it would block
  fs::create_symlink("/dev/zero", folders.outside / "zero.flac");
  fs::create_symlink(folders.outside / "loop-b.flac", folders.outside / "loop-a.flac");
  fs::create_symlink(folders.outside / "loop-a.flac", folders.outside / "loop-b.flac");
  struct Case {
    fs::path given;
    std::string reason;
  };
  const Case cases[] = {
      {folders.outside / "pipe.flac", "not an audio file"},
      {folders.outside / "zero.flac", "not an audio file"},
      {"/dev/zero", "not an audio file"},
      {"/proc/self/mem", "not an audio file"},
      {folders.outside / "loop-a.flac", "symbolic links"},
      {folders.outside / "missing.flac", "no such file"},
  };
  for (const Case& c : cases) {
    const InboxHandOverResult handed = folders.handOver({c.given});
    ASSERT_EQ(handed.refused.size(), 1u) << c.given;
    EXPECT_NE(handed.refused[0].text().find(c.reason), std::string::npos) << handed.refused[0].text();
  }
  // A folder holding them brings none of them.
  EXPECT_EQ(folders.handOver({folders.outside}).refused.size(), 1u);
  EXPECT_TRUE(!fs::exists(folders.inbox) || fs::is_empty(folders.inbox));
}

}  // namespace

namespace {

TEST(InboxHostileInput, FolderGivenAsDotOrWithASlashKeepsItsName) {
  struct Case {
    std::string given;  // relative to the outside folder, as typed after cd into it
    std::string arrives;
  };
  const Case cases[] = {
      {"Album/.", "Album/01.flac"},
      {"Album/", "Album/01.flac"},
      {"Album/CD2/..", "Album/01.flac"},
      {"Album/CD2/../.", "Album/01.flac"},
  };
  int index = 0;
  for (const Case& c : cases) {
    HomeFolders folders("dot" + std::to_string(index++));
    writeBytes(folders.outside / "Album" / "01.flac", 1);
    writeBytes(folders.outside / "Album" / "CD2" / "02.flac", 2);
    const InboxHandOverResult handed = folders.handOver({folders.outside / c.given});
    EXPECT_TRUE(handed.refused.empty()) << c.given << ": " << (handed.refused.empty() ? "" : handed.refused[0].text());
    folders.move();
    const auto files = filesBelow(folders.documents);
    EXPECT_EQ(files.count(c.arrives), 1u) << c.given;
    EXPECT_EQ(files.size(), 2u) << c.given;
  }
}

}  // namespace

namespace {

TEST(InboxHostileInput, NamesLikeTheInboxsOwnFilesAreImportedNotDropped) {
  HomeFolders folders("reserved");
  writeBytes(folders.outside / ".incoming-AbCdEf.flac", 1);
  writeBytes(folders.outside / InboxMover::kPendingReadsFileName / "01.flac", 2);
  const InboxHandOverResult handed =
      folders.handOver({folders.outside / ".incoming-AbCdEf.flac", folders.outside / InboxMover::kPendingReadsFileName});
  EXPECT_TRUE(handed.refused.empty());
  const InboxMoveResult moved = folders.move();
  EXPECT_EQ(moved.paths.size(), 2u);
  std::multiset<uintmax_t> sizes;
  for (const auto& [name, size] : filesBelow(folders.documents)) sizes.insert(size);
  EXPECT_EQ(sizes, (std::multiset<uintmax_t>{1, 2}));
  // Once read, the next move finds nothing left behind.
  InboxMover::pendingReadsDone(folders.inbox);
  EXPECT_TRUE(folders.move().paths.empty());
  EXPECT_TRUE(fs::is_empty(folders.inbox));
}

}  // namespace

namespace {

// The effective user of this process while it lives: "nobody", who owns `folders`, when the
// tests run as root (who reads a file of mode 000 all the same); nothing changes for another
// user, whom mode 000 already keeps out.
class AsAnotherUser {
 public:
  explicit AsAnotherUser(const std::vector<fs::path>& folders) {
    if (::geteuid() != 0) return;
    for (const fs::path& folder : folders) {
      own(folder);
      for (const auto& entry : fs::recursive_directory_iterator(folder)) own(entry.path());
    }
    dropped_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
  }
  ~AsAnotherUser() {
    if (::geteuid() == 0 && ::getegid() == 0) return;
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  bool ready() const { return dropped_ || ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  static void own(const fs::path& path) { EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path; }
  bool dropped_ = false;
};

// A handed-over file that cannot be read is told as one that cannot be read, with the system's
// reason, given alone or found in a given folder, never as a copy a full disk cut short; what
// can be read comes in whole.
TEST(InboxHostileInput, FilesThatCannotBeReadAreToldSo) {
  HomeFolders folders("unreadable");
  writeBytes(folders.outside / "locked.flac", 300);
  writeBytes(folders.outside / "Album" / "01.flac", 300);
  writeBytes(folders.outside / "Album" / "02.flac", 300);
  for (const fs::path& locked : {folders.outside / "locked.flac", folders.outside / "Album" / "02.flac"})
    fs::permissions(locked, fs::perms::none);
  InboxHandOverResult handed;
  {
    AsAnotherUser user({folders.home, folders.outside});
    ASSERT_TRUE(user.ready());
    handed = folders.handOver({folders.outside / "locked.flac", folders.outside / "Album"});
  }
  using Reason = InboxRefusal::Reason;
  ASSERT_EQ(handed.refused.size(), 2u);
  EXPECT_EQ(handed.refused[0].path, (folders.outside / "locked.flac").string());
  EXPECT_EQ(handed.refused[1].path, (folders.outside / "Album" / "02.flac").string());
  const InboxRefusalMessage told = InboxRefusalMessages::messageFor(handed.refused);
  ASSERT_EQ(told.lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(handed.refused[i].reason, Reason::Unreadable) << handed.refused[i].text();
    EXPECT_EQ(handed.refused[i].detail, std::strerror(EACCES));
    EXPECT_STREQ(told.lines[i].reasonKey.c_str(), "IDS_MSG_NOT_ADDED_UNREADABLE");
    EXPECT_EQ(told.lines[i].reasonArguments, std::vector<std::string>{std::strerror(EACCES)});
  }
  ASSERT_EQ(handed.copied.size(), 1u);
  EXPECT_EQ(fs::file_size(handed.copied[0] / "01.flac"), 300u);
  EXPECT_FALSE(fs::exists(handed.copied[0] / "02.flac"));
}

}  // namespace
