// The home's lock file cannot be locked: something other than a plain file at its name, or a
// file system that takes no locks. One player still holds the home and a later start hands its
// files over to it, and nothing the odd name leads to is written. Where neither the lock nor the
// player's mark can tell (another user squats the mark), the start runs and says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>

#include "app/PlayerMark.h"
#include "app/SingleInstance.h"
#include "app/startup/InstanceLock.h"
#include "support/TestSupport.h"
#include "LaterStart.h"
#include "MarkSquatter.h"

namespace fs = std::filesystem;

// Roles by name in failure messages.
void PrintTo(SingleInstance::Role role, std::ostream* out) {
  constexpr const char* kNames[] = {"Primary", "HandedOver", "Unanswered", "Failed", "AnotherMayRun"};
  *out << kNames[int(role)];
}

namespace {

using apptest::processEventsUntil;
using apptest::startLater;

bool isReady(const std::future<SingleInstance::Role>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

int refuseLocks(int, int) {
  errno = ENOLCK;
  return -1;
}

// flock(2) answers ENOLCK while this lives, as on a network home whose server keeps no locks.
struct NoLocks {
  NoLocks() : replaced(InstanceLock::exchangeLockCall(&refuseLocks)) {}
  ~NoLocks() { InstanceLock::exchangeLockCall(replaced); }
  InstanceLock::LockCall replaced;
};

// A home of its own for a case, as $ORVALO_HOME.
fs::path homeFor(const std::string& name) {
  const fs::path home = testsupport::testHome() / name;
  fs::create_directories(home);
  ::setenv("ORVALO_HOME", home.c_str(), 1);
  return home;
}

// A player runs on the home and a later start comes: it hands its files over, and ends.
void expectOnePlayer() {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary) << running.errorString().toStdString();
  QByteArrayList received;
  bool told = false;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) {
    received = files;
    told = true;
  });
  const QByteArrayList files{"/music/a.flac"};
  auto later = startLater(files);
  // A later start that does not hand over ends at once.
  ASSERT_TRUE(processEventsUntil([&] { return told || isReady(later); }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver) << "a second player on the home";
  processEventsUntil([&] { return told; });
  EXPECT_EQ(received, files);
}

TEST(SingleInstanceOddLock, OnePlayerHoldsTheHomeAndNothingAtTheNameIsWritten) {
  struct Case {
    const char* name;
    // Puts the odd thing at the lock's name; `other` is a file of the user's beside it.
    std::function<void(const fs::path& lock, const fs::path& other)> make;
    bool noLocks = false;
  };
  const Case cases[] = {
      {"a folder",
       [](const fs::path& lock, const fs::path& other) {
         fs::create_directory(lock);
         fs::copy_file(other, lock / "kept.txt");
       }},
      {"a link to a file", [](const fs::path& lock, const fs::path& other) { fs::create_symlink(other, lock); }},
      {"a link that leads nowhere",
       [](const fs::path& lock, const fs::path& other) { fs::create_symlink(other.parent_path() / "nowhere", lock); }},
      {"a second name of another file", [](const fs::path& lock, const fs::path& other) { fs::create_hard_link(other, lock); }},
      {"a file system that takes no locks", [](const fs::path&, const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = homeFor(std::string("home-") + std::to_string(&c - cases));
    const fs::path lock = home / InstanceLock::kFileName;
    const fs::path other = home / "notes.txt";
    testsupport::writeFile(other, "the user's notes\n");
    c.make(lock, other);
    const fs::file_status before = fs::symlink_status(lock);
    {
      std::optional<NoLocks> noLocks;
      if (c.noLocks) noLocks.emplace();
      expectOnePlayer();
      // The mark goes with its player.
      SingleInstance next;
      EXPECT_EQ(next.start({}), SingleInstance::Role::Primary) << next.errorString().toStdString();
    }
    // A file system without locks keeps the plain file made at the name.
    if (!c.noLocks) {
      EXPECT_EQ(fs::symlink_status(lock).type(), before.type()) << "the lock's name was replaced";
    }
    EXPECT_EQ(testsupport::readFile(other), "the user's notes\n") << "written through the name";
    EXPECT_FALSE(fs::exists(home / "nowhere")) << "made through a link";
    if (fs::is_directory(fs::symlink_status(lock))) {
      EXPECT_EQ(testsupport::readFile(lock / "kept.txt"), "the user's notes\n");
    }
  }
}

// A file this user may not open (as another user's file of mode 0600 is): root opens every file,
// so as root the program's own test runs its players as another user instead.
TEST(SingleInstanceOddLock, ALockFileThisUserCannotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every file; OneHomeOnePlayer covers another user's file as root";
  const fs::path home = homeFor("home");
  testsupport::writeFile(home / InstanceLock::kFileName, "");
  fs::permissions(home / InstanceLock::kFileName, fs::perms::none);
  expectOnePlayer();
}

// Another user holds the mark's name and the lock file is a folder: nothing can tell whether a
// player runs, so the start runs and says so, naming the lock; a later start still finds it
// where it listens.
TEST(SingleInstanceOddLock, WhereNothingCanTellTheStartSaysAnotherPlayerMayRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the mark as another user";
  const fs::path home = homeFor("home");
  fs::create_directory(home / InstanceLock::kFileName);
  apptest::MarkSquatter squatter(PlayerMark(home).name());
  ASSERT_GT(squatter.pid(), 0);
  ASSERT_EQ(PlayerMark(home).tryTake(), PlayerMark::State::HeldByAnotherUser);

  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::AnotherMayRun);
  EXPECT_NE(running.errorString().indexOf(QString::fromStdString((home / InstanceLock::kFileName).string())), -1)
      << running.errorString().toStdString();
  bool told = false;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList&) { told = true; });
  auto later = startLater({"/music/a.flac"});
  ASSERT_TRUE(processEventsUntil([&] { return told || isReady(later); }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
}

// The home bind-mounted at `at` while this lives (root only; `error` says why not).
class BindMount {
 public:
  BindMount(const fs::path& home, const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount(home.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted_) error = std::strerror(errno);
  }
  ~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }
  std::string error;

 private:
  fs::path at_;
  bool mounted_ = false;
};

