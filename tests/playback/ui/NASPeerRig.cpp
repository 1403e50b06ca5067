/*
 * Builds a throwaway network with two media programs in it for the tests and takes it down again.
 * The constructor runs setUp, which goes from tools to namespace, fixture files and configuration
 * before it starts the peers, since minidlna reads both files and configuration. The first step
 * that fails leaves its reason in why_, which is what makes available() false. The members double
 * as a record of how far setup came: an empty name or a negative number tells the destructor that
 * there is nothing to undo. A pid of -1 means no peer to signal or wait for.
 */
#include "NASPeerRig.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>
#include <vector>

#include "platform/Image.h"
#include "playback/upnp/UPnPPeerRig.h"

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool has(const char* tool) { return run(std::string("command -v ") + tool); }

// Appended, not "'" + ...: GCC 12 sees an overlapping copy in that which cannot happen (its bug 105651).
std::string quoted(const std::filesystem::path& path) { return std::string("'").append(path.string()).append("'"); }

// Gives at most the last four lines: with 10 lines it starts at index 6. A log that cannot be
// opened gives an empty string.
std::string tail(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  std::string out;
  for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) out += "  " + lines[i] + "\n";
  return out;
}

}  // namespace

NASPeerRig::NASPeerRig() {
  // After a failure only the peers are stopped here; the namespace, its descriptor and the folder
  // stay until the destructor.
  if (!setUp()) {
    stop(renderer_);
    stop(server_);
  }
}

NASPeerRig::~NASPeerRig() {
  // The peers go first, because they still use the namespace and the folder removed below.
  stop(renderer_);
  stop(server_);
  if (network_ >= 0) ::close(network_);
  if (!peerNamespace_.empty()) run("ip netns del " + peerNamespace_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// CLONE_NEWNET makes setns refuse a descriptor that is not of a network namespace.
bool NASPeerRig::join() const { return network_ >= 0 && ::setns(network_, CLONE_NEWNET) == 0; }

std::filesystem::path NASPeerRig::trackFile(int n) const {
  return folder_ / "media" / kFolderName / (trackTitle(n) + ".flac");
}

std::string NASPeerRig::trackTitle(int n) {
  char number[8];
  // Padded to three digits, 7 becomes "007", so that up to 999 the order by name is the order by
  // number.
  std::snprintf(number, sizeof number, "%03d", n);
  return std::string("夜の調べ ") + number;
}

bool NASPeerRig::setUp() {
  // The comma operator stores the reason and then returns false; the checks below use the same
  // form.
  if (geteuid() != 0) return why_ = "needs root for network namespaces", false;
  for (const char* tool : {"ip", "minidlnad", "gmediarender", "sox", "metaflac"}) {
    if (!has(tool)) return why_ = std::string("needs ") + tool, false;
  }
  // The process id keeps the names of test processes running side by side apart.
  peerNamespace_ = "ovnas-" + std::to_string(getpid());
  bool added = false;
  const std::string unjoined =
      UPnPPeerRig::joinPeerNamespace({peerNamespace_, kAppInterface, "vnaspeer", "10.78.0.2", "10.78.0.1"}, &added);
  // Cleared before the early return below, so that the destructor deletes the namespace only if
  // added was set.
  if (!added) peerNamespace_.clear();
  if (!unjoined.empty()) return why_ = unjoined, false;
  // Opened after the move, through thread-self, so it names the network this thread is in now.
  // O_CLOEXEC keeps the descriptor out of the peers.
  network_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (network_ < 0) return why_ = "cannot open the rig's network namespace", false;
  const std::string& ns = peerNamespace_;

  char pattern[] = "/tmp/ovnas-XXXXXX";
  if (!mkdtemp(pattern)) return why_ = "no temporary folder", false;
  folder_ = pattern;
  if (!makeFixtures()) return why_ = "cannot make the fixture files with sox and metaflac", false;

  std::ofstream conf(folder_ / "minidlna.conf");
  conf << "media_dir=A," << (folder_ / "media").string() << "\n"
       << "db_dir=" << (folder_ / "db").string() << "\nlog_dir=" << folder_.string() << "\n"
       << "network_interface=vnaspeer\nport=8200\nfriendly_name=" << kServerName << "\ninotify=no\n"
       << "album_art_names=cover.jpg\nnotify_interval=60\n";
  // Closed so that the whole configuration is on file before minidlnad reads it.
  conf.close();
  // With -d minidlnad stays in the foreground, so the pid from spawn remains the server's own.
  server_ = spawn("ip netns exec " + ns + " minidlnad -f " + quoted(folder_ / "minidlna.conf") + " -P " +
                      quoted(folder_ / "minidlna.pid") + " -d",
                  folder_ / "minidlna.log");
  // With sync=true the fake sink takes audio at playing speed, so a track lasts as long as it
  // would on a real device.
  renderer_ = spawn("ip netns exec " + ns + " gmediarender -I vnaspeer -f " + kRendererName +
                        " -u 6f0e0000-0000-4000-8000-0000000000c1"
                        " --gstout-audiopipe 'audioconvert ! audioresample ! fakesink sync=true'",
                    folder_ / "gmediarender.log");
  // Only a failed fork shows here; a program that ends just after its start is found by peerEnded.
  if (server_ < 0 || renderer_ < 0) return why_ = "cannot start the peers", false;
  return true;
}

namespace {

// Lowest byte first: 2822400 (0x2B1100) in 4 bytes becomes 00 11 2B 00.
void putLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A stereo DSF file (DSD64, one bit per sample, blocks of 4096 bytes per channel) of a second
// of DSD silence (the idle pattern 0x69), in the layout DSF files use.
bool writeSilentDsf(const std::filesystem::path& path) {
  constexpr uint64_t kRate = 2822400, kBlock = 4096, kChannels = 2;
  constexpr uint64_t kSamples = kRate;  // per channel
  // Rounded up to whole blocks: 352800 bytes per channel need 87 blocks, which makes 712704 data
  // bytes for both channels.
  constexpr uint64_t kBlocks = (kSamples / 8 + kBlock - 1) / kBlock;
  constexpr uint64_t kDataBytes = kBlocks * kBlock * kChannels;
  std::string file;
  file += "DSD ";
  putLE(file, 28, 8);
  // The size of the whole file: the three chunk headers and the data, 712796 bytes.
  putLE(file, 28 + 52 + 12 + kDataBytes, 8);
  putLE(file, 0, 8);  // no metadata chunk
  file += "fmt ";
  putLE(file, 52, 8);
  putLE(file, 1, 4);  // version
  putLE(file, 0, 4);  // DSD raw
  putLE(file, 2, 4);  // stereo
  putLE(file, kChannels, 4);
  putLE(file, kRate, 4);
  putLE(file, 1, 4);  // bits per sample
  putLE(file, kSamples, 8);
  putLE(file, kBlock, 4);
  putLE(file, 0, 4);
  file += "data";
  // A chunk's size counts its own 12 bytes of name and size.
  putLE(file, 12 + kDataBytes, 8);
  file.append(size_t(kDataBytes), char(0x69));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), std::streamsize(file.size()));
  // The flush brings out write errors still hidden by buffering; a folder that could not be made
  // also ends here as false.
  return bool(out.flush());
}

}  // namespace

