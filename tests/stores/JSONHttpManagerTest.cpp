/*
 * Checks JSONHttpManager over real loopback HTTP: what it sends, what it hands its handler, and on
 * which thread. fetch sets a handler, starts the request and turns the main run loop until the
 * handler has filled an Outcome, which the tests then compare. VersionServer answers by path on
 * its own thread, while CaptureServer takes a single connection and keeps the raw request. The
 * cancel test does without fetch, because its handler must not run, and watches the manager's
 * lifetime instead.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <condition_variable>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "stores/net/JSONHttpManager.h"

namespace {

using namespace std::chrono_literals;

// A loopback server that records what each request carried and answers by path.
class VersionServer {
 public:
  VersionServer() {
    server_.Get("/version.json", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version":"1.2.3"})", "application/json");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such version", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "/version.json");
      response.set_content("redirect body that must not reach the handler", "text/plain");
    });
    server_.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
      // One byte over the manager's own limit, the smallest body it has to refuse.
      response.set_content(std::string(JSONHttpManager::kMaxBodyBytes + 1, 'x'), "application/json");
    });
    server_.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      // Holds the answer back until release(), so a test can act while the request is known to be
      // in flight. The flag also covers a release that came before the request.
      changed_.wait(lock, [&] { return released_; });
      response.set_content("late", "text/plain");
    });
    // Binding here rather than on the thread means port_ is set before any caller can ask for
    // url().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~VersionServer() {
    // A handler still waiting in /held would keep the server's thread from ending, so it is let go
    // before stop and join.
    release();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// The test server's library does not read a GET's body, so the request whose body matters is
// taken by a bare socket: one connection, its request recorded whole, a fixed answer.
class CaptureServer {
 public:
  CaptureServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one, and getsockname below reads back which it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }
  // Shutting the listener down wakes an accept that no client has reached; without it the join
  // could wait forever. The descriptor is closed only once the thread has finished with it.
  ~CaptureServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.json"; }
  // The whole request as received; complete once the handler has run.
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serveOne() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string text;
    char buffer[4096];
    for (;;) {
      const size_t headerEnd = text.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        // Without a Content-Length the request counts as having no body. The number starts 16
        // characters after the match, past the name, colon and space. With the blank line at
        // offset 100 and a length of 20, reading goes on until 100 + 4 + 20 = 124 bytes are held.
        size_t length = 0;
        const size_t at = text.find("Content-Length: ");
        if (at != std::string::npos && at < headerEnd) length = std::stoul(text.substr(at + 16));
        if (text.size() >= headerEnd + 4 + length) break;
      }
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      text.append(buffer, size_t(got));
    }
    {
      // Stored before the answer is sent, which is why a test that has seen the handler deliver
      // that answer finds the whole request here.
      std::lock_guard lock(mutex_);
      request_ = text;
    }
    // The stated length must match the JSON text, which is 19 bytes long.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
        R"({"version":"1.2.3"})";
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string request_;
};

struct Outcome {
  bool called = false;
  bool onMainThread = false;
  std::optional<platform::Data> data;
  std::optional<platform::Error> error;
  std::string text() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
};

// Starts the request and runs the main loop until its handler ran (a failure detector bounds it).
Outcome fetch(const std::shared_ptr<JSONHttpManager>& manager, const std::string& url,
              const platform::Dictionary& body = {}) {
  Outcome outcome;
  manager->setHandler([&](JSONHttpManager&, const std::optional<platform::Data>& data,
                          const std::optional<platform::Error>& error) {
    outcome.called = true;
    outcome.onMainThread = platform::MainQueue::isMainThread();
    // The handler gets references, so data and error are copied to outlive the call.
    outcome.data = data;
    outcome.error = error;
  });
  manager->startConnectionWithURL(url, body);
  platform::RunLoop::main().runUntil([&] { return outcome.called; }, 30s);
  return outcome;
}

TEST(JSONHttpManager, DeliversTheBodyOnTheMainQueueWithTheParametersAsAGetBody) {
  CaptureServer server;
  platform::Dictionary body;
  // The keys are added out of order, the text holds a space and an ampersand, and 2.9 has a
  // fraction to lose, so each encoding rule shows in the expected body below.
  body["model"] = "DA 300&B";
  body["count"] = 7;
  body["ratio"] = 2.9;
  const Outcome outcome = fetch(JSONHttpManager::create(), server.url(), body);
  ASSERT_TRUE(outcome.called);
  EXPECT_TRUE(outcome.onMainThread);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.text(), R"({"version":"1.2.3"})");
  const std::string request = server.request();
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(request.rfind("GET /version.json HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_EQ(request.find("Cookie"), std::string::npos);
  // Keys in order, text percent-encoded, numbers as integers.
  const std::string sent = "count=7&model=DA%20300%26B&ratio=2";
  ASSERT_GE(request.size(), sent.size());
  EXPECT_EQ(request.substr(request.size() - sent.size()), sent) << request;
}

// A 404 is still an answer: its text arrives as data and no error is set. For /moved the handler
// must see the body of /version.json, the redirect's target, and nothing of the 302 itself.
TEST(JSONHttpManager, AnyAnsweredStatusDeliversItsBodyAndRedirectBodiesAreDropped) {
  VersionServer server;
  Outcome missing = fetch(JSONHttpManager::create(), server.url("/missing"));
  EXPECT_FALSE(missing.error);
  EXPECT_EQ(missing.text(), "no such version");
  Outcome moved = fetch(JSONHttpManager::create(), server.url("/moved"));
  EXPECT_FALSE(moved.error);
  EXPECT_EQ(moved.text(), R"({"version":"1.2.3"})");
}

TEST(JSONHttpManager, FailuresReachTheHandlerAsErrorsWithoutData) {
  VersionServer server;
  const std::string refused = [] {
    // A port that was just free: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/version.json";
  }();
  // A refused connection, an oversized body, a scheme other than http and text that is no URL fail
  // at different stages, yet the handler must see the same thing each time: an error, no data, on
  // the main thread.
  for (const std::string& url : {refused, server.url("/huge"), std::string("file:///etc/hostname"),
                                 std::string("not a url")}) {
    const Outcome outcome = fetch(JSONHttpManager::create(), url);
    ASSERT_TRUE(outcome.called) << url;
    EXPECT_TRUE(outcome.error) << url;
    EXPECT_FALSE(outcome.data) << url;
    EXPECT_TRUE(outcome.onMainThread) << url;
  }
}

TEST(JSONHttpManager, ACancelledRequestCallsNothing) {
  VersionServer server;
  auto manager = JSONHttpManager::create();
  std::atomic<bool> called{false};
  manager->setHandler([&](JSONHttpManager&, const auto&, const auto&) { called = true; });
  manager->startConnectionWithURL(server.url("/held"), platform::Dictionary{});
  // Cancelling only after the server holds the request makes this a cancel in mid-transfer and not
  // one before the connection.
  ASSERT_TRUE(server.waitUntilHeld());
  manager->cancel();
  server.release();
  // The transfer and its posted answer hold the manager; once both are gone the answer, if
  // any, has run.
  std::weak_ptr<JSONHttpManager> weak = manager;
  // The test's own reference has to go first, or weak could not expire.
  manager.reset();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return weak.expired(); }, 30s));
  EXPECT_FALSE(called);
}

}  // namespace
