#include "UPnPPeerRig.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool has(const char* tool) { return run(std::string("command -v ") + tool); }

// Whether the process has a handler of its own for `signal` (its SigCgt mask).
bool handles(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1u;
  }
  return false;
}

// Waits until the process handles SIGTERM (or has ended, or `limit` has passed). The renderer's
// handler is the last step of its start-up: it announces itself and serves its description and
// its actions a few hundred milliseconds before, and a SIGTERM in between ends it on the spot,
// without a byebye.
void awaitSIGTERMHandler(pid_t pid, std::chrono::seconds limit) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  pollfd ended{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!handles(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline && poll(&ended, 1, 10) == 0) {
  }
  close(fd);
}

// No duplicate address detection on a link's ends: libupnp cannot bind an interface whose IPv6
// address is still tentative (a peer retries its start for a second or two, UPNP_E_SOCKET_BIND).
// Set before the link comes up, when the detection would start.
bool noAddressDetection(const std::string& ns, const std::string& interface) {
  const std::string setting = "sysctl -qw net.ipv6.conf." + interface + ".accept_dad=0";
  return run(ns.empty() ? setting : "ip netns exec " + ns + " " + setting);
}

}  // namespace

UPnPPeerRig::UPnPPeerRig(int folderTracks, std::string rendererName)
    : folderTracks_(std::max(2, folderTracks)), rendererName_(std::move(rendererName)) {
  if (!setUp()) {
    stop(renderer_);
    stop(server_);
  }
}

