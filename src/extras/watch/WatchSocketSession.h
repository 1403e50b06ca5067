// The watch companion's session over a Unix stream socket: the player listens at a path in the
// user's runtime folder (mode 0600) and accepts one peer at a time, only of the same user (its
// credentials are checked as it connects). Every frame (WatchWireFormat) holds one dictionary
// with a "kind":
//   "message"  {"id": int64, "message": dict}  a message that waits for a "reply" of the same id
//   "reply"    {"id": int64, "message": dict}
//   "context"  {"message": dict}               an application context, never answered
//   "file"     {"id": int64, "path": string, "metadata": dict}   a file transfer, player to peer
//   "fileDone" {"id": int64}                   the peer has taken the file; the player removes it
// A frame that cannot be read, or of no known kind, ends the connection: past a bad frame the
// byte stream cannot be trusted.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "extras/watch/WatchSession.h"

class WatchSocketSession final : public WatchSession {
 public:
  explicit WatchSocketSession(std::filesystem::path socketPath);
  ~WatchSocketSession() override;
  WatchSocketSession(const WatchSocketSession&) = delete;
  WatchSocketSession& operator=(const WatchSocketSession&) = delete;

  // $XDG_RUNTIME_DIR/orvalo-watch.sock, or the same name in the per-user temporary folder.
  static std::filesystem::path defaultSocketPath();

  void setDelegate(WatchSessionDelegate* delegate) override;
  // Binds and listens; the result goes to the delegate's sessionActivationDidComplete.
  void activate() override;
  // Ends the session's thread, closes the socket and removes its name, so that an orderly end of
  // the program leaves nothing behind.
  void deactivate() override;
  bool isReachable() const override;
  void sendMessage(const WatchDictionary& message, ReplyHandler replyHandler, ErrorHandler errorHandler) override;
  bool transferFile(const std::string& path, const WatchDictionary& metadata, platform::Error* error) override;

  const std::filesystem::path& socketPath() const { return socketPath_; }
  // Tests: the peer's user must equal this one (normally the effective user of the process).
  void setAllowedUid(uid_t uid) { allowedUid_ = uid; }

 private:
  bool listen(platform::Error* error);
  void run();
  void serve(int peer);
  void handleFrame(int peer, const WatchDictionary& frame, bool* keep);
  bool writeFrame(const WatchDictionary& frame);
  void dropPeer();

  const std::filesystem::path socketPath_;
  std::atomic<WatchSessionDelegate*> delegate_{nullptr};
  uid_t allowedUid_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;  // guards everything below
  int peerFd_ = -1;
  int64_t nextId_ = 1;
  std::map<int64_t, std::pair<ReplyHandler, ErrorHandler>> pendingReplies_;
  std::map<int64_t, std::string> pendingFiles_;
  std::mutex writeMutex_;  // one frame at a time on the socket
};

// The session the companion uses unless a test gives another: at defaultSocketPath().
WatchSession& defaultWatchSession();
