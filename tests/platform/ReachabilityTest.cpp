/*
 * Checks the reachability rule twice: as a pure function over hand-made interface states, then
 * against the kernel's real interfaces. The live checks need an interface that can be added and
 * taken away, so a forked child does that in a network namespace of its own and sends its verdict
 * back through a pipe. An empty verdict means success, "skip" means the machine can't run the
 * check, and other text names the step that failed.
 */
#include "platform/Reachability.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using platform::Reachability;
using State = Reachability::InterfaceState;

TEST(ReachabilityTest, StatusRuleOverInterfaces) {
  // The flags read: up, loopback, has an IPv4 address, has a default route. `down` and `noAddress`
  // each differ from `routed` in one flag, so a failing case points at one condition.
  const State lo{"lo", true, true, true, false};
  const State routed{"eth0", true, false, true, true};
  const State unrouted{"veth0", true, false, true, false};
  const State down{"eth0", false, false, true, true};
  const State noAddress{"eth0", true, false, false, true};
  const State routedLoopback{"lo", true, true, true, true};
  struct Case {
    const char* what;
    std::vector<State> interfaces;
    const char* explicitInterface;
    Reachability::Status expected;
  };
  // An explicit name drops the need for a default route but not for being up with IPv4: {lo,
  // unrouted} is NotReachable for "" and ReachableViaWiFi for "veth0". A named interface that is
  // absent is not replaced by another.
  const Case cases[] = {
      {"nothing", {}, "", Reachability::NotReachable},
      {"loopback only", {lo}, "", Reachability::NotReachable},
      {"loopback with a default route", {routedLoopback}, "", Reachability::NotReachable},
      {"up, IPv4, default route", {lo, routed}, "", Reachability::ReachableViaWiFi},
      {"no default route", {lo, unrouted}, "", Reachability::NotReachable},
      {"down", {lo, down}, "", Reachability::NotReachable},
      {"no IPv4 address", {lo, noAddress}, "", Reachability::NotReachable},
      {"explicit interface without a route", {lo, unrouted}, "veth0", Reachability::ReachableViaWiFi},
      {"explicit interface absent though another is routed", {lo, routed}, "veth0",
       Reachability::NotReachable},
      {"explicit interface down", {State{"veth0", false, false, true, false}}, "veth0",
       Reachability::NotReachable},
      {"explicit interface without IPv4", {State{"veth0", true, false, false, false}}, "veth0",
       Reachability::NotReachable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reachability::statusFrom(c.interfaces, c.explicitInterface), c.expected) << c.what;
  }
}

TEST(ReachabilityTest, InterfaceFromTheEnvironmentUnlessGiven) {
  setenv("ORVALO_NET_INTERFACE", "vapp", 1);
  EXPECT_EQ(Reachability().interfaceName(), "vapp");
  EXPECT_EQ(Reachability("eth1").interfaceName(), "eth1");
  // Unset before the last check, which expects an empty name, and so that later tests in this
  // process don't inherit it.
  unsetenv("ORVALO_NET_INTERFACE");
  EXPECT_EQ(Reachability().interfaceName(), "");
}

TEST(ReachabilityTest, LocalAddressIsTheOneFacingThePeer) {
  EXPECT_EQ(Reachability::localAddressForPeer("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(Reachability::localAddressForPeer("127.3.4.5"), "127.0.0.1");
  EXPECT_EQ(Reachability::localAddressForPeer("not an address"), std::nullopt);
  EXPECT_EQ(Reachability::localAddressForPeer("::1"), std::nullopt);
  EXPECT_EQ(Reachability::addressOfInterface("lo"), "127.0.0.1");
  EXPECT_EQ(Reachability::addressOfInterface("no-such-interface"), std::nullopt);
}

namespace {

// Runs in a child process inside a network namespace of its own, so the interfaces it adds
// and removes are seen by nobody else. Returns the failure text, empty on success.
std::string followInterfaceChangesInNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return "skip";
  auto run = [](const char* command) { return std::system(command) == 0; };
  // Made before the interface exists and asked again after each change, so an answer remembered
  // from the start would fail below.
  Reachability reachability("ovreach0");
  if (reachability.currentReachabilityStatus() != Reachability::NotReachable) return "reachable at start";
  if (!run("ip link add ovreach0 type veth peer name ovreach1 && "
           "ip addr add 10.78.0.1/24 dev ovreach0 && ip link set ovreach1 up && ip link set ovreach0 up")) {
    return "skip";
  }
  // Read at each question: the new address counts at once.
  if (reachability.currentReachabilityStatus() != Reachability::ReachableViaWiFi) return "not reachable once up";
  if (Reachability::addressOfInterface("ovreach0") != "10.78.0.1") return "wrong interface address";
  if (Reachability::localAddressForPeer("10.78.0.7") != "10.78.0.1") return "wrong local address";
  if (!run("ip addr flush dev ovreach0")) return "flush failed";
  if (reachability.currentReachabilityStatus() != Reachability::NotReachable) return "reachable without an address";
  return {};
}

}  // namespace

TEST(ReachabilityTest, StatusAndAddressesFollowAnInterfaceInANamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // unshare moves the calling process, so a child does it and the test process stays in its own
  // namespace.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    const std::string failure = followInterfaceChangesInNamespace();
    (void)!write(pipeFds[1], failure.data(), failure.size());
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  // The read loop ends only when no write end is open; with this copy left open it would wait
  // forever.
  close(pipeFds[1]);
  std::string failure;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (failure == "skip") GTEST_SKIP() << "network namespaces or veth pairs are not available";
  // A child that crashed before writing also leaves an empty text, so its exit status is checked
  // too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failure, "");
}
