#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/OvCurl.h"
#include "platform/net/HttpWorker.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using fakehttp::Request;
using fakehttp::Response;
using platform::HttpWorker;
using Outcome = std::optional<platform::Error>;

// A callback that holds the worker's thread keeps shutdown waiting only until its deadline; the
// thread ends by itself once the callback returns.
TEST(HttpWorkerShutdown, WaitsForAHeldCallbackOnlyUntilItsDeadline) {
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, std::string(100, 'x')); });
  std::promise<void> entered, gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<Outcome> completed;
  platform::HttpCallbacks callbacks;
  callbacks.data = [&, first = true](std::span<const char>) mutable {
    if (first) {
      first = false;
      entered.set_value();
      opened.wait();
    }
    return true;
  };
  callbacks.complete = [&](const Outcome& error, const platform::HttpResponseHead&) { completed.set_value(error); };
  platform::HttpRequest request;
  request.url = server.baseUrl() + "/held";
  worker->start(request, std::move(callbacks));
  ASSERT_EQ(entered.get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(worker->shutdown(before + std::chrono::milliseconds(100)));
  // An upper bound only: it returned while the callback still held the thread.
  EXPECT_LT(std::chrono::steady_clock::now() - before, testsupport::kHangLimit);
  // What comes later is refused at once, sending nothing.
  const platform::HttpResult refused = worker->perform(request);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, platform::kHttpErrorCancelled);
  EXPECT_EQ(server.requests().size(), 1u);

  gate.set_value();
  std::future<Outcome> outcome = completed.get_future();
  ASSERT_EQ(outcome.wait_for(testsupport::kHangLimit), std::future_status::ready);
  EXPECT_TRUE(worker->shutdown(std::chrono::steady_clock::now() + testsupport::kHangLimit));
}

// ---- Host names that take long to look up ------------------------------------------------

// Names that only a DNS server answers (no hosts file has them), one a transfer: an earlier
// look-up, left to libcurl, still asks again, and its query must not pass for a later one's.
constexpr const char* kCancelledName = "slow-cancelled";
constexpr const char* kTimedOutName = "slow-timed-out";
constexpr const char* kQuitName = "slow-quit";
// libcurl's own connect limit in place of its default (300 s): a look-up outlasts it, as a slow
// one outlasts the default.
constexpr std::chrono::milliseconds kCurlConnectLimit{200};

bool bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = short(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// A DNS server on this namespace's loopback that takes every query and never answers: each
// look-up waits out the resolver's whole time-out (three tries from 30 s up: minutes).
int silentDnsServer() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits for a query for `name` to reach the silent server: that look-up is then under way.
// Queries for other names (the retries of earlier look-ups) are dropped.
bool queryArrives(int dns, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{dns, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) != 1) return false;
    char packet[512];
    const ssize_t size = ::recv(dns, packet, sizeof packet, 0);
    // A query's name is written as labels, each its length and its bytes: the first label shows
    // as it is.
    if (size > 0 && std::string_view(packet, size_t(size)).find(name) != std::string_view::npos) return true;
  }
}

struct LookupRun {
  std::string failure;  // empty on success, "skip" when namespaces could not be had
  long shutdownMs = -1;
};

