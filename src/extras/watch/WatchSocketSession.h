// The watch companion's session over a Unix stream socket: the player listens at a path in the
// user's runtime folder (mode 0600) and accepts one peer at a time, only of the same user (its
// credentials are checked as it connects). Every frame (WatchWireFormat) holds one dictionary
// with a "kind":
//   "message"  {"id": int64, "message": dict}  a message that waits for a "reply" of the same id
//   "reply"    {"id": int64, "message": dict}
//   "context"  {"message": dict}               an application context, never answered
//   "file"     {"id": int64, "path": string, "metadata": dict}   a file transfer, player to peer
//   "fileDone" {"id": int64}                   the peer has taken the file; the player removes it
// A frame that cannot be read, of no known kind, or announcing more than
// kMaxWatchCommandFrameBytes ends the connection: past a bad frame the byte stream cannot be
// trusted.
//
// No sender ever waits for the peer: frames go to a queue of the peer's that the session's own
// thread writes as the socket takes them. A peer that falls behind by more than
// kMaxQueuedBytes is dropped. At most kMaxPendingReplies messages wait for their replies (the
// oldest is given up, with an error, for a new one) and kMaxPendingFiles files wait to be taken
// (a further transfer is refused).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "extras/watch/WatchSession.h"
#include "extras/watch/WatchWireFormat.h"

class WatchSocketSession final : public WatchSession {
 public:
  static constexpr size_t kMaxQueuedBytes = 2 * size_t(kMaxWatchFrameBytes);
  static constexpr size_t kMaxPendingReplies = 64;
  static constexpr size_t kMaxPendingFiles = 32;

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
  void handleFrame(const WatchDictionary& frame, bool* keep);
  // Any thread: queues the frame for the peer; false when there is none or it fell behind.
  bool queueFrame(const WatchDictionary& frame);
  // The session's thread: writes what the socket takes now; false when the peer is gone.
  bool flush(int peer);
  bool hasOutput();
  void wake();
  void drainWake();
  void dropPeer();

  const std::filesystem::path socketPath_;
  std::atomic<WatchSessionDelegate*> delegate_{nullptr};
  uid_t allowedUid_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};  // non-blocking: new output, a peer to drop, or the end
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // The frame being written, the session's thread's alone.
  std::vector<uint8_t> sending_;
  size_t sendingAt_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  int peerFd_ = -1;
  bool dropping_ = false;  // the peer fell behind: the session's thread lets it go
  std::deque<std::vector<uint8_t>> queue_;
  size_t queuedBytes_ = 0;  // queue_ and what is left of sending_
  int64_t nextId_ = 1;
  std::map<int64_t, std::pair<ReplyHandler, ErrorHandler>> pendingReplies_;
  std::map<int64_t, std::string> pendingFiles_;
};

// The session the companion uses unless a test gives another: at defaultSocketPath().
WatchSession& defaultWatchSession();
