// Bounds of one client call: an overall deadline, a connect time-out, and cancels that wake every
// wait of the call at once. A call opens a DmCallScope on its thread; the transport's waits
// consult the innermost scope and every scope around it, so a nested call keeps the earliest
// deadline and hears every cancel. A transfer's workers adopt the scope of the call they serve.
// Without a scope, a wait is bounded by its own time-out only. Once the program quits, every call
// ends as cancelled (the discovery and status listeners, which their service's stop ends, excepted).
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>

// Waits of a call that was cancelled end with this code (the transport codes are in
// WifiDiskTransport.h; this one sits beside them). A download that was stopped ends with it rather
// than with the generic 10000 of a request that failed, so its caller can tell a stop from a fault.
constexpr int DM_ERR_CANCELLED = -9006;
// Without a scope (or a scope without its own), a TCP connect waits this long.
constexpr int kDmDefaultConnectTimeoutMs = 5000;

// A cancel a call holds: cancel() wakes every wait of every call holding it.
class DmCancel {
 public:
  DmCancel();
  ~DmCancel();
  DmCancel(const DmCancel&) = delete;
  DmCancel& operator=(const DmCancel&) = delete;

  // Safe in a signal handler.
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }
  // Readable once cancelled.
  int fd() const noexcept { return fd_; }

 private:
  std::atomic<bool> cancelled_{false};
  int fd_ = -1;
};

class DmCallScope {
 public:
  // deadlineMs <= 0: no deadline of its own; connectTimeoutMs <= 0: the enclosing one's. A scope
  // that does not end at the quit is a listener's, whose loop would only spin on a cancelled wait.
  DmCallScope(int deadlineMs, int connectTimeoutMs, const DmCancel* cancel = nullptr, bool endsAtQuit = true);
  ~DmCallScope();
  DmCallScope(const DmCallScope&) = delete;
  DmCallScope& operator=(const DmCallScope&) = delete;

  // Moves this call's own deadline later (a transfer earns time with every byte it moves).
  void extend(int64_t ms) noexcept;
  static DmCallScope* current() noexcept;
  // Whether a wait of this call, or of one inside it, ended with no answer from the device.
  bool unanswered() const noexcept { return unanswered_.load(); }

  // Makes another thread's call current on this thread while it lives; that call must outlive it.
  class Adopt {
   public:
    explicit Adopt(DmCallScope* call) noexcept;
    ~Adopt();
    Adopt(const Adopt&) = delete;
    Adopt& operator=(const Adopt&) = delete;

   private:
    DmCallScope* previous_;
  };

 private:
  friend int dm_call_wait(int, short, int);
  friend int dm_call_end_code();
  friend int dm_call_connect_timeout_ms();
  friend void dm_call_note_unanswered() noexcept;

  DmCallScope* parent_;
  std::atomic<int64_t> deadlineNs_;  // steady clock; INT64_MAX: none of its own
  int connectTimeoutMs_;
  const DmCancel* cancel_;
  bool endsAtQuit_;
  std::atomic<bool> unanswered_{false};
};

// The program quits: every call in progress ends as cancelled at once and every later one at its
// first wait, for good, so that no device that stopped answering holds the program's end.
void dm_end_calls_at_quit() noexcept;

// Of the current call: DM_ERR_CANCELLED once cancelled, DM_ERR_TIMEOUT once past its deadline,
// otherwise 0 (also without a call).
int dm_call_end_code();
// Notes on the current call and every call around it that the device left a wait unanswered
// (nothing came in time, or it could not be reached), so a caller that watches can say why.
void dm_call_note_unanswered() noexcept;
// The connect time-out of the current call.
int dm_call_connect_timeout_ms();
// Waits for events on fd, at most timeoutMs (< 0: no limit of its own) and never past the current
// call's deadline or cancel: > 0 ready, 0 when nothing came in time or the call ended (ask
// dm_call_end_code which), < 0 on error.
int dm_call_wait(int fd, short events, int timeoutMs);
