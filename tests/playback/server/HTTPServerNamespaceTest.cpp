// The peer check on a real network: the server runs in a namespace of its own, joined to a
// renderer's namespace and to a third one; only the renderer's address is answered, and the
// server listens on the address that faces the renderer. Needs root and ip; skipped otherwise.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "fakes/FakeStorage.h"
#include "playback/server/AVTransportHTTPConnection.h"
#include "playback/server/HTTPServerManager.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool run(const std::string& command) {
  int status = 0;
  testsupport::capture(command + " >/dev/null 2>&1", &status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Three namespaces: the server's ("s"), the renderer's ("r", 10.79.1.2, on the server's link
// 10.79.1.1) and another peer's ("x", 10.79.2.2, on a second link of the server, with a route
// to the renderer's link through the server).
struct Namespaces {
  std::string prefix = "ovhs" + std::to_string(::getpid());
  std::string why;

  std::string name(char which) const { return prefix + which; }

  Namespaces() {
    if (::geteuid() != 0) {
      why = "needs root for network namespaces";
      return;
    }
    if (!testsupport::haveProgram("ip")) {
      why = "needs the ip tool";
      return;
    }
    std::string s = name('s'), r = name('r'), x = name('x');
    std::string sr = "hs" + std::to_string(::getpid()) + "a", rs = "hs" + std::to_string(::getpid()) + "b";
    std::string sx = "hs" + std::to_string(::getpid()) + "c", xs = "hs" + std::to_string(::getpid()) + "d";
    bool ok = run("ip netns add " + s) && run("ip netns add " + r) && run("ip netns add " + x) &&
              run("ip link add " + sr + " netns " + s + " type veth peer name " + rs + " netns " + r) &&
              run("ip link add " + sx + " netns " + s + " type veth peer name " + xs + " netns " + x) &&
              run("ip -n " + s + " addr add 10.79.1.1/24 dev " + sr) &&
              run("ip -n " + r + " addr add 10.79.1.2/24 dev " + rs) &&
              run("ip -n " + s + " addr add 10.79.2.1/24 dev " + sx) &&
              run("ip -n " + x + " addr add 10.79.2.2/24 dev " + xs);
    for (const std::string& ns : {s, r, x}) ok = ok && run("ip -n " + ns + " link set lo up");
    ok = ok && run("ip -n " + s + " link set " + sr + " up") && run("ip -n " + s + " link set " + sx + " up") &&
         run("ip -n " + r + " link set " + rs + " up") && run("ip -n " + x + " link set " + xs + " up") &&
         run("ip -n " + x + " route add 10.79.1.0/24 via 10.79.2.1");
    if (!ok) why = "cannot make the test's network namespaces";
  }
  ~Namespaces() {
    for (char which : {'s', 'r', 'x'}) run("ip netns del " + name(which));
  }
};

// Runs `work` on a thread that has entered the namespace; sockets made there belong to it.
bool inNamespace(const std::string& ns, const std::function<void()>& work) {
  return std::async(std::launch::async, [&] {
           int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
           if (fd < 0) return false;
           bool entered = ::setns(fd, CLONE_NEWNET) == 0;
           ::close(fd);
           if (entered) work();
           return entered;
         })
      .get();
}

}  // namespace

TEST(HTTPServerNamespaceTest, AnswersTheRendererAndRefusesAThirdPeer) {
  Namespaces namespaces;
  if (!namespaces.why.empty()) GTEST_SKIP() << namespaces.why;

  fs::path root = testsupport::makeTempDir("served");
  std::ofstream(root / "a.flac", std::ios::binary) << std::string(3000, 'a');
  HTTPServerManager server;
  server.setAllowedRoots({root});
  server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
  server.setRendererAddress("10.79.1.2");
  bool started = false;
  ASSERT_TRUE(inNamespace(namespaces.name('s'), [&] { started = server.start(); }));
  ASSERT_TRUE(started);
  EXPECT_EQ(server.ipaddress(), "10.79.1.1");
  auto url = AVTransportHTTPConnection::URIFromFilePath((root / "a.flac").string(), server);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->starts_with("http://10.79.1.1:")) << *url;

  auto status = [&](char which) {
    return testsupport::capture("ip netns exec " + namespaces.name(which) +
                                " curl -s --max-time 30 -o /dev/null -w '%{http_code}' '" + *url + "'");
  };
  EXPECT_EQ(status('r'), "200");
  // Other peers are closed at accept, before any answer ("000": no HTTP status came).
  EXPECT_EQ(status('x'), "000");
  // The server's own namespace reaches the address too, from an address that is not the renderer's.
  EXPECT_EQ(status('s'), "000");
  server.stop();
}

TEST(HTTPServerNamespaceTest, ARestartForAnotherRendererLeavesTheOpenTransferToFinish) {
  Namespaces namespaces;
  if (!namespaces.why.empty()) GTEST_SKIP() << namespaces.why;

  fs::path root = testsupport::makeTempDir("storage");
  std::string content(3 << 20, 'l');
  std::ofstream(root / "long.flac", std::ios::binary) << content;
  FakeStorage storage(root);
  HTTPServerManager server;
  server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
  server.setRendererAddress("10.79.1.2");
  bool started = false;
  ASSERT_TRUE(inNamespace(namespaces.name('s'), [&] { started = server.start(); }));
  ASSERT_TRUE(started);
  auto url = AVTransportHTTPConnection::URIFromFilePath("storage:///long.flac", server);
  ASSERT_TRUE(url.has_value());

  // The renderer's transfer waits at its first read while the server moves to another renderer.
  fs::path body = testsupport::makeTempDir("body") / "long.flac";
  storage.holdReads();
  auto transfer = std::async(std::launch::async, [&] {
    return testsupport::capture("ip netns exec " + namespaces.name('r') + " curl -s --max-time 60 -o '" +
                                body.string() + "' -w '%{http_code}' '" + *url + "'");
  });
  ASSERT_TRUE(storage.waitUntilReadHeld());
  server.setRendererAddress("10.79.2.2");
  bool restarted = false;
  ASSERT_TRUE(inNamespace(namespaces.name('s'), [&] { restarted = server.restart(); }));
  ASSERT_TRUE(restarted);
  EXPECT_EQ(server.ipaddress(), "10.79.2.1");
  storage.releaseReads();
  EXPECT_EQ(transfer.get(), "200");
  EXPECT_EQ(fs::file_size(body), content.size());

  // The new renderer is answered at the new address, no other peer is (the old renderer has no
  // route to it; the server's own namespace has).
  auto moved = AVTransportHTTPConnection::URIFromFilePath("storage:///long.flac", server);
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(moved->starts_with("http://10.79.2.1:")) << *moved;
  auto status = [&](char which) {
    return testsupport::capture("ip netns exec " + namespaces.name(which) +
                                " curl -s --max-time 30 -o /dev/null -w '%{http_code}' '" + *moved + "'");
  };
  EXPECT_EQ(status('x'), "200");
  EXPECT_EQ(status('s'), "000");
  server.stop();
}
