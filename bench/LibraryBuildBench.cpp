// Library build speed and memory beside MPD's database update of the same folder, in the same
// run. The corpus is a generated Music folder (LibraryCorpus: every imported format, artist/
// album/track folders) placed as a home's Documents folder; MPD gets the same folder as its
// music directory.
//
// Speed, in turns (ours, then MPD; the order flips every turn):
// - first build: `library-cli build --home HOME` with no library database, against MPD started
//   on an empty database and sent `update`, timed from the command until `status` no longer
//   shows `updating_db` and its database file has been saved;
// - no-change rebuild: the same again over the library both have just built.
// Medians in files per second, and our rate over MPD's (goals: at least 1 for the first build,
// at least 5 for the no-change rebuild).
//
// Memory: the resident-set high-water mark of the build process (ru_maxrss of the child) for a
// first build as the corpus grows (1,000 to 20,000 files by default), with MPD's (VmHWM of the
// daemon after its update) beside it, and whether ours stays flat.
//
// MPD runs its update on a thread of the idle scheduling policy (SCHED_IDLE); our build runs
// with the same policy (chrt --idle), or a loaded machine would starve MPD alone. The load
// average is printed before and after: figures taken on a busy machine scatter.
//
// With --music the same is measured for the Music-folder index (the device music library): the
// corpus is placed as the home's Music folder and ours is `library-cli index-music --folder DIR`
// with the home as ORVALO_HOME, its database beside the app's data.
//
// MPD runs with a private configuration in the work folder: its own database, state and pid
// files, a unix socket for the only listener and a null audio output. Its page-cache state is
// the same as ours: the corpus has just been written, and every tool reads it warm.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "LibraryCorpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kLibraryCli = ORVALO_LIBRARY_CLI;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// MPD as a child daemon with a private configuration, spoken to over its unix socket.
// Which file a path names and when it was last written: a file replaced or rewritten gets
// another stamp.
struct FileStamp {
  ino_t inode;
  timespec modified;
  off_t bytes;
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.bytes == b.bytes;
  }
};

std::optional<FileStamp> stampOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_ino, info.st_mtim, info.st_size};
}

class MpdPeer {
 public:
  MpdPeer(fs::path folder, fs::path musicFolder) : folder_(std::move(folder)), music_(std::move(musicFolder)) {
    fs::create_directories(folder_ / "playlists");
    std::ofstream config(folder_ / "mpd.conf");
    config << "music_directory \"" << music_.string() << "\"\n"
           << "playlist_directory \"" << (folder_ / "playlists").string() << "\"\n"
           << "db_file \"" << databaseFile().string() << "\"\n"
           << "state_file \"" << (folder_ / "state").string() << "\"\n"
           << "pid_file \"" << (folder_ / "pid").string() << "\"\n"
           << "log_file \"" << (folder_ / "log").string() << "\"\n"
           << "bind_to_address \"" << socketPath().string() << "\"\n"
           << "auto_update \"no\"\n"
           << "zeroconf_enabled \"no\"\n"
           << "filesystem_charset \"UTF-8\"\n"
           << "log_level \"warning\"\n"
           << "audio_output {\n  type \"null\"\n  name \"bench\"\n  mixer_type \"none\"\n}\n";
    if (!config) throw std::runtime_error("cannot write the MPD configuration");
  }
  ~MpdPeer() { stop(); }

  fs::path databaseFile() const { return folder_ / "database"; }

