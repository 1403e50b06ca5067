/*
 * Serves one companion at a time over a Unix domain socket, with a single thread that accepts,
 * reads, writes and drops the connection. Other threads only put encoded frames in a queue under
 * the mutex and wake that thread through a pipe. Messages and files waiting for an answer are kept
 * by id until the peer responds, the send fails, or the connection is dropped. activate() has to
 * succeed before a peer can connect, and deactivate() joins the thread before it closes the
 * descriptors.
 */
#include "extras/watch/WatchSocketSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extras/watch/WatchMessages.h"
#include "extras/watch/WatchWireFormat.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kSocketErrorDomain = "WatchSocketSession";

platform::Error notReachableError() {
  return {kWatchAPIClientErrorDomain, WatchAPIClientErrorNotReachable, "The watch companion is not connected.", {}};
}

// Reads errno, so it must run directly after the failed call, before a close() or another call can
// overwrite the value. It returns what setError() returns, so that callers can report and leave in
// one statement.
bool fail(platform::Error* error, const std::string& what) {
  return platform::setError(error, kSocketErrorDomain, errno, what + ": " + std::strerror(errno));
}

}  // namespace

// Remembers the effective user of this process; run() turns away peers that belong to another
// user.
WatchSocketSession::WatchSocketSession(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)), allowedUid_(geteuid()) {}

WatchSocketSession::~WatchSocketSession() { deactivate(); }

// Must not be called from the session's own thread, which means not from a delegate callback or
// reply handler running there, because it joins that thread. Calling it again, or without an
// earlier activate(), does nothing.
void WatchSocketSession::deactivate() {
  if (thread_.joinable()) {
    // Set before the wake-up, so that the thread finds it when poll() returns. It is cleared after
    // the join to let a later activate() start a new thread.
    stopping_ = true;
    wake();
    thread_.join();
    stopping_ = false;
  }
  // An open listening descriptor shows that this session bound the path. Without that test, a
  // session that failed to start could remove the socket of another running player.
  if (listenFd_ >= 0) ::unlink(socketPath_.c_str());
  for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::filesystem::path WatchSocketSession::defaultSocketPath() {
  // A variable that is set but empty counts as unset; otherwise the path would become relative to
  // the working directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / "orvalo-watch.sock";
  return platform::Paths::temporary() / "orvalo-watch.sock";
}

void WatchSocketSession::setDelegate(WatchSessionDelegate* delegate) { delegate_ = delegate; }

// With the thread already started this only reports success again and does not listen a second
// time. The delegate is told on the calling thread, before this method returns, and the error it
// receives lives only for that call.
void WatchSocketSession::activate() {
  platform::Error error;
  const bool ok = thread_.joinable() || listen(&error);
  if (ok && !thread_.joinable()) thread_ = std::thread([this] { run(); });
  if (auto* delegate = delegate_.load()) delegate->sessionActivationDidComplete(*this, ok, ok ? nullptr : &error);
}

bool WatchSocketSession::listen(platform::Error* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath_.string();
  // The terminating zero has to fit as well. On Linux sun_path has 108 bytes, so 107 characters
  // pass and 108 are refused instead of being cut to a different path.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return fail(error, "watch socket path " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // A socket left by an earlier run is replaced; one that answers belongs to a running player.
  struct stat st{};
  // lstat() does not follow a symbolic link, so a link at this path is seen as something other
  // than a socket and is left alone, as is a regular file.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      errno = EEXIST;
      return fail(error, "watch socket path " + path);
    }
    // Connecting is the only way to tell the two cases apart, because the socket's file stays
    // behind when its process dies.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool inUse = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) ::close(probe);
    if (inUse) {
      errno = EADDRINUSE;
      return fail(error, "watch socket " + path);
    }
    ::unlink(path.c_str());
  }

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return fail(error, "watch socket");
  // Created without any access for others: the mode is right from the first moment.
  const mode_t oldMask = ::umask(0177);
  // bind() creates the file, and the mask 0177 leaves 0600 of 0777: read and write for the owner
  // only. The mask belongs to the whole process, so the old one is restored straight after.
  const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::umask(oldMask);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 4) != 0 ||
      ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // The error is recorded before the descriptor is closed, since close() may change errno.
    fail(error, "watch socket " + path);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

