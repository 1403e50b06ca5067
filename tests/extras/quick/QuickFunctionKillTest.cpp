// A process killed with SIGKILL in the middle of saving leaves a sound database in which each
// quick function is one of its saved versions, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/QuickFunctionTestSupport.h"

namespace {

constexpr int kFunctions = 3;
constexpr int kSavesPerRun = 200;

// Version `v` of a function: its name, v % 5 + 1 songs and v % 3 + 1 steps, all marked with v.
void makeVersion(OvQuickFunctionItem& item, int function, int v) {
  const std::string mark = "/qf" + std::to_string(function) + "/v" + std::to_string(v);
  item.name = "qf" + std::to_string(function) + "-v" + std::to_string(v);
  item.storeMusicItems.clear();
  for (int i = 0; i <= v % 5; ++i) {
    auto song = std::make_shared<OvQuickFunctionMusicItem>();
    song->path = mark + "/" + std::to_string(i);
    song->play_order = i;
    item.storeMusicItems.push_back(song);
  }
  item.storeLocationItems.clear();
  for (int i = 0; i <= v % 3; ++i) {
    auto step = std::make_shared<OvQuickFunctionLocationItem>();
    step->itemValue = mark;
    step->order = uint64_t(i);
    item.storeLocationItems.push_back(step);
  }
}

// Saves versions in turn, one function after another, telling the pipe as each statement
// starts, so that the parent's kill lands inside a save.
[[noreturn]] void saveInLoop(int reportFd, int firstVersion) {
  auto database = quicktest::openQuickDatabase();
  OvQuickFunctionManager manager(*database);
  const auto items = manager.items();
  database->setStatementTrace([reportFd](const std::string&) {
    const char started = 1;
    if (write(reportFd, &started, 1) != 1) _exit(4);
  });
  for (int n = 0; n < kSavesPerRun; ++n) {
    const int function = n % kFunctions;
    makeVersion(*items[size_t(function)], function, firstVersion + n);
    if (!items[size_t(function)]->save(*database)) _exit(3);
  }
  _exit(0);
}

// Reads `count` statement starts from the child; false when it ended first.
bool awaitReports(int fd, int count) {
  for (int got = 0; got < count;) {
    char buffer[64];
    const ssize_t n = read(fd, buffer, std::min<size_t>(sizeof buffer, size_t(count - got)));
    if (n <= 0) return false;
    got += int(n);
  }
  return true;
}

// Every function is one whole version: its name, songs and steps all carry the same mark.
void expectWholeVersions(QFDatabaseManager& database) {
  std::string integrity;
  database.executeSelect("PRAGMA integrity_check",
                         [&](sqlite3_stmt* s) { integrity += reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
  EXPECT_EQ(integrity, "ok");
  OvQuickFunctionManager manager(database);
  ASSERT_EQ(manager.items().size(), size_t(kFunctions));
  for (int f = 0; f < kFunctions; ++f) {
    const auto& item = *manager.items()[size_t(f)];
    const std::string prefix = "qf" + std::to_string(f) + "-v";
    ASSERT_EQ(item.name.rfind(prefix, 0), 0u) << item.name;
    const int v = std::stoi(item.name.substr(prefix.size()));
    const std::string mark = "/qf" + std::to_string(f) + "/v" + std::to_string(v);
    ASSERT_EQ(item.storeMusicItems.size(), size_t(v % 5 + 1)) << item.name;
    for (size_t i = 0; i < item.storeMusicItems.size(); ++i)
      EXPECT_EQ(item.storeMusicItems[i]->path, mark + "/" + std::to_string(i));
    ASSERT_EQ(item.storeLocationItems.size(), size_t(v % 3 + 1)) << item.name;
    for (const auto& step : item.storeLocationItems) EXPECT_EQ(step->itemValue, mark);
  }
  EXPECT_EQ(database.executeSelectCount("SELECT count(*) FROM tblQFSong WHERE qf_id NOT IN (SELECT id FROM tblQuickFunction)"), 0);
}

TEST(QuickFunctionKill, AKillDuringSavesLeavesEachFunctionOldOrNewAndWhole) {
  {
    auto database = quicktest::openQuickDatabase();
    OvQuickFunctionManager manager(*database);
    for (int f = 0; f < kFunctions; ++f) {
      auto item = std::make_shared<OvQuickFunctionItem>();
      makeVersion(*item, f, 0);
      ASSERT_TRUE(manager.addNewItem(item));
    }
  }
  // Killed early, midway and late in a run of saves (counted in statements started, none at a
  // save's end); each run goes on from where the last one was.
  int firstVersion = 1;
  for (int killAfter : {5, 611, 1493}) {
    SCOPED_TRACE(killAfter);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      saveInLoop(fds[1], firstVersion);
    }
    close(fds[1]);
    const bool reported = awaitReports(fds[0], killAfter);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(reported) << "the child ended before reporting, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    firstVersion += kSavesPerRun;
    auto database = quicktest::openQuickDatabase();
    expectWholeVersions(*database);
  }
}

}  // namespace