  void start() {
    stop();
    std::vector<std::string> args = {"mpd", "--no-daemon", (folder_ / "mpd.conf").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (folder_ / "output").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, "mpd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start mpd (is it installed?)");
    const auto start = Clock::now();
    while ((socket_ = connectSocket()) < 0) {
      if (secondsSince(start) > 30 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("mpd did not open its socket; see " + output + " and " + (folder_ / "log").string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (readResponse().rfind("OK MPD", 0) != 0) throw std::runtime_error("mpd did not greet");
  }

  void stop() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  // Sends `update` and waits until `status` no longer shows updating_db; the seconds taken.
  // MPD saves a changed database on its main thread just after the update thread ends,
  // possibly after `status` has stopped showing it: when the update is to change the
  // database, the wait goes on until the database file has been written, so that the save is
  // counted where it belongs rather than delaying the next command.
  double update(bool changesDatabase) {
    const std::optional<FileStamp> before = stampOf(databaseFile());
    const auto start = Clock::now();
    if (command("update").find("updating_db:") == std::string::npos) throw std::runtime_error("mpd refused update");
    while (command("status").find("updating_db:") != std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (changesDatabase && stampOf(databaseFile()) == before) {
      if (secondsSince(start) > 600) throw std::runtime_error("mpd did not save its database");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return secondsSince(start);
  }

  // The song count of MPD's database.
  long songs() {
    const std::string stats = command("stats");
    const size_t at = stats.find("songs: ");
    return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + 7);
  }

  // CPU seconds (user + system, every thread) the daemon has used so far.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) : state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
      if (number >= 14) ticks += std::atof(field.c_str());
    return ticks / double(::sysconf(_SC_CLK_TCK));
  }

  // The daemon's resident-set high-water mark so far.
  long peakKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }

 private:
  fs::path socketPath() const { return folder_ / "socket"; }

  int connectSocket() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath().string();
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
  }

  // Lines up to and including "OK" (or the greeting, or an "ACK" line).
  std::string readResponse() {
    std::string response;
    char buffer[4096];
    while (true) {
      const size_t lineStart = response.rfind('\n', response.size() >= 2 ? response.size() - 2 : 0);
      const std::string last = response.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
      if (!response.empty() && response.back() == '\n' &&
          (last == "OK\n" || last.rfind("ACK ", 0) == 0 || last.rfind("OK MPD", 0) == 0))
        return response;
      const ssize_t n = ::read(socket_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("mpd closed its socket");
      response.append(buffer, size_t(n));
    }
  }

  std::string command(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(socket_, line.data(), line.size()) != ssize_t(line.size()))
      throw std::runtime_error("cannot write to mpd");
    const std::string response = readResponse();
    if (response.find("ACK ") != std::string::npos) throw std::runtime_error("mpd: " + response);
    return response;
  }

  fs::path folder_, music_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

struct Options {
  int files = 5000;
  int turns = 5;
  std::vector<int> memorySizes = {1000, 2000, 5000, 10000, 20000};
  bool keep = false;
  bool music = false;  // the Music-folder index instead of the imported-file library
};

// Which library the runs build; set once from the options.
bool gMusic = false;

// The folder of the home that holds the corpus.
fs::path corpusFolderOf(const fs::path& home) { return home / (gMusic ? "Music" : "Documents"); }

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) {
      options.files = std::atoi(argv[++i]);
    } else if (arg == "--turns" && i + 1 < argc) {
      options.turns = std::atoi(argv[++i]);
    } else if (arg == "--memory-sizes" && i + 1 < argc) {
      options.memorySizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string size; std::getline(list, size, ',');)
        if (!size.empty()) options.memorySizes.push_back(std::atoi(size.c_str()));
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--music") {
      options.music = true;
    } else {
      std::fprintf(stderr,
                   "usage: library_build_bench [--files N] [--turns N] [--memory-sizes N,N,...] [--keep] [--music]\n"
                   "  --memory-sizes with no sizes (\"\") skips the memory sweep; --keep leaves the work folder\n");
      std::exit(2);
    }
  }
  if (options.files <= 0 || options.turns <= 0) {
    std::fprintf(stderr, "files and turns must be positive\n");
    std::exit(2);
  }
  std::sort(options.memorySizes.begin(), options.memorySizes.end());
  return options;
}

// Our build of HOME's Documents folder in a child process, with the idle scheduling policy
// that MPD gives its update thread, so that on a busy machine both yield alike. A failed run
// is fatal (a bench of a build that does not build measures nothing).
benchsupport::ChildRun ourBuild(const fs::path& home) {
  const benchsupport::ChildRun run =
      gMusic ? benchsupport::runChild({"chrt", "--idle", "0", "env", "ORVALO_HOME=" + home.string(), kLibraryCli,
                                       "index-music", "--folder", corpusFolderOf(home).string()})
             : benchsupport::runChild({"chrt", "--idle", "0", kLibraryCli, "build", "--home", home.string()});
  if (run.wall < 0) throw std::runtime_error(kLibraryCli + " build --home " + home.string() + " failed");
  return run;
}