// Both ends of the pipe are non-blocking, so a sender never waits here. One byte is enough: the
// thread looks at the shared state after waking and does not count the bytes.
void WatchSocketSession::wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] auto n = ::write(wakeFds_[1], &byte, 1);
}

// Empties the pipe completely, so that many wake-ups lead to one pass and poll() does not return
// again for old ones.
void WatchSocketSession::drainWake() {
  char bytes[256];
  while (::read(wakeFds_[0], bytes, sizeof(bytes)) > 0) {
  }
}

bool WatchSocketSession::isReachable() const {
  std::lock_guard lock(mutex_);
  // A connection marked for dropping already counts as gone, although its descriptor stays open
  // until the session's thread closes it.
  return peerFd_ >= 0 && !dropping_;
}

// Registers the handlers before queueing the frame, because the answer could otherwise arrive on
// the session's thread before there is an entry for it. An id of 0 means that no peer was there
// and nothing was registered.
void WatchSocketSession::sendMessage(const WatchDictionary& message, ReplyHandler replyHandler,
                                     ErrorHandler errorHandler) {
  int64_t id = 0;
  ErrorHandler givenUp;
  {
    std::lock_guard lock(mutex_);
    if (peerFd_ >= 0 && !dropping_) {
      id = nextId_++;
      // A peer that leaves messages unanswered must not make them pile up.
      if (pendingReplies_.size() >= kMaxPendingReplies) {
        // Ids rise, so the first entry of the map is the oldest message. Its error handler is
        // moved out here and called after the lock is released, as it may send again and need the
        // same mutex.
        givenUp = std::move(pendingReplies_.begin()->second.second);
        pendingReplies_.erase(pendingReplies_.begin());
      }
      // The error handler is copied and not moved, since the branch for an unreachable peer below
      // still uses the original.
      pendingReplies_.emplace(id, std::pair{std::move(replyHandler), errorHandler});
    }
  }
  if (givenUp)
    givenUp({kWatchAPIClientErrorDomain, WatchAPIClientErrorNotReachable, "The watch companion did not answer.", {}});
  if (id == 0) {
    if (errorHandler) errorHandler(notReachableError());
    return;
  }
  if (!queueFrame({{"kind", "message"}, {"id", WatchValue::int64(id)}, {"message", message}})) {
    ErrorHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Whoever removes the entry calls the handler. The session's thread may have dropped the
      // connection in the meantime, and this lookup under the lock keeps the caller from being
      // told twice.
      auto it = pendingReplies_.find(id);
      if (it == pendingReplies_.end()) return;  // the dropped connection already answered it
      handler = std::move(it->second.second);
      pendingReplies_.erase(it);
    }
    if (handler) handler(notReachableError());
  }
}

// The file is removed on failure as well as after delivery, so the caller must not use or delete
// it after this call whatever the result. With too many files outstanding the new one is refused
// and the earlier ones stay.
bool WatchSocketSession::transferFile(const std::string& path, const WatchDictionary& metadata,
                                      platform::Error* error) {
  int64_t id = 0;
  platform::Error refusal = notReachableError();
  {
    std::lock_guard lock(mutex_);
    if (peerFd_ >= 0 && !dropping_) {
      if (pendingFiles_.size() < kMaxPendingFiles) {
        id = nextId_++;
        pendingFiles_.emplace(id, path);
      } else {
        refusal.description = "The watch companion has not taken the files sent before.";
      }
    }
  }
  if (id == 0 || !queueFrame({{"kind", "file"},
                              {"id", WatchValue::int64(id)},
                              {"path", path},
                              {"metadata", metadata}})) {
    {
      std::lock_guard lock(mutex_);
      pendingFiles_.erase(id);
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return platform::setError(error, refusal.domain, refusal.code, refusal.description);
  }
  return true;
}

// Called from any thread, including the session's own for replies. False means that the frame was
// not queued: it could not be encoded, there is no peer, or the limit on waiting bytes was passed.
// In the last case the whole connection is given up, not just this frame.
bool WatchSocketSession::queueFrame(const WatchDictionary& frame) {
  auto bytes = WatchWireFormat::encodeFrame(WatchValue(frame));
  if (bytes.empty()) return false;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (peerFd_ < 0 || dropping_) return false;
    if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) {
      dropping_ = true;  // fallen behind: the session's thread lets it go
    } else {
      queuedBytes_ += bytes.size();
      queue_.push_back(std::move(bytes));
      queued = true;
    }
  }
  // Needed in both cases: the thread sleeps in poll() without asking for writability when it has
  // nothing to send, and it must also learn of a connection to be dropped.
  wake();
  return queued;
}

