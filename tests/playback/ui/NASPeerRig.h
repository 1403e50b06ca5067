// Real peers for the media-server screens: the test process's main thread moves into a network
// namespace of its own, joined by a veth pair to a second namespace that runs minidlna (a
// folder of 300 tagged FLAC files with Japanese names and a cover picture, and a folder of one
// DSF file) and gmediarender (playing into a fake sink), with a 239.0.0.0/8 route on both sides
// for SSDP (the namespaces set up as the UPnP peer rig sets up its own). A thread made before the
// rig stays in the network it was made in until it joins the rig's (join). Nothing leaves the two
// namespaces. Needs root, ip, minidlnad, gmediarender, sox and metaflac; without them
// available() is false and says why. The peers are stopped by their process ids, the peer
// namespace removed and the files deleted at the end.
#pragma once

#include <signal.h>

#include <sys/types.h>

#include <filesystem>
#include <string>

class NASPeerRig {
 public:
  static constexpr const char* kAppInterface = "vnasapp";
  static constexpr const char* kServerName = "OvNASServer";
  static constexpr const char* kRendererName = "OvNASRenderer";
  static constexpr const char* kFolderName = "夜想曲集";
  static constexpr int kFolderTracks = 300;
  // A folder of one DSF file of a second of DSD64 silence; minidlna serves it at an address
  // ending in ".dsd".
  static constexpr const char* kDsdFolderName = "DSD";
  static constexpr const char* kDsdTitle = "Midnight DSD";

  NASPeerRig();
  ~NASPeerRig();
  NASPeerRig(const NASPeerRig&) = delete;
  NASPeerRig& operator=(const NASPeerRig&) = delete;

  bool available() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // The n-th track's title (1-based), as its tags and its file name give it.
  static std::string trackTitle(int n);
  // The file the server serves as the n-th track.
  std::filesystem::path trackFile(int n) const;
  // Empty while both peers run; else which one ended and the tail of its log.
  std::string peerEnded();
  // Moves the calling thread into the rig's network. Threads made after the rig by the thread that
  // made it are there already; a worker made before (a queue's, started by an earlier test in the
  // process) cannot reach the peers until it joins.
  bool join() const;
  // The server stops answering (held, as a machine that went to sleep or off the network) and
  // answers again.
  bool holdServer() { return server_ > 0 && ::kill(server_, SIGSTOP) == 0; }
  bool releaseServer() { return server_ > 0 && ::kill(server_, SIGCONT) == 0; }

 private:
  bool setUp();
  bool makeFixtures();
  pid_t spawn(const std::string& command, const std::filesystem::path& log);
  static void stop(pid_t& pid);

  std::string why_;
  std::string peerNamespace_;
  int network_ = -1;  // the rig's own network namespace, for join
  std::filesystem::path folder_;
  pid_t server_ = -1;
  pid_t renderer_ = -1;
};
