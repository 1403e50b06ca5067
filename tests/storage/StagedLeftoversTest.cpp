// What a move onto an existing file leaves when it is killed between its two renames (the old file
// stepped aside, the new one not yet named), on this machine's folders and on the card: the next
// listing gives the old file its name back and takes the staged copy away, and it never lists a
// staged name. Staged names that a transfer of this process is still using are left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/ForwardingSource.h"
#include "storage/RemovableImage.h"
#include "storage/VolumeFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/facade/StagedName.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Url;
using stagedname::Kind;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kFromVariable = "ORVALO_TEST_CUT_MOVE_FROM";
constexpr const char* kToVariable = "ORVALO_TEST_CUT_MOVE_TO";
constexpr const char* kCardVariable = "ORVALO_TEST_CUT_MOVE_CARD";
constexpr const char* kCardKindVariable = "ORVALO_TEST_CUT_MOVE_CARD_KIND";

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 10));
  return bytes;
}

const std::string kNewSong = pattern(300000, 3);
const std::string kUsersFile = "the user's own file, kept through a cut move";

// A folder as the open card, with a facade on it.
struct Card {
  explicit Card(const fs::path& folder, int64_t fileSystem = 0) {
    t.keeper.setSupportedProtocols({"any"});
    t.setVolumes({folderVolume(folder, "CARD", fileSystem)});
    opened = t.keeper.setupStorageWithError();
  }
  ~Card() { t.keeper.closeStorage(); }
  TestKeeper t;
  bool opened = false;
  OvFileManager files{t.keeper};
};

std::set<std::string> listedNames(OvFileManager& files, const Url& folder) {
  std::set<std::string> names;
  if (const auto listed = files.contentsOfDirectoryAtURL(folder, false))
    for (const OvFileInfo& entry : *listed) names.insert(entry.url.lastPathComponent());
  return names;
}

// Run by CutMoves in a child process: a move onto an existing file that stops itself (SIGSTOP)
// between its renames, where the parent kills it.
TEST(StagedLeftoversChild, MoveThatStopsBetweenItsRenames) {
  const char* from = std::getenv(kFromVariable);
  const char* to = std::getenv(kToVariable);
  const char* card = std::getenv(kCardVariable);
  const char* kind = std::getenv(kCardKindVariable);
  if (!from || !to || !card || !kind) GTEST_SKIP() << "only runs as the child of StagedLeftovers.CutMoves";
  Card open(card, std::atoll(kind));
  ASSERT_TRUE(open.opened);
  OvFileManager::setBetweenRenamesHook([] { ::raise(SIGSTOP); });
  platform::Error error;
  open.files.moveItemAtURL(Url::parse(from), Url::parse(to), &error);
  ADD_FAILURE() << "the move never reached the point between its renames: " << error.description;
}