void forgetOurLibrary(const fs::path& home) {
  const fs::path folder = gMusic ? home / "MusicLibrary" : home / "Documents";
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    fs::remove(folder / (std::string(".ovmedia.db") + suffix));
}

// Our song count, through the list command (the build's own summary is for people).
long ourSongs(const fs::path& home) {
  const std::string command =
      gMusic ? "ORVALO_HOME='" + home.string() + "' '" + kLibraryCli + "' list songs --source music --folder '" +
                   corpusFolderOf(home).string() + "' 2>/dev/null"
             : "'" + kLibraryCli + "' list songs --home '" + home.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) return -1;
  const size_t at = out.find("\"count\": ");
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 9);
}

// An MPD database of nothing, so that a first build can start from `update` rather than from
// the update MPD runs by itself when it finds no database at start.
void makeEmptyMpdDatabase(const fs::path& folder, fs::path& emptyDatabase) {
  const fs::path emptyMusic = folder / "empty-music";
  fs::create_directories(emptyMusic);
  MpdPeer mpd(folder / "mpd-empty", emptyMusic);
  mpd.start();
  mpd.update(false);
  mpd.stop();
  if (!fs::exists(mpd.databaseFile())) throw std::runtime_error("mpd wrote no database");
  emptyDatabase = folder / "empty-mpd-database";
  fs::copy_file(mpd.databaseFile(), emptyDatabase, fs::copy_options::overwrite_existing);
}

// Wall and CPU seconds of each run of one kind.
struct Runs {
  std::vector<double> wall, cpu;
  void add(double wallSeconds, double cpuSeconds) {
    wall.push_back(wallSeconds);
    cpu.push_back(cpuSeconds);
  }
};

struct SpeedFigures {
  Runs ourFirst, ourRebuild, mpdFirst, mpdRebuild;
};