bool NASPeerRig::makeFixtures() {
  const std::filesystem::path album = folder_ / "media" / kFolderName;
  std::filesystem::create_directories(album);
  std::filesystem::create_directories(folder_ / "db");
  const std::filesystem::path tone = folder_ / "tone.flac";
  // One tone of a second is made once and copied for each track, so the copies differ only in name
  // and tags.
  if (!run("sox -n -r 8000 -c 1 -b 16 " + quoted(tone) + " synth 1 sine 440")) return false;
  // Each file named and tagged with its title; one metaflac run tags them all.

  std::ofstream script(folder_ / "tag.sh");
  for (int n = 1; n <= kFolderTracks; ++n) {
    const std::filesystem::path file = trackFile(n);
    std::filesystem::copy_file(tone, file);
    // The exit on failure carries a single failed tagging through to the script's status, which
    // run checks.
    script << "metaflac --set-tag='TITLE=" << trackTitle(n) << "' --set-tag='ARTIST=月光楽団' --set-tag='ALBUM="
           << kFolderName << "' --set-tag='TRACKNUMBER=" << n << "' " << quoted(file) << " || exit 1\n";
  }
  script.close();
  if (!run("sh " + quoted(folder_ / "tag.sh"))) return false;
  if (!writeSilentDsf(folder_ / "media" / kDsdFolderName / (std::string(kDsdTitle) + ".dsf"))) return false;
  // A cover picture for the folder: a blue square.
  platform::Data pixels(64 * 64 * 4, 0);
  // Four bytes per pixel: the third is blue and the fourth opacity.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 2] = 255, pixels[i + 3] = 255;
  auto image = platform::Image::fromPixels(64, 64, std::move(pixels));
  auto jpeg = image ? image->jpegRepresentation(0.9) : std::nullopt;
  if (!jpeg) return false;
  std::ofstream cover(album / "cover.jpg", std::ios::binary);
  cover.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
  return bool(cover.flush());
}

// Returns the child's pid, or -1 if the fork fails. The exec in the command line replaces the
// shell, so signals sent to that pid reach the peer and not a shell around it.
pid_t NASPeerRig::spawn(const std::string& command, const std::filesystem::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The peers run in one fixed language whatever the check's: minidlna names its containers
    // ("Music", "Folders") in the language of its environment.
    const std::string line = "exec env -u LANGUAGE -u LC_MESSAGES LC_ALL=C.UTF-8 " + command + " >" + quoted(log) + " 2>&1";
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell cannot be started; _exit leaves the parent's buffered output and
    // exit handlers alone in the child.
    _exit(127);
  }
  return pid;
}

std::string NASPeerRig::peerEnded() {
  for (auto [pid, name, log] : {std::tuple{&server_, "minidlna", folder_ / "minidlna.log"},
                                std::tuple{&renderer_, "gmediarender", folder_ / "gmediarender.log"}}) {
    int status = 0;
    // WNOHANG makes this a look without waiting. It also reaps an ended peer, whose pid may then
    // be reused, so the member is set to -1 through the pointer and later calls pass over it.
    if (*pid > 0 && waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return std::string(name) + (WIFSIGNALED(status) ? " killed by signal " + std::to_string(WTERMSIG(status))
                                                      : " exited with " + std::to_string(WEXITSTATUS(status))) +
             ", its log ends:\n" + tail(log);
    }
  }
  return {};
}

void NASPeerRig::stop(pid_t& pid) {
  // Makes a second call harmless, as when the destructor follows a failed setup.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Bounded: a peer that does not end within 15 s is killed.
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    // A pidfd turns readable when its process ends, so poll answers 0 only when the time is up. A
    // server still held by SIGSTOP does not act on SIGTERM and takes this way out.
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 15000) == 0) kill(pid, SIGKILL);
    close(fd);
  } else {
    // Without a pidfd there is no bounded wait, so the peer is killed at once.
    kill(pid, SIGKILL);
  }
  // Reaps the child, so that no zombie is left and the pid is free.
  waitpid(pid, nullptr, 0);
  pid = -1;
}