// Starts the child above and waits until it stopped itself; then kills it. False when it ended
// on its own or hung.
bool runUntilStoppedThenKill(const std::vector<std::string>& variables, std::string* why) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), variables.begin(), variables.end());
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=StagedLeftoversChild.MoveThatStopsBetweenItsRenames";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
    *why = "cannot start the child";
    return false;
  }
  auto stopped = std::async(std::launch::async, [child] {
    int status = 0;
    while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    return status;
  });
  if (stopped.wait_for(testsupport::kHangLimit) != std::future_status::ready) {
    ::kill(child, SIGKILL);
    stopped.wait();
    *why = "the child hung";
    return false;
  }
  const int status = stopped.get();
  if (!WIFSTOPPED(status)) {
    *why = "the child ended without stopping, status " + std::to_string(status);
    return false;
  }
  ::kill(child, SIGKILL);
  int end = 0;
  while (::waitpid(child, &end, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL;
}

int countOf(const std::set<std::string>& names, Kind kind) {
  return int(std::count_if(names.begin(), names.end(), [kind](const std::string& n) { return stagedname::kindOf(n) == kind; }));
}

// A move killed with SIGKILL between its renames, in a process of its own, each way between
// this machine and the card (a folder standing in for it, and a FAT32 image through FUSE). What
// it left is the user's file stepped aside and the whole new copy beside it, the name empty; the
// next listing, by another process, puts the user's file back under its name and leaves no
// staged file. The source is still there: the move did not happen.
TEST(StagedLeftovers, CutMoves) {
  struct Case {
    const char* what;
    bool toCard;
    bool fat;
  };
  const Case cases[] = {
      {"this machine to the card", true, false},
      {"the card to this machine", false, false},
      {"this machine to a FAT32 card", true, true},
      {"a FAT32 card to this machine", false, true},
  };
  std::vector<std::string> skipped;
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = std::to_string(++row);
    const fs::path local = testsupport::makeTempDir("local-" + own);
    fs::path card = testsupport::makeTempDir("card-" + own);
    std::unique_ptr<RemovableImage> image;
    if (c.fat) {
      if (std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) {
        skipped.push_back(std::string(c.what) + ": " + why);
        continue;
      }
      image = std::make_unique<RemovableImage>(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images-" + own) / "card.img",
                                               testsupport::makeTempDir("mounts-" + own) / "CARD");
      if (std::string why = image->mount(); !why.empty()) {
        skipped.push_back(std::string(c.what) + ": cannot mount a test volume here: " + why);
        continue;
      }
      card = image->mountPoint();
    }
    const fs::path source = c.toCard ? local / "Song.flac" : card / "Song.flac";
    const fs::path folder = c.toCard ? card / "Music" : local / "Music";
    writeFile(source, kNewSong);
    writeFile(folder / "Song.flac", kUsersFile);
    const Url from = c.toCard ? Url::fileUrl(source) : Url::parse("storage:///Song.flac");
    const Url to = c.toCard ? Url::parse("storage:///Music/Song.flac") : Url::fileUrl(folder / "Song.flac");
    const Url folderUrl = c.toCard ? Url::parse("storage:///Music") : Url::fileUrl(folder);

    std::string why;
    ASSERT_TRUE(runUntilStoppedThenKill({std::string(kFromVariable) + "=" + from.string(),
                                         std::string(kToVariable) + "=" + to.string(),
                                         std::string(kCardVariable) + "=" + card.string(),
                                         std::string(kCardKindVariable) + "=" + (c.fat ? "1" : "0")},
                                        &why))
        << why;
    // Killed at the moment meant: the name empty, the user's file aside, the whole copy beside it.
    const std::set<std::string> left = namesIn(folder);
    EXPECT_EQ(left.count("Song.flac"), 0u);
    ASSERT_EQ(countOf(left, Kind::Old), 1) << testing::PrintToString(left);
    ASSERT_EQ(countOf(left, Kind::Part), 1) << testing::PrintToString(left);
    for (const std::string& name : left) {
      if (stagedname::kindOf(name) == Kind::Part) {
        EXPECT_EQ(fs::file_size(folder / name), kNewSong.size());
      }
    }

    {
      Card open(card, c.fat ? 1 : 0);
      ASSERT_TRUE(open.opened);
      EXPECT_EQ(listedNames(open.files, folderUrl), std::set<std::string>{"Song.flac"});
    }
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"Song.flac"});
    EXPECT_EQ(readFile(folder / "Song.flac"), kUsersFile);
    EXPECT_EQ(readFile(source), kNewSong) << "the source of a move that did not happen stays";
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.size() << " rows did not run: " << skipped.front();
}

