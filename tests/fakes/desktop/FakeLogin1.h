// logind's manager as a test's peer on the system bus (a private daemon standing in for it, see
// PrivateSessionBus): it owns org.freedesktop.login1, hands out inhibitor locks (the write end of
// a pipe, as logind does) and records them, tells whether each is still held (some copy of its
// write end still open), and sends PrepareForSleep when the test says. Served by sdbus-c++ on a
// thread of its own; written from logind's documented interface, apart from the client under test.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class FakeLogin1 {
 public:
  struct Inhibitor {
    std::string what, who, why, mode;
  };

  // Nullptr (with the reason on stderr) when the name cannot be owned on the system bus
  // (DBUS_SYSTEM_BUS_ADDRESS).
  static std::unique_ptr<FakeLogin1> start();
  ~FakeLogin1();

  void prepareForSleep(bool sleeping);
  std::vector<Inhibitor> inhibitors() const;
  // How many of the locks handed out are still held.
  size_t heldLocks() const;
  // Bounded waits (the limit only a hang reaches): until `count` locks were asked for, until
  // exactly `count` are held.
  bool waitForInhibitors(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  bool waitForHeldLocks(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Until the lock handed out `index`-th (from 0) was handed out and then given back.
  bool waitForRelease(size_t index, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // Returns once every call taken before was answered (false when the fake could not be
  // reached): a signal sent after it reaches the client after those answers.
  bool answeredAll() const;

  // While on, a call for a lock is recorded and then not answered (logind hung, or busy past
  // any wait) until it is turned off again; the destructor turns it off.
  void withholdAnswers(bool withhold);

 private:
  FakeLogin1();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakes
