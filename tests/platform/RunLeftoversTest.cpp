// What killed runs left behind is found by the process id in its name: only this user's files and
// folders of a process that has ended go; a running process's, a link and any other name stay.
#include "platform/RunLeftovers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcess() {
  // Until waitpid collects it, an ended child remains as a zombie that still holds its id, so the
  // wait has to come before the id is used as an ended one.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(RunLeftovers, OnlyThisUsersEntriesOfEndedProcessesGo) {
  const fs::path folder = testsupport::makeTempDir("leftovers");
  const fs::path outside = testsupport::makeTempDir("outside");
  touch(outside / "kept");
  const std::string ended = std::to_string(endedProcess());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());

  // A filled subfolder makes the removal recursive; a plain remove would fail on a folder that
  // isn't empty.
  fs::create_directories(folder / ("renderer-" + ended + "-a1b2c3") / "inner");
  touch(folder / ("renderer-" + ended + "-a1b2c3") / "inner" / "song.flac");
  touch(folder / ("renderer-" + ended + "-7.jpg"));
  // The name has the same form as the two entries that go, so being a link is all that keeps it.
  fs::create_directory_symlink(outside, folder / ("renderer-" + ended + "-link"));
  struct Kept {
    std::string name;
    const char* why;
  };
  // Each name misses the form prefix, id of an ended process, '-' in one way, or carries the id of
  // a process still running. The parent stands for another live process, since it is there while
  // the test runs.
  const Kept kept[] = {
      {"renderer-" + self + "-a1b2c3", "this process's"},
      {"renderer-" + parent + "-a1b2c3", "a running process's"},
      {"renderer-" + ended, "no '-' after the id"},
      {"renderer-x" + ended + "-a", "no id after the prefix"},
      {"renderer-0-a", "no process has id 0"},
      {"artwork-" + ended + "-1.jpg", "another prefix"},
      {"renderer-a1b2c3", "no id at all"},
  };
  for (const Kept& entry : kept) fs::create_directory(folder / entry.name);

  // Entries directly in the folder are counted, not what they hold: the folder with its inner song
  // is one and the .jpg the other.
  EXPECT_EQ(platform::removeLeftoversOfEndedRuns(folder, "renderer-"), 2u);
  EXPECT_FALSE(fs::exists(folder / ("renderer-" + ended + "-a1b2c3")));
  EXPECT_FALSE(fs::exists(folder / ("renderer-" + ended + "-7.jpg")));
  // is_symlink looks at the link itself, where exists would follow it and report on the target.
  EXPECT_TRUE(fs::is_symlink(folder / ("renderer-" + ended + "-link"))) << "a link is not this run's folder";
  EXPECT_TRUE(fs::exists(outside / "kept")) << "a link is never followed";
  for (const Kept& entry : kept) EXPECT_TRUE(fs::exists(folder / entry.name)) << entry.name << ": " << entry.why;
  // A folder that doesn't exist counts as nothing to remove, not as an error.
  EXPECT_EQ(platform::removeLeftoversOfEndedRuns(folder / "missing", "renderer-"), 0u);
}

TEST(RunLeftovers, TheProcessIdTellsARunningProcessFromAnEndedOne) {
  EXPECT_FALSE(platform::processHasEnded(::getpid()));
  EXPECT_TRUE(platform::processHasEnded(endedProcess()));
  // The closing '-' belongs to the name: an entry without it, like "renderer-" plus an id above,
  // isn't recognised as a leftover.
  EXPECT_EQ(platform::nameOfThisRun("renderer-"), "renderer-" + std::to_string(::getpid()) + "-");
}

}  // namespace