// What a listing of a folder does with each kind of leftover, on this machine's folder and the
// card's (a folder standing in for it): a lone stepped-aside file takes its name back, one beside
// a file of its name goes (the new file took the name), new bytes go; names this process still
// uses, folders and the user's look-alike names stay. Nothing staged is listed.
TEST(StagedLeftovers, AListingTidiesWhatNoTransferUses) {
  const std::string tag = "0123ABCD-4567-4EF0-89AB-CDEF01234567";
  const std::string other = "89ABCDEF-0123-4567-89AB-CDEF01234567";
  struct Entry {
    std::string name;
    bool folder = false;
  };
  struct Case {
    const char* what;
    std::vector<Entry> before;
    std::vector<std::string> claimed;
    std::set<std::string> after;   // names in the folder afterwards
    std::set<std::string> listed;  // what the listing showed
    std::string contentOfA;        // what "a.flac" holds afterwards, when it is there
  };
  const Case cases[] = {
      {"a stepped-aside file alone", {{"a.flac.ovold-" + tag}}, {}, {"a.flac"}, {"a.flac"}, "a.flac.ovold-" + tag},
      {"a stepped-aside file beside the new one",
       {{"a.flac"}, {"a.flac.ovold-" + tag}},
       {},
       {"a.flac"},
       {"a.flac"},
       "a.flac"},
      {"a whole copy and a write's bytes", {{"a.flac"}, {"a.flac.ovpart-" + tag}, {".ovpart-0a1b2c3d"}}, {}, {"a.flac"}, {"a.flac"}, "a.flac"},
      {"a move of this process between its renames",
       {{"a.flac.ovold-" + tag}, {"a.flac.ovpart-" + other}},
       {"a.flac.ovold-" + tag, "a.flac.ovpart-" + other},
       {"a.flac.ovold-" + tag, "a.flac.ovpart-" + other},
       {},
       ""},
      {"a write of this process", {{".ovpart-0a1b2c3d"}}, {".ovpart-0a1b2c3d"}, {".ovpart-0a1b2c3d"}, {}, ""},
      {"a folder with a staged name and the user's look-alike file",
       {{"b.ovpart-" + tag, true}, {"a.flac.ovpart-" + tag.substr(1)}},
       {},
       {"b.ovpart-" + tag, "a.flac.ovpart-" + tag.substr(1)},
       {"b.ovpart-" + tag, "a.flac.ovpart-" + tag.substr(1)},
       ""},
      {"a stepped-aside file whose name a folder has", {{"a.flac", true}, {"a.flac.ovold-" + tag}}, {}, {"a.flac", "a.flac.ovold-" + tag}, {"a.flac"}, ""},
  };
  int row = 0;
  for (const bool onCard : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(onCard ? "card: " : "this machine: ") + c.what);
      const fs::path root = testsupport::makeTempDir("tidy-" + std::to_string(++row));
      const fs::path folder = root / "Music";
      fs::create_directories(folder);
      for (const Entry& entry : c.before) {
        if (entry.folder) fs::create_directories(folder / entry.name);
        else writeFile(folder / entry.name, entry.name);
      }
      std::vector<stagedname::Claim> claims;
      for (const std::string& name : c.claimed) claims.emplace_back(name);
      std::set<std::string> listed;
      if (onCard) {
        Card open(root);
        ASSERT_TRUE(open.opened);
        listed = listedNames(open.files, Url::parse("storage:///Music"));
      } else {
        OvFileManager files;
        listed = listedNames(files, Url::fileUrl(folder));
      }
      EXPECT_EQ(listed, c.listed);
      EXPECT_EQ(namesIn(folder), c.after);
      if (!c.contentOfA.empty()) {
        EXPECT_EQ(readFile(folder / "a.flac"), c.contentOfA);
      }
    }
  }
}

// The source of a move that lists the destination's folder the moment it is read, and again
// between the move's renames (as the storage screen does while a transfer runs): what the move
// is using is neither listed nor tidied away, and the move completes.
class ListsTheFolderWhenRead final : public ForwardingSource {
 public:
  ListsTheFolderWhenRead(OvFileRef inner, std::function<void()> look) : ForwardingSource(std::move(inner)), look_(std::move(look)) {}
  uint64_t read(uint64_t count, void* buffer) override {
    look_();
    return inner_->read(count, buffer);
  }

 private:
  std::function<void()> look_;
};

TEST(StagedLeftovers, ListingsDuringAMoveLeaveWhatItUses) {
  const fs::path local = testsupport::makeTempDir("local");
  const fs::path cardFolder = testsupport::makeTempDir("card");
  writeFile(cardFolder / "Music" / "Song.flac", kUsersFile);
  writeFile(local / "Song.flac", kNewSong);
  Card card(cardFolder);
  ASSERT_TRUE(card.opened);
  const Url folder = Url::parse("storage:///Music");
  std::vector<std::set<std::string>> seen;
  const auto look = [&] { seen.push_back(listedNames(card.files, folder)); };
  card.files.setLocalSourceOpener([&](const Url& url) -> OvFileRef {
    return std::make_shared<ListsTheFolderWhenRead>(OvFileOpen(url, kOvFileModeRead), look);
  });
  OvFileManager::setBetweenRenamesHook(look);
  platform::Error error;
  const bool moved = card.files.moveItemAtURL(Url::fileUrl(local / "Song.flac"), Url::parse("storage:///Music/Song.flac"), &error);
  OvFileManager::setBetweenRenamesHook({});
  ASSERT_TRUE(moved) << error.description;
  EXPECT_EQ(readFile(cardFolder / "Music" / "Song.flac"), kNewSong);
  EXPECT_EQ(namesIn(cardFolder / "Music"), std::set<std::string>{"Song.flac"});
  EXPECT_FALSE(fs::exists(local / "Song.flac"));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), std::set<std::string>{"Song.flac"}) << "while the copy is written";
  EXPECT_TRUE(seen.back().empty()) << "between the renames: " << testing::PrintToString(seen.back());
}

}  // namespace