UPnPPeerRig::~UPnPPeerRig() {
  stop(secondRenderer_);
  stop(renderer_);
  stop(server_);
  if (!peerNamespace_.empty()) run("ip netns del " + peerNamespace_);
  if (!secondNamespace_.empty()) run("ip netns del " + secondNamespace_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string UPnPPeerRig::joinPeerNamespace(const PeerLink& link, bool* added) {
  *added = false;
  // Threads made from here on (the stack's and ours) inherit the namespace of this thread.
  if (unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace";
  const std::string& ns = link.peerNamespace;
  if (!run("ip netns add " + ns)) return "cannot add a named network namespace";
  *added = true;
  const std::string& app = link.appInterface;
  const std::string& peer = link.peerInterface;
  const bool linked = run("ip link set lo up") &&
                      run("ip link add " + app + " type veth peer name " + peer + " netns " + ns) &&
                      run("ip -n " + ns + " link set lo up") &&
                      run("ip addr add " + link.appAddress + "/24 dev " + app) &&
                      run("ip -n " + ns + " addr add " + link.peerAddress + "/24 dev " + peer) &&
                      noAddressDetection("", app) && noAddressDetection(ns, peer) &&
                      run("ip link set " + app + " up multicast on") &&
                      run("ip -n " + ns + " link set " + peer + " up multicast on") &&
                      run("ip route add 239.0.0.0/8 dev " + app) &&
                      run("ip -n " + ns + " route add 239.0.0.0/8 dev " + peer);
  return linked ? std::string() : "cannot join the namespaces with a veth pair";
}

bool UPnPPeerRig::setUp() {
  if (geteuid() != 0) return why_ = "needs root for network namespaces", false;
  for (const char* tool : {"ip", "minidlnad", "gmediarender", "sox"}) {
    if (!has(tool)) return why_ = std::string("needs ") + tool, false;
  }
  peerNamespace_ = "ovpeer-" + std::to_string(getpid());
  bool added = false;
  const std::string unjoined =
      joinPeerNamespace({peerNamespace_, kAppInterface, "vpeer", "10.77.0.2", kPeerAddress}, &added);
  if (!added) peerNamespace_.clear();
  if (!unjoined.empty()) return why_ = unjoined, false;
  const std::string& ns = peerNamespace_;
  const std::string id = std::to_string(getpid());
  // The second link leads to a namespace of its own: a device's libupnp sends its announcements
  // along its multicast route, so two links of one namespace would both announce on the first.
  secondNamespace_ = "ovpeer2-" + id;
  const std::string ns2 = secondNamespace_;
  if (!run("ip netns add " + ns2)) {
    secondNamespace_.clear();
    return why_ = "cannot add a second named network namespace", false;
  }
  const bool secondLinked = run("ip link add vapp2 type veth peer name vpeer2 netns " + ns2) &&
                            run("ip -n " + ns2 + " link set lo up") &&
                            run("ip addr add 10.78.0.2/24 dev vapp2") &&
                            run("ip -n " + ns2 + " addr add 10.78.0.1/24 dev vpeer2") &&
                            noAddressDetection("", "vapp2") && noAddressDetection(ns2, "vpeer2") &&
                            run("ip link set vapp2 up multicast on") &&
                            run("ip -n " + ns2 + " link set vpeer2 up multicast on") &&
                            run("ip -n " + ns2 + " route add 239.0.0.0/8 dev vpeer2");
  if (!secondLinked) return why_ = "cannot make the second link", false;

  char pattern[] = "/tmp/ovupnp-XXXXXX";
  if (!mkdtemp(pattern)) return why_ = "no temporary folder", false;
  folder_ = pattern;
  if (!makeFixtures()) return why_ = "cannot make the fixture files with sox", false;

  std::ofstream conf(folder_ / "minidlna.conf");
  conf << "media_dir=A," << (folder_ / "media").string() << "\n"
       << "db_dir=" << (folder_ / "db").string() << "\nlog_dir=" << folder_.string() << "\n"
       << "network_interface=vpeer\nport=8200\nfriendly_name=" << kServerName << "\ninotify=no\n"
       << "notify_interval=60\n";
  conf.close();
  server_ = spawn("ip netns exec " + ns + " minidlnad -f " + (folder_ / "minidlna.conf").string() + " -P " +
                      (folder_ / "minidlna.pid").string() + " -d",
                  folder_ / "minidlna.log");
  renderer_ = startRenderer(rendererName_, kRendererUDN);
  if (server_ < 0 || renderer_ < 0) return why_ = "cannot start the peers", false;
  return true;
}

bool UPnPPeerRig::makeFixtures() {
  const std::filesystem::path many = folder_ / "media" / "many";
  std::filesystem::create_directories(many);
  std::filesystem::create_directories(folder_ / "media" / "long");
  std::filesystem::create_directories(folder_ / "db");
  const std::string tone = (folder_ / "tone.flac").string();
  if (!run("sox -n -r 8000 -c 1 -b 16 '" + tone + "' synth 1 sine 440")) return false;
  // Titles come from the names of untagged files; one tagged title holds a literal "&amp;".
  for (int i = 1; i <= folderTracks_ - 2; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %03d.flac", i);
    std::filesystem::copy_file(tone, many / name);
  }
  std::filesystem::copy_file(tone, many / "Tom & Jerry.flac");
  return run("sox -n --comment 'TITLE=R&amp;B' -r 8000 -c 1 -b 16 '" + (many / "tagged.flac").string() +
             "' synth 1 sine 440") &&
         run("sox -n -r 8000 -c 1 -b 16 '" + (folder_ / "media" / "long" / "Long tone.flac").string() +
             "' synth 60 sine 440");
}

pid_t UPnPPeerRig::spawn(const std::string& command, const std::filesystem::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The peers run in one fixed language whatever the test's: minidlna names its containers in
    // the language of its environment.
    const std::string line =
        "exec env -u LANGUAGE -u LC_MESSAGES LC_ALL=C.UTF-8 " + command + " >'" + log.string() + "' 2>&1";
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string UPnPPeerRig::rendererCommand(const std::string& name, const std::string& udn, const std::string& ns,
                                         const char* interface) const {
  return "ip netns exec " + ns + " gmediarender -I " + interface + " -f '" + name + "' -u " + udn.substr(5) +
         " --gstout-audiopipe 'audioconvert ! audioresample ! fakesink sync=true'";
}

// A renderer is handed out once it has finished starting, so no test acts on one half started.
pid_t UPnPPeerRig::startRenderer(const std::string& name, const std::string& udn) {
  ++rendererStarts_;
  const pid_t pid = spawn(rendererCommand(name, udn, peerNamespace_, "vpeer"), rendererLog());
  if (pid > 0) awaitSIGTERMHandler(pid, std::chrono::seconds(30));
  return pid;
}

bool UPnPPeerRig::startSecondLinkRenderer(const std::string& name, const std::string& udn) {
  stop(secondRenderer_);
  secondRenderer_ = spawn(rendererCommand(name, udn, secondNamespace_, "vpeer2"), folder_ / "gmediarender-second.log");
  if (secondRenderer_ > 0) awaitSIGTERMHandler(secondRenderer_, std::chrono::seconds(30));
  return secondRenderer_ > 0;
}

std::string UPnPPeerRig::stopRenderer() { return stop(renderer_); }

std::string UPnPPeerRig::rendererEnded() {
  int status = 0;
  if (renderer_ <= 0 || waitpid(renderer_, &status, WNOHANG) != renderer_) return rendererEnd_;
  renderer_ = -1;
  rendererEnd_ = !WIFSIGNALED(status)          ? "renderer exited with " + std::to_string(WEXITSTATUS(status))
                 : WTERMSIG(status) == SIGABRT ? std::string("renderer aborted on an assertion of its own (SIGABRT)")
                                               : "renderer killed by signal " + std::to_string(WTERMSIG(status));
  rendererEnd_ += ", its log ends:\n" + rendererLogTail();
  return rendererEnd_;
}

std::string UPnPPeerRig::rendererLogTail() const {
  std::ifstream log(rendererLog());
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(log, line)) lines.push_back(line);
  std::string tail;
  for (size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) tail += "  " + lines[i] + "\n";
  return tail;
}

std::string UPnPPeerRig::restartRenderer() {
  stop(renderer_);
  const std::string name = std::string(kRendererName) + " " + std::to_string(rendererStarts_ + 1);
  std::string udn = kRendererUDN;
  udn.replace(udn.size() - 2, 2, std::to_string(10 + rendererStarts_ % 80));
  renderer_ = startRenderer(name, udn);
  rendererEnd_.clear();
  return name;
}

std::string UPnPPeerRig::stop(pid_t& pid) {
  if (pid <= 0) return "not running";
  // A peer stopped before it handles SIGTERM would leave without its byebye.
  awaitSIGTERMHandler(pid, std::chrono::seconds(30));
  kill(pid, SIGTERM);
  // Bounded: a peer that does not end within 15 s is killed (it says byebye on its way out,
  // which takes a loaded machine a few seconds).
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd ended{fd, POLLIN, 0};
    if (poll(&ended, 1, 15000) == 0) kill(pid, SIGKILL);
    close(fd);
  } else {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                             : "exited with " + std::to_string(WEXITSTATUS(status));
}