SpeedFigures measureSpeed(const Options& options, const fs::path& home, MpdPeer& mpd, const fs::path& emptyDatabase) {
  SpeedFigures figures;
  auto ours = [&] {
    forgetOurLibrary(home);
    const benchsupport::ChildRun first = ourBuild(home);
    figures.ourFirst.add(first.wall, first.cpu);
    const benchsupport::ChildRun rebuild = ourBuild(home);
    figures.ourRebuild.add(rebuild.wall, rebuild.cpu);
  };
  auto theirs = [&] {
    mpd.stop();
    fs::copy_file(emptyDatabase, mpd.databaseFile(), fs::copy_options::overwrite_existing);
    mpd.start();
    double cpu = mpd.cpuSeconds();
    const double first = mpd.update(true);
    figures.mpdFirst.add(first, mpd.cpuSeconds() - cpu);
    cpu = mpd.cpuSeconds();
    const double rebuild = mpd.update(false);
    figures.mpdRebuild.add(rebuild, mpd.cpuSeconds() - cpu);
  };
  for (int turn = 0; turn < options.turns; ++turn) {
    if (turn % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
    std::printf("  turn %d: first build ours %.2f s, MPD %.2f s; no-change rebuild ours %.3f s, MPD %.3f s\n", turn + 1,
                figures.ourFirst.wall.back(), figures.mpdFirst.wall.back(), figures.ourRebuild.wall.back(),
                figures.mpdRebuild.wall.back());
    std::fflush(stdout);
  }
  const long ourCount = ourSongs(home), mpdCount = mpd.songs();
  std::printf("  songs in the library: ours %ld, MPD %ld (of %d files)\n", ourCount, mpdCount, options.files);
  if (ourCount != options.files)
    std::printf("  warning: our library does not hold every file; the rates below count files, not songs\n");
  mpd.stop();
  return figures;
}

void measureMemory(const Options& options, const librarycorpus::LibraryCorpus& corpus, const fs::path& work,
                   const fs::path& emptyDatabase) {
  const fs::path home = work / "memory-home", documents = corpusFolderOf(home);
  fs::create_directories(documents);
  MpdPeer mpd(work / "mpd-memory", documents);
  std::printf("\nPeak memory of a build (resident-set high-water mark, MiB):\n");
  std::printf("  %8s  %12s  %12s  %14s\n", "files", "ours first", "MPD first", "ours no-change");
  int written = 0;
  std::vector<std::pair<int, long>> ours;
  for (int size : options.memorySizes) {
    corpus.write(documents, written, size);
    written = size;
    forgetOurLibrary(home);
    const long ourPeak = ourBuild(home).peakKiB;
    const long ourRebuildPeak = ourBuild(home).peakKiB;
    mpd.stop();
    fs::copy_file(emptyDatabase, mpd.databaseFile(), fs::copy_options::overwrite_existing);
    mpd.start();
    mpd.update(true);
    const long mpdPeak = mpd.peakKiB();
    mpd.stop();
    ours.emplace_back(size, ourPeak);
    std::printf("  %8d  %12.1f  %12.1f  %14.1f\n", size, double(ourPeak) / 1024, double(mpdPeak) / 1024,
                double(ourRebuildPeak) / 1024);
    std::fflush(stdout);
  }
  if (ours.size() >= 2) {
    const auto& [firstSize, firstPeak] = ours.front();
    const auto& [lastSize, lastPeak] = ours.back();
    const double growth = double(lastPeak - firstPeak) / 1024;
    const double perThousand = growth / (double(lastSize - firstSize) / 1000);
    // Flat: the largest corpus costs at most a tenth more than the smallest.
    const bool flat = double(lastPeak) <= double(firstPeak) * 1.10;
    std::printf("  ours first build from %d to %d files: %+.1f MiB (%.2f MiB per 1,000 files): %s\n", firstSize,
                lastSize, growth, perThousand, flat ? "flat" : "grows");
  }
}

}  // namespace

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen + " (" + std::to_string(std::thread::hardware_concurrency()) + " cores)";
}

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  gMusic = options.music;
  std::printf("Load average at start: %s\n", loadAverage().c_str());
  const fs::path work = fs::temp_directory_path() / ("orvalo-library-build-bench-" + std::to_string(::getpid()));
  int status = 0;
  try {
    const fs::path home = work / "home", documents = corpusFolderOf(home);
    fs::create_directories(documents);
    auto start = Clock::now();
    const librarycorpus::LibraryCorpus corpus(work / "prototypes");
    const uint64_t bytes = corpus.write(documents, 0, options.files);
    std::printf("Corpus: %d files, %.1f MB, written in %.2f s:", options.files, double(bytes) / 1e6,
                secondsSince(start));
    for (const auto& [kind, count] : corpus.kindsOf(options.files)) std::printf(" %s %d,", kind.c_str(), count);
    std::printf("\n\n");

    fs::path emptyDatabase;
    makeEmptyMpdDatabase(work, emptyDatabase);
    MpdPeer mpd(work / "mpd", documents);
    std::printf("Build of %d files, %d turns (ours: %s %s; MPD: update):\n", options.files, options.turns,
                kLibraryCli.c_str(), gMusic ? "index-music of the Music folder" : "build");
    const SpeedFigures figures = measureSpeed(options, home, mpd, emptyDatabase);
    const double files = options.files;
    auto line = [files](const char* name, const Runs& ours, const Runs& theirs, const char* goal) {
      const double ourWall = benchsupport::median(ours.wall), mpdWall = benchsupport::median(theirs.wall);
      const double ourCpu = benchsupport::median(ours.cpu), mpdCpu = benchsupport::median(theirs.cpu);
      std::printf("  %-18s ours %8.0f files/s (%.3f s)  MPD %8.0f files/s (%.3f s)  ratio %.2fx (goal >= %s)\n", name,
                  files / ourWall, ourWall, files / mpdWall, mpdWall, mpdWall / ourWall, goal);
      std::printf("  %-18s CPU: ours %.3f s, MPD %.3f s; MPD's CPU over ours %.2fx\n", "", ourCpu, mpdCpu,
                  mpdCpu / ourCpu);
    };
    std::printf("medians (wall time; CPU time is user + system of every thread):\n");
    line("first build", figures.ourFirst, figures.mpdFirst, "1");
    line("no-change rebuild", figures.ourRebuild, figures.mpdRebuild, "5");
    std::fflush(stdout);
    fs::remove_all(home);

    if (!options.memorySizes.empty()) measureMemory(options, corpus, work, emptyDatabase);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "library_build_bench: %s\n", e.what());
    status = 1;
  }
  std::printf("Load average at end: %s\n", loadAverage().c_str());
  if (options.keep) {
    std::printf("work folder kept: %s\n", work.c_str());
  } else {
    std::error_code error;
    fs::remove_all(work, error);
  }
  return status;
}
