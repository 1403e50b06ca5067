// storage-cli end to end: a folder of 200 FLAC files to a FAT32 volume and back, every file
// equal byte for byte, and the tool's JSON on success and failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "RemovableImage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
// bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
#pragma GCC diagnostic pop

// A running `storage-cli watch`, read line by line.
class Watcher {
 public:
  // Starts the tool with its standard output on a pipe and the given folder as its removable root.
  // When the pipe or the start fails, pid_ stays or becomes -1 and nextLine ends up returning an
  // empty string.
  explicit Watcher(const fs::path& root) {
    int fds[2];
    // O_CLOEXEC closes both pipe ends in the child at exec; the copy that adddup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string env = "ORVALO_REMOVABLE_ROOT=" + root.string();
    std::vector<std::string> args = {testsupport::toolPath("storage-cli"), "watch", "--seconds", "120"};
    // These vectors hold bare pointers into args, env and environ, so those strings must stay
    // alive and unchanged until posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An inherited value is left out before the new one is added: with two entries of one name,
    // the child could read either.
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("ORVALO_REMOVABLE_ROOT=", 0) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the write end closed here, the child's exit brings end of file to out_, so a reader
    // stops at once and does not sit out its deadline.
    out_ = fds[0];
  }
  // The check on pid_ matters because kill with -1 signals every process the user may signal.
  // waitpid then reaps the child, so no zombie is left.
  ~Watcher() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // The next line the tool printed, or empty once the deadline passed.
  std::string nextLine(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      // The buffer is searched before the pipe, since one read may bring several lines: after a
      // read of two lines, the first is returned now and the second by the next call without
      // polling.
      if (const size_t newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      // A negative timeout would make poll wait without limit, so a spent deadline is caught
      // first; less than a millisecond left is cut to 0 and counts as spent.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(StorageCli, CopiesTwoHundredFlacFilesToFat32AndBack) {
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty())
    GTEST_SKIP() << why;
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac is not installed";
  const fs::path root = testsupport::makeTempDir("removable");
  const fs::path work = testsupport::makeTempDir("work");
  RemovableImage fat(RemovableImage::Kind::Fat32, work / "card.img", root / "CARD", 256u << 20);
  if (const std::string why = fat.mount(); !why.empty()) GTEST_SKIP() << "cannot mount a test volume here: " << why;

  // 200 short songs, each different, in two folders.
  const fs::path music = work / "Music";
  fs::create_directories(music / "Disc 1");
  fs::create_directories(music / "Disc 2");
  for (int i = 0; i < 200; ++i) {
    const fs::path wav = music / (i < 100 ? "Disc 1" : "Disc 2") / ("Track " + std::to_string(i) + ".wav");
    // The arithmetic is unsigned, so a remainder below 1000 wraps and the cast brings it back: for
    // i = 0 and n = 1, 3 - 1000 becomes -997. The factor i + 3 and the length make the songs
    // differ.
    testsupport::writeWav(wav, 4410 + uint32_t(i) * 7, 44100,
                          [i](uint32_t n) { return int16_t(((n * (i + 3)) % 2000) - 1000); });
  }
  // The WAV files are deleted as they are encoded, so the walk below meets FLAC files alone and
  // can count exactly 200.
  const auto encoded = testsupport::runTool("cd " + quoted(music) + " && flac -s --delete-input-file */*.wav");
  ASSERT_EQ(encoded.status, 0) << encoded.err;

  const std::string cli = std::string("ORVALO_REMOVABLE_ROOT=") + quoted(root) + " " + testsupport::toolPath("storage-cli");
  const auto there = testsupport::runTool(cli + " cp " + quoted(music) + " storage:///Music");
  ASSERT_EQ(there.status, 0) << there.out << there.err;
  EXPECT_TRUE(nlohmann::json::parse(there.out).at("ok").get<bool>());
  const auto listing = testsupport::runTool(cli + " ls 'storage:///Music/Disc 2'");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(nlohmann::json::parse(listing.out).at("entries").size(), 100u);
  const auto back = testsupport::runTool(cli + " cp storage:///Music " + quoted(work / "Back"));
  ASSERT_EQ(back.status, 0) << back.out << back.err;

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(music)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path relative = fs::relative(entry.path(), music);
    // Compared here, not by a cmp process per file: 400 processes were most of this test's time.
    const std::string original = testsupport::readFile(entry.path());
    // Two empty strings would compare equal, so an empty original must fail first.
    ASSERT_FALSE(original.empty()) << relative;
    for (const fs::path& copy : {fat.mountPoint() / "Music" / relative, work / "Back" / relative})
      EXPECT_TRUE(testsupport::readFile(copy) == original) << relative << " differs at " << copy;
  }
  EXPECT_EQ(files, 200);

  // A failure is JSON too, with the storage's code.
  const auto refused = testsupport::runTool(cli + " cp " + quoted(music / "Disc 1/Track 0.flac") + " 'storage:///Music/a:b.flac'");
  // FAT names cannot hold a colon. A refused copy exits with 1, while the incomplete command below
  // exits with 2.
  EXPECT_EQ(refused.status, 1);
  const auto error = nlohmann::json::parse(refused.out);
  EXPECT_FALSE(error.at("ok").get<bool>());
  EXPECT_EQ(error.at("error").at("code").get<long>(), 7);
  const auto usage = testsupport::runTool(cli + " cp onlyone");
  EXPECT_EQ(usage.status, 2);
}

TEST(StorageCli, WatchTellsVolumesComingAndGoing) {
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty())
    GTEST_SKIP() << why;
  const fs::path root = testsupport::makeTempDir("removable");
  const fs::path work = testsupport::makeTempDir("work");
  Watcher watch(root);
  // The first line is read before the volume is mounted, so the mount has to show up as an event
  // and not as part of the starting state.
  const auto first = nlohmann::json::parse(watch.nextLine());
  EXPECT_EQ(first.at("event"), "watching");
  EXPECT_FALSE(first.at("connected").get<bool>());
  RemovableImage fat(RemovableImage::Kind::Fat32, work / "card.img", root / "STICK");
  if (const std::string why = fat.mount(); !why.empty()) GTEST_SKIP() << "cannot mount a test volume here: " << why;
  const std::string connected = watch.nextLine();
  // An empty string means no line came; stopping here keeps parse from throwing on it.
  ASSERT_FALSE(connected.empty());
  EXPECT_EQ(nlohmann::json::parse(connected), (nlohmann::json{{"event", "connect"}, {"name", "STICK"}}));
  ASSERT_TRUE(fat.unmount());
  const std::string gone = watch.nextLine();
  ASSERT_FALSE(gone.empty());
  EXPECT_EQ(nlohmann::json::parse(gone), (nlohmann::json{{"event", "disconnect"}}));
}

}  // namespace
