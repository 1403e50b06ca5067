/*
 * Formats a file-system image, starts the FUSE daemon that serves it and takes both down again,
 * judging by the mount table whether the volume is there. mount() formats once, attaches a loop
 * device for exFAT, spawns the daemon and waits until the mount point is listed or the daemon
 * ends. unmount() works from what those steps left in two shared fields: daemon_, -1 when no child
 * is left to reap, and loop_, empty when no device is attached.
 */
#include "RemovableImage.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "storage/removable/MountInfo.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

std::string mountTable() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The comparison is by text, so the mount point has to be spelled as the kernel lists it: absolute
// and without a trailing slash.
bool mountedAt(const fs::path& point) {
  for (const auto& entry : MountInfo::parse(mountTable()))
    if (entry.mountPoint == point.string()) return true;
  return false;
}

// Returns at once with the running child's pid, or -1 when it could not start; the caller has to
// reap it. The argument pointers lead into args, which outlives the spawn call.
pid_t spawnQuiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A descriptor of the child that turns readable when it ends; -1 when there is none. (Called
// through syscall: the C library's header declares it without C linkage.)
int pidfdOf(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the child has ended, waiting up to the deadline for its pidfd to say so.
bool reap(pid_t pid, Clock::duration deadline) {
  const int ended = pidfdOf(pid);
  if (ended >= 0) {
    pollfd ready{ended, POLLIN, 0};
    const int limitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count());
    const int polled = ::poll(&ready, 1, limitMs);
    ::close(ended);
    if (polled <= 0) return false;
  }
  int status = 0;
  // A readable pidfd means the child has ended, so this wait returns at once; without a pidfd it
  // only looks. A negative result counts as ended, as when the child was already reaped.
  const pid_t done = ::waitpid(pid, &status, ended >= 0 ? 0 : WNOHANG);
  return done == pid || done < 0;
}

struct Ran {
  int status = -1;
  std::string out;
};

// A shell command's status and output (standard error too); kept free of the test framework so
// that the window checks mount their volumes with it as well.
Ran runShell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!pipe) return ran;
  char chunk[512];
  while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) ran.out.append(chunk, n);
  const int status = ::pclose(pipe);
  // A command that exits with 3 gives 3; one killed by a signal gives -1, the same as a pipe that
  // never opened.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string run(const std::string& command) {
  const Ran ran = runShell(command);
  return ran.status == 0 ? std::string() : command + ": " + ran.out;
}

bool haveProgram(const std::string& name) { return runShell("command -v " + name + " >/dev/null").status == 0; }

}  // namespace

std::string RemovableImage::unavailableReason(Kind kind) {
  if (::geteuid() != 0) return "mounting test volumes needs root";
  if (!fs::exists("/dev/fuse")) return "no /dev/fuse on this machine";
  const std::vector<std::string> tools = kind == Kind::Fat32
                                             ? std::vector<std::string>{"fusefat", "mkfs.vfat"}
                                             : std::vector<std::string>{"mount.exfat-fuse", "mkfs.exfat", "losetup"};
  for (const auto& tool : tools)
    if (!haveProgram(tool)) return tool + " is not installed (scripts/install-deps)";
  return {};
}

RemovableImage::RemovableImage(Kind kind, fs::path image, fs::path mountPoint, uint64_t bytes)
    : kind_(kind), image_(std::move(image)), mountPoint_(std::move(mountPoint)), bytes_(bytes) {}

RemovableImage::~RemovableImage() { unmount(); }

bool RemovableImage::isMounted() const { return mountedAt(mountPoint_); }

std::string RemovableImage::mount(bool readOnly) {
  fs::create_directories(mountPoint_);
  // formatted_ is set only after mkfs succeeds, so a failed attempt starts over with an emptied
  // image, while a later mount keeps the files already on the volume.
  if (!formatted_) {
    { std::ofstream(image_, std::ios::binary); }
    fs::resize_file(image_, bytes_);
    const std::string made = kind_ == Kind::Fat32 ? run("mkfs.vfat -F 32 '" + image_.string() + "' >/dev/null")
                                                  : run("mkfs.exfat '" + image_.string() + "' >/dev/null");
    if (!made.empty()) return made;
    formatted_ = true;
  }
  if (kind_ == Kind::Fat32) {
    daemon_ = spawnQuiet({"fusefat", "-f", "-o", readOnly ? "ro" : "rw+", image_.string(), mountPoint_.string()});
  } else {
    const Ran attached = runShell("losetup -f --show '" + image_.string() + "'");
    if (attached.status != 0) return "losetup: " + attached.out;
    // losetup prints the device and a newline: "/dev/loop3\n" becomes "/dev/loop3".
    loop_ = attached.out.substr(0, attached.out.find('\n'));
    // Debug mode keeps the daemon in the foreground, so the test owns it.
    std::vector<std::string> command{"mount.exfat-fuse", "-d"};
    if (readOnly) command.insert(command.end(), {"-o", "ro"});
    command.insert(command.end(), {loop_, mountPoint_.string()});
    daemon_ = spawnQuiet(command);
  }
  if (daemon_ < 0) return "cannot start the file-system daemon";
  // Woken by each change of the mount table (its file polls as urgent data then) and by the
  // daemon's end.
  const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  const int daemonEnd = pidfdOf(daemon_);
  auto finish = [&](std::string result) {
    if (table >= 0) ::close(table);
    if (daemonEnd >= 0) ::close(daemonEnd);
    if (!result.empty()) unmount();
    return result;
  };
  const auto end = Clock::now() + kDeadline;
  for (;;) {
    // The table was opened before the first check, so a mount that lands between this check and
    // the poll still wakes it.
    if (mountedAt(mountPoint_)) return finish({});
    int status = 0;
    if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
      // waitpid has just reaped the child and its pid may be reused, so the unmount() in finish
      // must not wait for it or kill it.
      daemon_ = -1;
      return finish("the file-system daemon ended without mounting");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return finish("the volume did not appear in the mount table");
    pollfd changes[] = {{table, POLLPRI, 0}, {daemonEnd, POLLIN, 0}};
    ::poll(changes, 2, int(left.count()));
  }
}

// Leaves daemon_ set, since the daemon lives on while files are open; call waitForDaemon() before
// mounting again, as mount() overwrites the pid.
void RemovableImage::detachLazily() { ::umount2(mountPoint_.c_str(), MNT_DETACH); }

bool RemovableImage::waitForDaemon() {
  if (daemon_ < 0) return true;
  const bool ended = reap(daemon_, kDeadline);
  if (ended) daemon_ = -1;
  return ended;
}

// The mount goes first, because the daemon ends once its file system is unmounted, and the loop
// device last, because the daemon has it open. Steps with nothing to do are skipped, so a repeated
// call returns true.
bool RemovableImage::unmount() {
  bool clean = true;
  if (mountedAt(mountPoint_) && ::umount2(mountPoint_.c_str(), 0) != 0) {
    clean = false;
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  if (daemon_ > 0 && !reap(daemon_, kDeadline)) {
    clean = false;
    ::kill(daemon_, SIGKILL);
    // SIGKILL ends a stopped daemon too; this second wait collects it.
    reap(daemon_, kDeadline);
  }
  daemon_ = -1;
  if (!loop_.empty()) {
    run("losetup -d " + loop_);
    loop_.clear();
  }
  return clean;
}
