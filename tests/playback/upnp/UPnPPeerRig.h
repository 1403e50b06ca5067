// A network of the test's own with real UPnP peers: the test process's main thread moves into a
// fresh network namespace (the player's side), a veth pair joins it to a second namespace that
// runs minidlna (media server) and gmediarender (renderer, playing in real time into a fake
// sink), with a 239.0.0.0/8 route on both sides for SSDP. A second veth pair is a second link,
// to a third namespace with no peer until a test starts a renderer there. Nothing leaves the
// namespaces.
// Needs root, ip, minidlnad, gmediarender and sox; without them available() is false and says
// why. The peers are stopped by their process ids and the peer namespace removed at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

class UPnPPeerRig {
 public:
  static constexpr const char* kAppInterface = "vapp";
  static constexpr const char* kPeerAddress = "10.77.0.1";
  static constexpr const char* kSecondAppInterface = "vapp2";
  static constexpr const char* kSecondPeerAddress = "10.78.0.1";
  static constexpr const char* kServerName = "OvTestServer";
  static constexpr const char* kRendererName = "OvTestRenderer";
  static constexpr const char* kRendererUDN = "uuid:6f0e0000-0000-4000-8000-0000000000a1";
  static constexpr int kFolderTracks = 120;

  // The server's folder "many" holds `folderTracks` tracks (at least 2); the renderer is named
  // `rendererName`.
  explicit UPnPPeerRig(int folderTracks = kFolderTracks, std::string rendererName = kRendererName);
  ~UPnPPeerRig();
  UPnPPeerRig(const UPnPPeerRig&) = delete;
  UPnPPeerRig& operator=(const UPnPPeerRig&) = delete;

  // libupnp does not start again in a second namespace of the same process (it keeps the IPv6
  // link-local address of its first start and fails to bind it): true once a rig was asked for.
  static bool madeBefore() {
    static int asked = 0;
    return asked++ > 0;
  }

  bool available() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // The player's side of a peer network: this thread (and every thread it makes from here on)
  // moves into a network namespace of its own, joined by a veth pair (`appInterface` with
  // `appAddress`/24 here, `peerInterface` with `peerAddress`/24 there) to a new named namespace
  // `peerNamespace`; both ends up, with multicast and a 239.0.0.0/8 route for SSDP. Empty when
  // joined, else why not. `*added` tells whether the named namespace exists (the caller deletes
  // it at the end).
  struct PeerLink {
    std::string peerNamespace;
    std::string appInterface;
    std::string peerInterface;
    std::string appAddress;
    std::string peerAddress;
  };
  static std::string joinPeerNamespace(const PeerLink& link, bool* added);

  // Stops a peer the way a user's network loses one (SIGTERM, once it handles it: it says byebye
  // on the way out) and tells how it ended ("exited with 0", "killed by signal 15").
  std::string stopRenderer();

  // The renderer is a program of others that now and then aborts on an assertion of its own (its
  // count of open LastChange transactions below one, in UPnPLastChangeCollector_finish), also
  // started as here: one instance per namespace and port, each after the last one was reaped, on
  // an address it can bind at once. Empty while it runs; else how it ended and the tail of its
  // log, so a test can tell its death from a fault of ours.
  std::string rendererEnded();
  std::string rendererLogTail() const;
  // Starts the renderer again under a new name and UDN (the dead one stays in the lists until its
  // announcement expires) and returns the new name.
  std::string restartRenderer();
  // Starts a renderer on the second link under `name` and `udn` (false when it cannot start),
  // and stops it with a byebye.
  bool startSecondLinkRenderer(const std::string& name, const std::string& udn);
  std::string stopSecondLinkRenderer() { return stop(secondRenderer_); }
  const std::filesystem::path& folder() const { return folder_; }
  // The named namespace of the peers (a command run there reaches our server as they do).
  const std::string& peerNamespace() const { return peerNamespace_; }
  int folderTracks() const { return folderTracks_; }
  // The log of the renderer's latest start.
  std::filesystem::path rendererLog() const { return folder_ / ("gmediarender-" + std::to_string(rendererStarts_) + ".log"); }

 private:
  bool setUp();
  bool makeFixtures();
  pid_t spawn(const std::string& command, const std::filesystem::path& log);
  static std::string stop(pid_t& pid);
  std::string rendererCommand(const std::string& name, const std::string& udn, const std::string& ns,
                              const char* interface) const;
  pid_t startRenderer(const std::string& name, const std::string& udn);

  int folderTracks_;
  std::string rendererName_;
  std::string why_;
  std::string peerNamespace_;
  std::string secondNamespace_;
  std::filesystem::path folder_;
  pid_t server_ = -1;
  pid_t renderer_ = -1;
  pid_t secondRenderer_ = -1;
  int rendererStarts_ = 0;
  std::string rendererEnd_;
};