bool WatchSocketSession::hasOutput() {
  // sending_ and sendingAt_ are used by the session's thread alone and need no lock; only the
  // queue is shared.
  if (sendingAt_ < sending_.size()) return true;
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

// Writes until the queue is empty or the socket is full, both of which return true; false means
// that the connection is broken. A partly sent frame stays in sending_ and goes on from sendingAt_
// at the next call.
bool WatchSocketSession::flush(int peer) {
  for (;;) {
    if (sendingAt_ == sending_.size()) {
      std::lock_guard lock(mutex_);
      // A frame counts against the limit until its last byte is sent: with 600 of 1000 bytes
      // written, the full 1000 are still included.
      queuedBytes_ -= sending_.size();
      sending_.clear();
      sendingAt_ = 0;
      if (queue_.empty()) return true;
      sending_ = std::move(queue_.front());
      queue_.pop_front();
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the process.
    const ssize_t n = ::send(peer, sending_.data() + sendingAt_, sending_.size() - sendingAt_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    sendingAt_ += size_t(n);
  }
}

void WatchSocketSession::run() {
  for (;;) {
    pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // There is no timeout, so the thread sleeps until a connection or a wake-up comes;
    // deactivate() depends on the pipe to end it.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) drainWake();
    if (stopping_) return;
    if (!(fds[1].revents & POLLIN)) continue;
    // The listening socket is non-blocking, so a client that has gone between poll() and here
    // gives an error and not a thread stuck in accept.
    const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) continue;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The kernel supplies these credentials, so they do not depend on anything the peer sends. If
    // they cannot be read the connection is refused.
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != allowedUid_) {
      ::close(peer);
      continue;
    }
    // Stays in this call for the whole life of the connection and returns with the peer already
    // closed.
    serve(peer);
    if (stopping_) return;
  }
}

void WatchSocketSession::serve(int peer) {
  {
    std::lock_guard lock(mutex_);
    peerFd_ = peer;
  }
  std::vector<uint8_t> buffer;
  bool keep = true;
  while (keep) {
    // Writability is asked for only while there is output. An idle socket is nearly always
    // writable, and poll() would then return at once over and over.
    const short peerEvents = short(POLLIN | (hasOutput() ? POLLOUT : 0));
    pollfd fds[3] = {{wakeFds_[0], POLLIN, 0}, {peer, peerEvents, 0}, {listenFd_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) drainWake();
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || dropping_) break;
    }
    if (fds[2].revents & POLLIN) {
      // One companion at a time: a second connection is closed at once.
      const int other = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (other >= 0) ::close(other);
    }
    if ((fds[1].revents & POLLOUT) && !flush(peer)) break;
    // A hang-up or error also goes on to recv(), which returns what is left to read and then 0 or
    // an error, and that ends the loop.
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    uint8_t chunk[65536];
    const ssize_t n = ::recv(peer, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    buffer.insert(buffer.end(), chunk, chunk + n);
    size_t used = 0;
    // One read may hold several frames or part of one. With a frame and a half in the buffer the
    // first is handled, `used` moves past it, and the half waits for the next read.
    while (keep && buffer.size() - used >= kWatchFrameHeaderBytes) {
      // The length alone decides: a frame longer than any command is refused before its body
      // is waited for.
      const auto length = WatchWireFormat::readFrameLength(
          std::span<const uint8_t, kWatchFrameHeaderBytes>(buffer.data() + used, kWatchFrameHeaderBytes),
          kMaxWatchCommandFrameBytes);
      if (!length) {
        keep = false;
        break;
      }
      if (buffer.size() - used - kWatchFrameHeaderBytes < *length) break;
      auto value = WatchWireFormat::decodeValue(
          std::span<const uint8_t>(buffer.data() + used + kWatchFrameHeaderBytes, *length));
      used += kWatchFrameHeaderBytes + *length;
      // After a malformed frame the connection is ended and not resynchronised, as nothing in the
      // stream marks where a good frame would begin.
      if (!value || !value->isDictionary()) {
        keep = false;
        break;
      }
      handleFrame(value->dictionaryValue(), &keep);
    }
    // The handled frames are removed together after the loop, so the remaining bytes are moved
    // only once per read.
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(used));
  }
  dropPeer();
}