// Runs in a child process, in a network and mount namespace of its own whose resolver asks only
// the silent server: transfers cancelled and timed out mid look-up must not hold the worker,
// also once libcurl's connect limit has passed for their look-ups, and a shutdown mid look-up
// must end within a quit's bound. `withoutQuickExit`: as with a libcurl older than
// CURLOPT_QUICK_EXIT, which refuses it.
LookupRun lookUpInNamespace(bool withoutQuickExit) {
  LookupRun run;
  if (withoutQuickExit) ovcurl::refuseOptionsForTesting({CURLOPT_QUICK_EXIT});
  ovcurl::setDefaultConnectTimeoutForTesting(kCurlConnectLimit);
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !bringLoopbackUp()) {
    run.failure = "skip";
    return run;
  }
  const std::filesystem::path resolver = testsupport::makeTempDir("resolver") / "resolv.conf";
  testsupport::writeFile(resolver, "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
  if (::mount(resolver.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    run.failure = "skip";
    return run;
  }
  const int dns = silentDnsServer();
  if (dns < 0) {
    run.failure = "no DNS socket";
    return run;
  }
  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, "near"); });
  // Never destroyed: the child ends with _exit, and on a failure a worker held by a look-up must
  // not be waited for on the way out.
  ManualClock& clock = *new ManualClock;
  HttpWorker& worker = **new std::shared_ptr<HttpWorker>(HttpWorker::create(clock));
  // Each outcome outlives this function: on a failure here a transfer may still end later.
  using Done = std::shared_ptr<std::promise<Outcome>>;
  auto completion = [](const Done& done) {
    platform::HttpCallbacks callbacks;
    callbacks.complete = [done](const Outcome& error, const platform::HttpResponseHead&) { done->set_value(error); };
    return callbacks;
  };
  auto startSlow = [&](const char* name, std::chrono::milliseconds timeout, const Done& done) {
    platform::HttpRequest request;
    request.url = std::string("https://") + name + ".orvalo.test/";
    request.timeout = timeout;
    return worker.start(request, completion(done));
  };
  auto endsAs = [](const Done& done, long code) {
    std::future<Outcome> outcome = done->get_future();
    if (outcome.wait_for(testsupport::kHangLimit) != std::future_status::ready) return false;
    const Outcome error = outcome.get();
    return error && error->code == code;
  };

  // Cancelled mid look-up.
  const auto cancelled = std::make_shared<std::promise<Outcome>>();
  const HttpWorker::TransferId id = startSlow(kCancelledName, std::chrono::minutes(5), cancelled);
  if (!queryArrives(dns, kCancelledName)) return {"the look-up never asked the DNS server", -1};
  // libcurl started the transfer before its query came: its connect limit has run out by then.
  const auto curlLimitPassed = std::chrono::steady_clock::now() + kCurlConnectLimit + std::chrono::milliseconds(10);
  worker.cancel(id);
  if (!endsAs(cancelled, platform::kHttpErrorCancelled)) return {"the cancelled transfer did not end", -1};
  // Timed out mid look-up.
  const auto timedOut = std::make_shared<std::promise<Outcome>>();
  startSlow(kTimedOutName, std::chrono::seconds(10), timedOut);
  if (!queryArrives(dns, kTimedOutName)) return {"the second look-up never asked the DNS server", -1};
  clock.advance(std::chrono::seconds(11));
  if (!endsAs(timedOut, platform::kHttpErrorTimedOut)) return {"the timed-out transfer did not end", -1};
  // Both look-ups still wait for their answer, past libcurl's connect limit; another transfer
  // goes ahead all the same.
  std::this_thread::sleep_until(curlLimitPassed);
  const auto near = std::make_shared<std::promise<Outcome>>();
  platform::HttpRequest request;
  request.url = server.baseUrl() + "/near";
  worker.start(request, completion(near));
  std::future<Outcome> nearOutcome = near->get_future();
  if (nearOutcome.wait_for(testsupport::kHangLimit) != std::future_status::ready)
    return {"a transfer to this machine waited for another's look-up", -1};
  if (nearOutcome.get()) return {"the transfer to this machine failed", -1};

  // A quit mid look-up.
  const auto quitting = std::make_shared<std::promise<Outcome>>();
  startSlow(kQuitName, std::chrono::minutes(5), quitting);
  if (!queryArrives(dns, kQuitName)) return {"the third look-up never asked the DNS server", -1};
  const auto before = std::chrono::steady_clock::now();
  if (!worker.shutdown(before + std::chrono::seconds(5))) return {"the shutdown ran past its bound", -1};
  run.shutdownMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count());
  if (!endsAs(quitting, platform::kHttpErrorCancelled)) return {"the transfer ended by the shutdown did not end as cancelled", -1};
  return run;
}

// The look-up scenes above in a child process of their own; "skip" when it could not have its
// namespaces.
std::string lookUpInChild(bool withoutQuickExit) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipeFds[0]);
    const LookupRun run = lookUpInNamespace(withoutQuickExit);
    const std::string report = std::to_string(run.shutdownMs) + " " + run.failure;
    (void)!::write(pipeFds[1], report.data(), report.size());
    // The look-ups still wait on the silent server: nothing is left to clean up.
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const size_t space = report.find(' ');
  if (space == std::string::npos) return "the child reported nothing: " + report;
  const std::string failure = report.substr(space + 1);
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child did not end well";
  std::cout << "shutdown during a look-up took " << report.substr(0, space) << " ms\n";
  return failure;
}

TEST(HttpWorkerShutdown, ATransferEndedMidLookUpNeverHoldsTheWorker) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network and mount namespaces";
  const std::string failure = lookUpInChild(false);
  if (failure == "skip") GTEST_SKIP() << "network or mount namespaces are not available";
  EXPECT_EQ(failure, "");
}

// A libcurl that refuses CURLOPT_QUICK_EXIT (before 7.87) waits for a look-up when a transfer
// that runs one is removed, or when its own connect limit ends it: neither its cancel, its
// time-out, its connect limit, another transfer nor a quit waits for it.
TEST(HttpWorkerShutdown, WithoutQuickExitATransferEndedMidLookUpStillNeverHoldsTheWorker) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network and mount namespaces";
  const std::string failure = lookUpInChild(true);
  if (failure == "skip") GTEST_SKIP() << "network or mount namespaces are not available";
  EXPECT_EQ(failure, "");
}

}  // namespace
