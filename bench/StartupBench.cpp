// Start-up to a usable window: the time from the start of the process to the first paint of
// the window with the home tab (without the splash, which would cover it), over a generated
// 100,000-song imported library with a 10,000-song last-played list, beside the same start over
// an empty library. Each start runs in a fresh process (the library's managers live once per
// process), driven in-process through the application delegate the program uses; the median of
// several starts is printed for each, and their ratio. Goal: under 0.5 s.
// The window is shown as a user sees it: on $DISPLAY, or else on a virtual X display of a
// desktop's size that the benchmark starts (Xvfb), so the docked player panel appears with the
// window; --offscreen measures on Qt's offscreen platform instead, whose small screen gives the
// narrow layout without the panel.
//   startup_bench [--songs N] [--last-played N] [--runs N] [--offscreen]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "app/LiveShellServices.h"
#include "app/OvAppDelegate.h"
#include "library/db/DatabaseManager.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/DispatchQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "ui/kit/MainQueuePump.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void useHome(const fs::path& home) {
  ::setenv("ORVALO_HOME", home.c_str(), 1);
  // The Music folder index starts too: keep it off the user's own folder.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
}

// A virtual X server of a desktop's size (1920x1080), as the run command starts on a machine
// without a desktop; it ends with the object.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the number of the display it took once it accepts clients.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when Xvfb could not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The library and the last-played list a start finds.
int prepare(const fs::path& home, int songs, int lastPlayed) {
  useHome(home);
  const fs::path documents = home / "Documents";
  fs::create_directories(documents);
  if (songs > 0) {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    libraryfixture::LibraryShape shape;
    shape.songs = songs;
    libraryfixture::generateLibrary(db.userDBPath(), shape);
  }
  if (lastPlayed > 0) {
    DocumentMediaQuery query;
    query.loadSongsWithFilter({});
    MusicPlayManager::ItemList items;
    for (uint64_t i = 0; i < query.mediaItemCount() && items.size() < size_t(lastPlayed); ++i)
      items.push_back(query.mediaItemAtIndex(i));
    MusicPlayManager::sharedManager().saveUpdatedSongWithMediaList(items.front(), items);
    const bool saved = platform::RunLoop::main().runUntil(
        [] { return MusicPlayManager::lastPlayedMediaList().has_value(); }, std::chrono::seconds(120));
    if (!saved) {
      std::fprintf(stderr, "startup_bench: the last-played list was not saved\n");
      return 1;
    }
  }
  if (!platform::UserDefaults::standard().synchronize()) {
    std::fprintf(stderr, "startup_bench: the preferences were not written\n");
    return 1;
  }
  return 0;
}

// One start: prints the milliseconds to the window's first paint.
int runOnce(const fs::path& home, char* program) {
  useHome(home);
  const Clock::time_point start = Clock::now();
  int argc = 1;
  char* argv[] = {program, nullptr};
  QApplication app(argc, argv);
  ui::MainQueuePump pump;
  LiveShellServices services;
  shell::ShellServices::install(&services);
  screens::registerScreens();
  double paintedMs = -1, launchMs = -1;
  {
    OvAppDelegate delegate({.withSplash = false, .trace = false});
    QObject::connect(&delegate, &OvAppDelegate::windowPainted, &app, [&] {
      paintedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      QApplication::quit();
    });
    const Clock::time_point launch = Clock::now();
    delegate.didFinishLaunching({});
    launchMs = std::chrono::duration<double, std::milli>(Clock::now() - launch).count();
    QApplication::exec();
  }
  shell::ShellServices::install(nullptr);
  std::printf("first-paint-ms %.1f launch-steps-ms %.1f\n", paintedMs, launchMs);
  std::fflush(stdout);
  // The work the start left running ends before the statics it uses go, as in the program.
  if (!platform::shutdownWorkers(std::chrono::seconds(10))) std::_Exit(paintedMs < 0 ? 1 : 0);
  return paintedMs < 0 ? 1 : 0;
}

// Runs this program with `arguments`; its standard output.
std::string runChild(const std::vector<std::string>& arguments) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "startup_bench: a child failed\n");
  return out;
}

double medianStartMs(const std::string& self, const fs::path& home, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const std::string out = runChild({self, "--run", home.string()});
    double ms = -1;
    if (std::sscanf(out.c_str(), "first-paint-ms %lf", &ms) == 1 && ms >= 0) times.push_back(ms);
  }
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--prepare") return prepare(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 3 && std::string(argv[1]) == "--run") return runOnce(argv[2], argv[0]);

  int songs = 100000, lastPlayed = 10000, runs = 5;
  bool offscreen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--offscreen") {
      offscreen = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (option == "--songs") songs = std::atoi(argv[i + 1]);
    if (option == "--last-played") lastPlayed = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    ++i;
  }
  // The children inherit where the window shows.
  std::unique_ptr<VirtualDisplay> display;
  if (offscreen) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    if (!std::getenv("DISPLAY")) {
      display = std::make_unique<VirtualDisplay>();
      if (display->name().empty()) {
        std::fprintf(stderr, "startup_bench: no $DISPLAY and Xvfb did not start (or use --offscreen)\n");
        return 1;
      }
      ::setenv("DISPLAY", display->name().c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  std::printf("window on %s\n", offscreen ? "the offscreen platform" : (std::string("display ") + std::getenv("DISPLAY")).c_str());
  char pattern[] = "/tmp/orvalo-startup-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  const fs::path full = folder / "full", empty = folder / "empty";
  const auto prepareStart = Clock::now();
  runChild({argv[0], "--prepare", full.string(), std::to_string(songs), std::to_string(lastPlayed)});
  runChild({argv[0], "--prepare", empty.string(), "0", "0"});
  std::printf("libraries made in %.1f s (%d songs, %d last played)\n",
              std::chrono::duration<double>(Clock::now() - prepareStart).count(), songs, lastPlayed);
  // One start of each first, so neither side pays for a cold page cache alone.
  medianStartMs(argv[0], full, 1);
  medianStartMs(argv[0], empty, 1);
  const double fullMs = medianStartMs(argv[0], full, runs);
  const double emptyMs = medianStartMs(argv[0], empty, runs);
  std::printf("start to first paint, median of %d: %d songs + %d last played %.1f ms, empty library %.1f ms, ratio %.2f\n",
              runs, songs, lastPlayed, fullMs, emptyMs, emptyMs > 0 ? fullMs / emptyMs : 0.0);
  std::printf("goal: under 500 ms with the full library: %s\n", fullMs >= 0 && fullMs < 500 ? "met" : "not met");
  std::error_code error;
  fs::remove_all(folder, error);
  return 0;
}