// Dispatches one frame by its kind. An unknown kind, or a known one without the fields it needs,
// clears *keep and ends the connection.
void WatchSocketSession::handleFrame(const WatchDictionary& frame, bool* keep) {
  auto* kind = findWatchValue(frame, "kind");
  auto* message = findWatchValue(frame, "message");
  auto* idValue = findWatchValue(frame, "id");
  const auto id = idValue ? idValue->readInt64() : std::nullopt;
  const std::string k = kind && kind->isString() ? kind->stringValue() : std::string();
  WatchSessionDelegate* delegate = delegate_.load();

  if (k == "message" && id && message && message->isDictionary()) {
    bool replied = false;
    // Captures local variables by reference, so the delegate must call it before returning and
    // must not store it. Only the first call sends an answer.
    auto reply = [&](const WatchDictionary& answer) {
      if (replied) return;
      replied = true;
      queueFrame({{"kind", "reply"}, {"id", WatchValue::int64(*id)}, {"message", answer}});
    };
    if (delegate) delegate->sessionDidReceiveMessage(*this, message->dictionaryValue(), reply);
    // Covers a missing delegate and one that did not answer, so that the peer is not left waiting
    // for this id.
    if (!replied) reply(Response::failure().messageDictionary());
  } else if (k == "context" && message && message->isDictionary()) {
    if (delegate) delegate->sessionDidReceiveApplicationContext(*this, message->dictionaryValue());
  } else if (k == "reply" && id && message && message->isDictionary()) {
    ReplyHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = pendingReplies_.find(*id);
      // An id that is no longer known is ignored and the connection kept: the message may have
      // been given up earlier to make room for newer ones.
      if (it != pendingReplies_.end()) {
        handler = std::move(it->second.first);
        pendingReplies_.erase(it);
      }
    }
    if (handler) handler(message->dictionaryValue());
  } else if (k == "fileDone" && id) {
    std::string path;
    {
      std::lock_guard lock(mutex_);
      auto it = pendingFiles_.find(*id);
      if (it != pendingFiles_.end()) {
        path = it->second;
        pendingFiles_.erase(it);
      }
    }
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  } else {
    *keep = false;
  }
}

// Resets the connection's state for the next peer. Messages without an answer get their error
// handler called, and files not yet confirmed are deleted and not offered again.
void WatchSocketSession::dropPeer() {
  std::map<int64_t, std::pair<ReplyHandler, ErrorHandler>> replies;
  std::map<int64_t, std::string> files;
  {
    std::lock_guard lock(mutex_);
    if (peerFd_ >= 0) ::close(peerFd_);
    peerFd_ = -1;
    dropping_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    sending_.clear();
    sendingAt_ = 0;
    // The entries are taken out under the lock and dealt with after it, because an error handler
    // may call sendMessage(), which locks the same mutex.
    replies.swap(pendingReplies_);
    files.swap(pendingFiles_);
  }
  for (auto& [id, handlers] : replies)
    if (handlers.second) handlers.second(notReachableError());
  std::error_code ignored;
  for (auto& [id, path] : files) std::filesystem::remove(path, ignored);
}

WatchSession& defaultWatchSession() {
  // Never destroyed: senders on other threads may still use it while the process ends.
  static auto* session = new WatchSocketSession(WatchSocketSession::defaultSocketPath());
  return *session;
}
