#include "fakes/desktop/FakeLogin1.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace fakes {

namespace {
constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
}  // namespace

struct FakeLogin1::State {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> manager;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Inhibitor> inhibitors;
  bool withholding = false;
  // Calls whose answers are withheld, each with the write end of its lock.
  std::vector<std::pair<sdbus::Result<sdbus::UnixFd>, int>> withheld;
  // The read end of each lock's pipe: it hangs up once every copy of the write end is closed.
  std::vector<int> readEnds;

  ~State() {
    for (int fd : readEnds) ::close(fd);
  }

  std::vector<pollfd> pollSet() const {
    std::vector<pollfd> set;
    for (int fd : readEnds) set.push_back({fd, POLLIN, 0});
    return set;
  }

  static size_t held(std::vector<pollfd>& set, int timeoutMs) {
    ::poll(set.data(), set.size(), timeoutMs);
    size_t count = 0;
    for (const pollfd& p : set) count += (p.revents & POLLHUP) ? 0 : 1;
    return count;
  }
};

FakeLogin1::FakeLogin1() : state_(std::make_unique<State>()) {}

FakeLogin1::~FakeLogin1() {
  withholdAnswers(false);
  if (state_->connection) state_->connection->leaveEventLoop();
}

void FakeLogin1::withholdAnswers(bool withhold) {
  std::vector<std::pair<sdbus::Result<sdbus::UnixFd>, int>> answers;
  {
    std::lock_guard lock(state_->mutex);
    state_->withholding = withhold;
    if (!withhold) answers.swap(state_->withheld);
  }
  // The reply carries its own copy of the write end; ours closes with the UnixFd.
  for (auto& [result, writeEnd] : answers) result.returnResults(sdbus::UnixFd(writeEnd, sdbus::adopt_fd));
  state_->changed.notify_all();
}

std::unique_ptr<FakeLogin1> FakeLogin1::start() {
  std::unique_ptr<FakeLogin1> login(new FakeLogin1);
  State* s = login->state_.get();
  try {
    s->connection = sdbus::createSystemBusConnection();
    s->manager = sdbus::createObject(*s->connection, kPath);
    s->manager->registerMethod("Inhibit").onInterface(kManager).implementedAs(
        [s](sdbus::Result<sdbus::UnixFd>&& result, const std::string& what, const std::string& who,
            const std::string& why, const std::string& mode) {
          int ends[2];
          if (::pipe2(ends, O_CLOEXEC) != 0) {
            result.returnError(sdbus::Error("org.freedesktop.DBus.Error.Failed", "no pipe"));
            return;
          }
          bool withheld = false;
          {
            std::lock_guard lock(s->mutex);
            s->inhibitors.push_back({what, who, why, mode});
            s->readEnds.push_back(ends[0]);
            // A hung logind: the call waits for its answer (the fake's own connection stays free,
            // so that the test can still announce sleeps and wakes).
            if (s->withholding) {
              s->withheld.emplace_back(std::move(result), ends[1]);
              withheld = true;
            }
          }
          s->changed.notify_all();
          // The reply carries its own copy; ours closes with this one.
          if (!withheld) result.returnResults(sdbus::UnixFd(ends[1], sdbus::adopt_fd));
        });
    s->manager->registerSignal("PrepareForSleep").onInterface(kManager).withParameters<bool>();
    s->manager->finishRegistration();
    s->connection->requestName(kName);
    s->connection->enterEventLoopAsync();
  } catch (const sdbus::Error& error) {
    std::fprintf(stderr, "fake login1: %s\n", error.what());
    return nullptr;
  }
  return login;
}

void FakeLogin1::prepareForSleep(bool sleeping) {
  state_->manager->emitSignal("PrepareForSleep").onInterface(kManager).withArguments(sleeping);
}

std::vector<FakeLogin1::Inhibitor> FakeLogin1::inhibitors() const {
  std::lock_guard lock(state_->mutex);
  return state_->inhibitors;
}

size_t FakeLogin1::heldLocks() const {
  std::lock_guard lock(state_->mutex);
  auto set = state_->pollSet();
  return State::held(set, 0);
}

bool FakeLogin1::waitForInhibitors(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->inhibitors.size() >= count; });
}

bool FakeLogin1::waitForHeldLocks(size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<pollfd> set;
    size_t known = 0;
    {
      std::lock_guard lock(state_->mutex);
      set = state_->pollSet();
      known = set.size();
    }
    const size_t held = State::held(set, 0);
    if (held == count) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (held > count) {
      // Until one of those still held hangs up.
      std::erase_if(set, [](const pollfd& p) { return (p.revents & POLLHUP) != 0; });
      for (pollfd& p : set) p.revents = 0;
      ::poll(set.data(), set.size(), int(left.count()));
    } else {
      // Until another lock is asked for.
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, left, [&] { return state_->readEnds.size() != known; });
    }
  }
}

bool FakeLogin1::waitForRelease(size_t index, std::chrono::milliseconds limit) const {
  int fd = -1;
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, [&] { return state_->readEnds.size() > index; })) return false;
    fd = state_->readEnds[index];
  }
  // The read ends stay open as long as the fake lives.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, int(limit.count())) == 1 && (p.revents & POLLHUP) != 0;
}

bool FakeLogin1::answeredAll() const {
  // The fake's bus is served by one thread, message after message: its answer to a ping comes
  // after the answers it sent before.
  try {
    auto connection = sdbus::createSystemBusConnection();
    auto peer = sdbus::createProxy(*connection, kName, kPath);
    peer->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer");
    return true;
  } catch (const sdbus::Error& error) {
    std::fprintf(stderr, "fake login1: %s\n", error.what());
    return false;
  }
}

}  // namespace fakes