// One home reached by two paths that no link joins (a bind mount; one export mounted at two
// places is alike): where the lock cannot be used, a start through either path hands over to
// the player running through the other, never becomes a second one.
TEST(SingleInstanceOddLock, AHomeReachedByTwoPathsHasOnePlayer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount the home";
  const fs::path home = homeFor("home");
  BindMount bound(home, testsupport::testHome() / "bound");
  if (!bound.mounted()) GTEST_SKIP() << "no bind mount here: " << bound.error;
  const fs::path other = testsupport::testHome() / "bound";
  ASSERT_NE(fs::canonical(other), fs::canonical(home));
  EXPECT_EQ(PlayerMark(other).name(), PlayerMark(home).name());
  EXPECT_EQ(PlayerMark::identityOf(other), PlayerMark::identityOf(home));

  struct Case {
    const char* name;
    bool noLocks;
  };
  for (const Case c : {Case{"a folder at the lock's name", false}, Case{"a file system that takes no locks", true}}) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(home / InstanceLock::kFileName, ec);
    if (!c.noLocks) fs::create_directory(home / InstanceLock::kFileName);
    std::optional<NoLocks> noLocks;
    if (c.noLocks) noLocks.emplace();
    ::setenv("ORVALO_HOME", home.c_str(), 1);
    SingleInstance running;
    ASSERT_EQ(running.start({}), SingleInstance::Role::Primary) << running.errorString().toStdString();
    QByteArrayList received;
    QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received = files; });
    // The later start reaches the home through the other path.
    ::setenv("ORVALO_HOME", other.c_str(), 1);
    auto later = startLater({"/music/a.flac"});
    ASSERT_TRUE(processEventsUntil([&] { return !received.isEmpty() || isReady(later); }));
    EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver) << "a second player on the home";
    processEventsUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QByteArrayList{"/music/a.flac"});
  }
  ::setenv("ORVALO_HOME", home.c_str(), 1);
}

// The mark itself: one holder per home however it is spelled, the holder's user checked, and a
// killed holder leaves nothing behind.
TEST(PlayerMark, OneHolderPerHomeAndNoneLeftByAKilledOne) {
  const fs::path home = homeFor("home");
  const fs::path link = testsupport::testHome() / "link";
  fs::create_directory_symlink(home, link);
  EXPECT_EQ(PlayerMark(link.string() + "//").name(), PlayerMark(home).name());
  EXPECT_NE(PlayerMark(testsupport::makeTempDir("elsewhere")).name(), PlayerMark(home).name());
  EXPECT_TRUE(PlayerMark(home / "missing").name().empty());

  {
    PlayerMark first(home), second(link);
    ASSERT_EQ(first.tryTake(), PlayerMark::State::Taken);
    EXPECT_EQ(second.tryTake(), PlayerMark::State::Held);
    const int connection = second.connectToHolder();
    EXPECT_GE(connection, 0);
    if (connection >= 0) ::close(connection);
  }

  // A holder killed with SIGKILL: its name is free at once.
  PlayerMark mark(home);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char taken = mark.tryTake() == PlayerMark::State::Taken ? 1 : 0;
    if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(PlayerMark(home).tryTake(), PlayerMark::State::Held);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(PlayerMark(home).tryTake(), PlayerMark::State::Taken);
}

}  // namespace
