/*
 * Bounds blocking socket waits by chaining scopes on the stack of each thread, innermost first. A
 * wait walks that chain afresh on each round, takes the earliest deadline and polls the cancel
 * descriptors beside the socket. Waits return 0 alike for silence, deadline and cancel, so the
 * caller then asks for the end code, which walks the same chain. Worker threads join a call by
 * adopting its scope, which is why deadlines and the unanswered mark are atomic.
 */
#include "wifidisk/transport/WifiDiskCall.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

thread_local DmCallScope* currentCall = nullptr;

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();
constexpr size_t kMaxCancelFds = 8;

// Never destroyed: calls may still wait while statics go.
DmCancel& quitCancel() {
  static DmCancel* cancel = new DmCancel;
  return *cancel;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DmCancel::DmCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DmCancel::~DmCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void DmCancel::cancel() noexcept {
  // Set before the write, so that a wait woken by the descriptor finds the flag at its loop's
  // head. Nothing here drains the descriptor: it stays readable and ends later polls at once too.
  cancelled_.store(true);
  if (fd_ >= 0) {
    const uint64_t one = 1;
    // Only wakes the waits: the flag above is what they read.
    [[maybe_unused]] const ssize_t rc = ::write(fd_, &one, sizeof one);
  }
}

DmCallScope::DmCallScope(int deadlineMs, int connectTimeoutMs, const DmCancel* cancel, bool endsAtQuit)
    : parent_(currentCall),
      deadlineNs_(deadlineMs > 0 ? nowNs() + int64_t(deadlineMs) * 1000000 : kNoDeadline),
      connectTimeoutMs_(connectTimeoutMs),
      cancel_(cancel),
      endsAtQuit_(endsAtQuit) {
  currentCall = this;
}

// Scopes must end on their own thread in reverse order of opening, or the chain would point at a
// dead one.
DmCallScope::~DmCallScope() { currentCall = parent_; }

void DmCallScope::extend(int64_t ms) noexcept {
  if (ms <= 0) return;
  int64_t was = deadlineNs_.load();
  while (was != kNoDeadline) {
    // Clamped one below the no-deadline mark, so that a much extended deadline still counts as
    // one. A failed exchange reloads the value, so extensions from several workers add up.
    const int64_t later = was > kNoDeadline - ms * 1000000 ? kNoDeadline - 1 : was + ms * 1000000;
    if (deadlineNs_.compare_exchange_weak(was, later)) break;
  }
}

DmCallScope* DmCallScope::current() noexcept { return currentCall; }

DmCallScope::Adopt::Adopt(DmCallScope* call) noexcept : previous_(currentCall) { currentCall = call; }

DmCallScope::Adopt::~Adopt() { currentCall = previous_; }

int dm_call_end_code() {
  const int64_t now = nowNs();
  bool expired = false;
  const bool quit = quitCancel().cancelled();
  for (const DmCallScope* s = currentCall; s; s = s->parent_) {
    // A cancel anywhere in the chain outranks an expired deadline, which is therefore only
    // remembered until the walk ends.
    if ((s->cancel_ && s->cancel_->cancelled()) || (quit && s->endsAtQuit_)) return DM_ERR_CANCELLED;
    if (now >= s->deadlineNs_.load()) expired = true;
  }
  return expired ? DM_ERR_TIMEOUT : 0;
}

void dm_call_note_unanswered() noexcept {
  for (DmCallScope* s = currentCall; s; s = s->parent_) s->unanswered_ = true;
}

int dm_call_connect_timeout_ms() {
  for (const DmCallScope* s = currentCall; s; s = s->parent_)
    if (s->connectTimeoutMs_ > 0) return s->connectTimeoutMs_;
  return kDmDefaultConnectTimeoutMs;
}

int dm_call_wait(int fd, short events, int timeoutMs) {
  // Room for the socket, eight cancels and the quit's own descriptor, whose slot the bound below
  // keeps free.
  pollfd entries[2 + kMaxCancelFds];
  for (;;) {
    entries[0] = {fd, events, 0};
    size_t count = 1;
    int64_t deadline = kNoDeadline;
    bool endsAtQuit = false;
    for (const DmCallScope* s = currentCall; s; s = s->parent_) {
      if (s->cancel_ && s->cancel_->cancelled()) return 0;
      deadline = std::min(deadline, s->deadlineNs_.load());
      if (s->cancel_ && s->cancel_->fd() >= 0 && count < 1 + kMaxCancelFds)
        entries[count++] = {s->cancel_->fd(), POLLIN, 0};
      endsAtQuit = endsAtQuit || s->endsAtQuit_;
    }
    if (endsAtQuit) {
      const DmCancel& quit = quitCancel();
      if (quit.cancelled()) return 0;
      if (quit.fd() >= 0) entries[count++] = {quit.fd(), POLLIN, 0};
    }
    int waitMs = timeoutMs < 0 ? -1 : timeoutMs;
    if (deadline != kNoDeadline) {
      const int64_t left = deadline - nowNs();
      if (left <= 0) {
        dm_call_note_unanswered();
        return 0;
      }
      // Rounded up, so a wait never wakes just before its deadline and spins.
      const int64_t leftMs = std::min<int64_t>((left + 999999) / 1000000, std::numeric_limits<int>::max());
      waitMs = waitMs < 0 ? int(leftMs) : std::min(waitMs, int(leftMs));
    }
    const int rc = ::poll(entries, nfds_t(count), waitMs);
    if (rc < 0 && errno == EINTR) {
      // A signal may have cancelled the call: look again before waiting on.
      continue;
    }
    if (rc == 0) dm_call_note_unanswered();
    if (rc <= 0) return rc;
    // Error and hang-up events count as ready too, and the socket wins over a cancel that arrives
    // in the same poll.
    if (entries[0].revents != 0) return rc;
    // Only a cancel fd woke: the loop's head reports it.
  }
}

void dm_end_calls_at_quit() noexcept { quitCancel().cancel(); }
