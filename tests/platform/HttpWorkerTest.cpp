/*
 * Drives the HTTP worker against loopback servers and checks which requests it sends, which
 * redirects it follows and how transfers end. Simple cases use the blocking perform call; those
 * that need overlap or a moving clock use start, whose callbacks hand bytes and outcome to the
 * test under a mutex. The servers' request logs serve as proof of what was or was not sent, since
 * an error alone could come after the bytes had left. Some tests make libcurl refuse options, a
 * setting outside the worker that must be lifted again before other tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/OvCurl.h"
#include "platform/net/HttpWorker.h"
#include "support/Waits.h"

namespace {

using fakehttp::Request;
using fakehttp::Response;
using platform::HttpWorker;

TEST(HttpWorker, OnlyHttpsOrHttpToThisMachineMayBeAsked) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {Case{"https://store.invalid/meta/signin.do", true}, Case{"HTTPS://store.invalid/", true},
                        Case{"http://127.0.0.1:8080/a", true}, Case{"http://127.1.2.3/a", true},
                        Case{"http://localhost/a", true}, Case{"http://[::1]:80/a", true},
                        Case{"http://store.invalid/a", false}, Case{"http://127.0.0.1.evil.invalid/a", false},
                        Case{"http://128.0.0.1/a", false}, Case{"http://127.0.0.256/a", false},
                        Case{"file:///etc/passwd", false}, Case{"ftp://127.0.0.1/a", false}, Case{"https:///path", false},
                        Case{"127.0.0.1/a", false}, Case{"", false}}) {
    EXPECT_EQ(HttpWorker::isAllowedWebUrl(c.url), c.allowed) << c.url;
  }
}

TEST(HttpWorker, SendsABodyOnAGetAndKeepsRedirectsWithinTheRules) {
  ManualClock clock;
  auto worker = HttpWorker::create(clock);
  fakehttp::LoopbackHttpServer server([](const Request& request) {
    if (request.path == "/away") return Response::redirect("http://192.0.2.1/elsewhere");
    if (request.path == "/file") return Response::redirect("file:///etc/passwd");
    if (request.path == "/here") return Response::redirect("/echo");
    return Response::text(200, request.method + " " + request.body);
  });
  // One request object is changed step by step through the test, so a field keeps its value until
  // it is set again: the body is gone from the "/here" step until the size check at the end.
  platform::HttpRequest get;
  get.url = server.baseUrl() + "/echo";
  get.body = "a=1&b=2";
  platform::HttpResult result = worker->perform(get);
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.body, "GET a=1&b=2");
  EXPECT_EQ(result.head.status, 200);
  EXPECT_EQ(result.head.header("content-type"), std::optional<std::string>("text/plain"));

  get.url = server.baseUrl() + "/here";
  get.body.reset();
  result = worker->perform(get);
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.body, "GET ");
  // The head carries the address of the final answer, not the one asked for, with the relative
  // "/echo" resolved against the server.
  EXPECT_EQ(result.head.url, server.baseUrl() + "/echo");
  // A redirect to a scheme libcurl was not allowed ends the request.
  get.url = server.baseUrl() + "/file";
  result = worker->perform(get);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.body, "");
  // Nor may a redirect lead plain http off this machine.
  get.url = server.baseUrl() + "/away";
  result = worker->perform(get);
  ASSERT_TRUE(result.error);
  // The code tells a refusal by the rules from a failed connection, which would also set an error
  // because nothing is expected to answer at 192.0.2.1.
  EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL);
  // A body past the limit is refused whole.
  get.url = server.baseUrl() + "/echo";
  get.body = std::string(100, 'x');
  // The echo is "GET " and 100 characters, 104 bytes against a limit of 50. The caller gets an
  // empty body then, not the first 50 bytes.
  result = worker->perform(get, 50);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, platform::kHttpErrorDataLengthExceedsMaximum);
  EXPECT_EQ(result.body, "");
}

// A redirect libcurl would follow is checked whatever its code: "[::ffff:127.0.0.1]" is this
// machine to libcurl but not an address the rules allow, so a followed hop shows in the other
// server's log.
TEST(HttpWorker, EveryFollowedRedirectCodeKeepsTheRules) {
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer elsewhere([](const Request&) { return Response::text(200, "taken"); });
  int status = 0;
  // The handler reads the status while serving, outside the test's own flow, so both sides take
  // the mutex.
  std::mutex mutex;
  fakehttp::LoopbackHttpServer server([&](const Request&) {
    std::lock_guard lock(mutex);
    return Response::redirect("http://[::ffff:127.0.0.1]:" + std::to_string(elsewhere.port()) + "/take", status);
  });
  // Besides the usual 301 and 307, the list has codes that are seldom used for redirects, up to
  // 399, so a check that knows only the common ones would fail here.
  for (const int code : {300, 301, 305, 306, 307, 399}) {
    {
      std::lock_guard lock(mutex);
      status = code;
    }
    platform::HttpRequest signIn;
    signIn.url = server.baseUrl() + "/signin";
    signIn.method = "POST";
    signIn.body = "user=a&password=secret";
    const platform::HttpResult result = worker->perform(signIn);
    ASSERT_TRUE(result.error) << code;
    EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL) << code;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpWorker, CredentialsStayOnTheirOrigin) {
  auto worker = HttpWorker::create();
  // Both servers are on the same machine and differ by port alone, which is enough to make them
  // two origins. This one is declared first so that it outlives the handler below that asks for
  // its address.
  fakehttp::LoopbackHttpServer other([](const Request&) { return Response::text(200, "other"); });
  fakehttp::LoopbackHttpServer server([&](const Request& request) {
    // The echo puts method, token and body into the answer, so one string shows what survived the
    // redirect: "GET token " ends in a space because the body is empty.
    if (request.path == "/echo") return Response::text(200, request.method + " " + request.header("Music-User-Token").value_or("") + " " + request.body);
    const int code = std::stoi(request.queryItems()["code"]);
    // Besides the other origin there are two ways to name this one, a full URL and a bare path;
    // both must be judged as the same origin once resolved.
    const std::string where = request.queryItems()["to"] == "other" ? other.baseUrl() + "/echo"
                            : request.queryItems()["to"] == "self" ? server.baseUrl() + "/echo"
                                                                   : std::string("/echo");
    return Response::redirect(where, code);
  });
  struct Case {
    const char* method;
    const char* query;
    bool credentials;
    const char* answer;  // null: refused
  };
  // For example, the POST with 303 goes to "/start" with its password, is sent on to "/echo" as a
  // GET without a body, and answers "GET token ". With 307 the method and body would be repeated,
  // so the same request is refused even within its origin.
  for (const Case& c : {
           Case{"GET", "code=302&to=other", true, nullptr},
           Case{"GET", "code=307&to=other", true, nullptr},
           Case{"POST", "code=307&to=other", true, nullptr},
           // Same origin, but the body (a password) would be sent once more.
           Case{"POST", "code=307&to=path", true, nullptr},
           Case{"POST", "code=308&to=self", true, nullptr},
           Case{"PUT", "code=302&to=path", true, nullptr},
           // Same origin without the body again: followed, the token kept.
           Case{"GET", "code=302&to=self", true, "GET token "},
           Case{"POST", "code=303&to=path", true, "GET token "},
           // A request without secrets may go to another origin.
           Case{"GET", "code=302&to=other", false, "other"},
       }) {
    platform::HttpRequest request;
    request.url = server.baseUrl() + "/start?" + c.query;
    request.method = c.method;
    request.credentials = c.credentials;
    if (c.credentials) request.headers = {{"Music-User-Token", "token"}};
    // The GET cases have no body, so what gets them refused on the way to the other origin is the
    // credentials flag alone.
    if (request.method != "GET") request.body = "password=secret";
    const platform::HttpResult result = worker->perform(request);
    if (!c.answer) {
      ASSERT_TRUE(result.error) << c.method << " " << c.query;
      EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL) << c.method << " " << c.query;
      continue;
    }
    ASSERT_FALSE(result.error) << c.method << " " << c.query;
    EXPECT_EQ(result.body, c.answer) << c.method << " " << c.query;
  }
  // Only the last case reached the other origin, and no password came twice.
  EXPECT_EQ(other.requests().size(), 1u);
  for (const Request& request : other.requests()) EXPECT_FALSE(request.header("Music-User-Token"));
  // The first request to "/start" may carry the password; any that reached "/echo" came through a
  // redirect and must not.
  for (const Request& request : server.requests())
    if (request.path == "/echo") {
      EXPECT_EQ(request.body, "") << request.method;
    }
}

// The status lines libcurl takes though they are odd: the worker must read the code as libcurl
// does, or libcurl follows a redirect whose rules never ran.
const std::vector<std::string> kOddStatusLines = {
    "HTTP/1.1 %d Moved", "HTTP/1.1  %d Moved", "HTTP/1.1 \t%d Moved", "HTTP/2 %d", "HTTP/2\t%d",
    "HTTP/2  %d",        "HTTP/1.1 %d",        "HTTP/1.1 %d ",         "HTTP/1.0 %d Moved", "HTTP/1.1 %dx"};

std::string statusLine(const std::string& form, int status) {
  std::string line = form;
  // Each form must hold one "%d": without it find gives npos and replace throws. "HTTP/1.1 %dx"
  // with 301 becomes "HTTP/1.1 301x".
  line.replace(line.find("%d"), 2, std::to_string(status));
  return line;
}

TEST(HttpWorker, OddButAcceptedStatusLinesAreReadAsLibcurlReadsThem) {
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer other([](const Request&) { return Response::text(200, "other"); });
  std::mutex mutex;
  std::string form;
  int status = 0;
  fakehttp::LoopbackHttpServer server([&](const Request& request) {
    std::lock_guard lock(mutex);
    // "/plain" gives a final answer, "/away" points at an address the rules refuse, and any other
    // path, here "/signin", points at a permitted address on another origin. The last two need
    // different rules to stop them, so both are tried with each line.
    Response response = request.path == "/plain" ? Response::text(status, "answer")
                        : request.path == "/away"
                            ? Response::redirect("http://[::ffff:127.0.0.1]:" + std::to_string(other.port()) + "/away", status)
                            : Response::redirect(other.baseUrl() + "/echo", status);
    // Only the first line is replaced; the Location header and body stay as built, so libcurl has
    // all it needs to follow the redirect if nothing stops it.
    response.statusLine = statusLine(form, status);
    return response;
  });
  for (const std::string& f : kOddStatusLines) {
    for (const int code : {300, 301, 302, 303, 305, 307, 308, 399}) {
      {
        std::lock_guard lock(mutex);
        form = f;
        status = code;
      }
      const std::string what = statusLine(f, code);
      // Secrets stay on their origin.
      platform::HttpRequest signIn;
      signIn.url = server.baseUrl() + "/signin";
      signIn.method = "POST";
      signIn.body = "password=secret";
      signIn.headers = {{"Music-User-Token", "token"}};
      signIn.credentials = true;
      platform::HttpResult result = worker->perform(signIn);
      ASSERT_TRUE(result.error) << what;
      EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL) << what;
      // Nor does any request leave the addresses the rules allow.
      platform::HttpRequest away;
      away.url = server.baseUrl() + "/away";
      result = worker->perform(away);
      ASSERT_TRUE(result.error) << what;
      EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL) << what;
    }
    // The final answer's status is the one libcurl read.
    {
      std::lock_guard lock(mutex);
      form = f;
      // 404 is no redirect, so the answer comes back to the caller and its status can be compared
      // with the number in the odd line.
      status = 404;
    }
    platform::HttpRequest plain;
    plain.url = server.baseUrl() + "/plain";
    const platform::HttpResult result = worker->perform(plain);
    ASSERT_FALSE(result.error) << statusLine(f, 404);
    EXPECT_EQ(result.head.status, 404) << statusLine(f, 404);
    EXPECT_EQ(result.body, "answer") << statusLine(f, 404);
  }
  // Checked once for all forms and codes: a single followed redirect, to "/echo" or "/away", would
  // leave an entry here.
  EXPECT_TRUE(other.requests().empty());
}

// A libcurl that lacks an option the transfer needs (one older than the option) answers it with
// CURLE_UNKNOWN_OPTION: the transfer fails saying which, and nothing is sent. One that lacks
// only CURLOPT_QUICK_EXIT still serves every request.
TEST(HttpWorker, AnOptionLibcurlRefusesFailsTheTransferUnsentWhenItIsNeeded) {
  struct Case {
    const char* name;
    CURLoption option;
    const char* method;
    bool needed;
  };
  // The method matters as well as the option: the CURLOPT_POSTFIELDS row needs a request with a
  // body for that option to come into play, and the CURLOPT_QUICK_EXIT row uses POST so that its
  // echo shows method, header and body all arriving.
  const Case cases[] = {
      {"CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "GET", true},
      {"CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, "GET", true},
      {"CURLOPT_PREREQFUNCTION", CURLOPT_PREREQFUNCTION, "GET", true},
      {"CURLOPT_HTTPHEADER", CURLOPT_HTTPHEADER, "GET", true},
      {"CURLOPT_POSTFIELDS", CURLOPT_POSTFIELDS, "POST", true},
      {"CURLOPT_QUICK_EXIT", CURLOPT_QUICK_EXIT, "POST", false},
  };
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer server([](const Request& request) {
    return Response::text(200, request.method + " " + request.header("Authorization").value_or("") + " " + request.body);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows over the rows, so unsent is judged by an unchanged count, not by an empty log.
    const size_t sent = server.requests().size();
    ovcurl::refuseOptionsForTesting({c.option});
    platform::HttpRequest request;
    request.url = server.baseUrl() + "/ask";
    request.method = c.method;
    request.headers = {{"Authorization", "Bearer token"}};
    if (request.method == "POST") request.body = "a=1";
    const platform::HttpResult result = worker->perform(request);
    // Lifted before the first assertion: a failing ASSERT returns from the test at once and would
    // leave the option refused for the tests after it.
    ovcurl::refuseOptionsForTesting({});
    if (c.needed) {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code, platform::kHttpErrorUnknown);
      EXPECT_NE(result.error->description.find(std::string("refused ") + c.name), std::string::npos)
          << result.error->description;
      EXPECT_NE(result.error->description.find("libcurl " + ovcurl::version()), std::string::npos)
          << result.error->description;
      // What a user is told names both, in the user's language.
      const std::optional<std::string> told = platform::refusedOptionMessage(*result.error);
      ASSERT_TRUE(told);
      EXPECT_NE(told->find(c.name), std::string::npos) << *told;
      EXPECT_NE(told->find(ovcurl::version()), std::string::npos) << *told;
      EXPECT_EQ(server.requests().size(), sent);
    } else {
      // The text after << is evaluated only when the assertion fails, so the error is not read
      // when there is none.
      ASSERT_FALSE(result.error) << result.error->description;
      EXPECT_EQ(result.body, std::string(c.method) + " Bearer token a=1");
    }
  }
}

// A libcurl without CURLOPT_QUICK_EXIT runs each transfer in a multi handle of its own: those
// run side by side on the one thread, bodies whole, redirects followed, as with one handle.
TEST(HttpWorker, WithoutQuickExitTransfersSideBySideEndWhole) {
  // Refused until every transfer ended: the worker sets the options on its own thread.
  struct Refusal {
    // Tied to a scope so that an early return lifts the refusal too. Being declared before the
    // worker, it is destroyed after it, and the worker's thread does not see the options change
    // while it still runs.
    Refusal() { ovcurl::refuseOptionsForTesting({CURLOPT_QUICK_EXIT}); }
    ~Refusal() { ovcurl::refuseOptionsForTesting({}); }
  } refusal;
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer server([](const Request& request) {
    if (request.path == "/hop") return Response::redirect("/big");
    // Each body is 1 MiB of the last character of its path, so "/big3" gives only '3' and a byte
    // delivered to the wrong transfer shows. The size makes a body arrive in many pieces, which
    // gives the transfers room to interleave.
    return Response::text(200, std::string(size_t(1) << 20, request.path.back()));
  });
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> bodies(6);
  // The outer optional is empty until the transfer ends; the inner one is empty when it ended
  // without an error. A plain optional error could not tell "still running" from "succeeded".
  std::vector<std::optional<std::optional<platform::Error>>> outcomes(bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    platform::HttpRequest request;
    request.url = server.baseUrl() + (i == 0 ? "/hop" : "/big" + std::to_string(i));
    platform::HttpCallbacks callbacks;
    callbacks.data = [&, i](std::span<const char> bytes) {
      std::lock_guard lock(mutex);
      bodies[i].append(bytes.data(), bytes.size());
      return true;
    };
    callbacks.complete = [&, i](const std::optional<platform::Error>& error, const platform::HttpResponseHead&) {
      std::lock_guard lock(mutex);
      outcomes[i] = error;
      changed.notify_all();
    };
    worker->start(request, std::move(callbacks));
  }
  std::unique_lock lock(mutex);
  // Waiting gives the mutex up, which lets the callbacks store their bytes and outcomes. It is
  // held again afterwards, so the checks below read settled values.
  ASSERT_TRUE(changed.wait_for(lock, testsupport::kHangLimit, [&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); });
  }));
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(*outcomes[i]) << (*outcomes[i])->description;
    // Transfer 0 was redirected from "/hop" to "/big" and so holds 'g'; the others hold their own
    // digit, which works for indexes below 10.
    EXPECT_EQ(bodies[i], std::string(size_t(1) << 20, i == 0 ? 'g' : char('0' + i)));
  }
}

TEST(HttpWorker, HeadersWithControlCharactersAreRefusedUnsent) {
  auto worker = HttpWorker::create();
  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, "ok"); });
  struct Case {
    const char* method;
    // Strings rather than char pointers, because one value has a zero byte inside: "a\0b" with its
    // length of 3 keeps all three bytes, where a pointer would end after the "a".
    std::string name, value;
  };
  // Line breaks are tried in value, name and method, since each of them is written into the
  // request as text. The space and the empty name contain no control character but are not valid
  // header names either.
  for (const Case& c : {Case{"GET", "X-Token", "a\r\nX-Injected: 1"}, Case{"GET", "X-Token", "a\nb"},
                        Case{"GET", "X-Token", std::string("a\0b", 3)}, Case{"GET", "X-Token\r\nX-Injected", "1"},
                        Case{"GET", "X Token", "1"}, Case{"GET", "", "1"}, Case{"GET\r\nX-Injected: 1\r\n", "X-Token", "1"}}) {
    platform::HttpRequest request;
    request.url = server.baseUrl() + "/a";
    request.method = c.method;
    request.headers = {{c.name, c.value}};
    const platform::HttpResult result = worker->perform(request);
    ASSERT_TRUE(result.error) << c.name << ": " << c.value;
    EXPECT_EQ(result.error->code, platform::kHttpErrorBadURL);
  }
  // A tab is the control character a header value may contain, so this request must go out.
  platform::HttpRequest tab;
  tab.url = server.baseUrl() + "/b";
  tab.headers = {{"X-Token", "a\tb"}};
  ASSERT_FALSE(worker->perform(tab).error);
  // One entry in the log means that none of the seven requests before it was sent.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/b");
  EXPECT_FALSE(server.requests()[0].header("X-Injected"));
}

// A peer that drips a byte now and then is never idle: only a limit on the whole request or on
// its average rate ends it. The clock moves only between bytes, so no byte ever arrives late.
TEST(HttpWorker, DrippingPeerMeetsTheRequestsLimits) {
  struct Case {
    const char* name;
    std::chrono::milliseconds total;
    uint64_t minimumRate;
  };
  // Each case turns on one limit and leaves the other at zero, which means none, so the time-out
  // can be put down to the limit named.
  for (const Case& c : {Case{"whole request", std::chrono::seconds(10), 0}, Case{"average rate", {}, 100}}) {
    // The transfer's state outlives the worker, which ends what still runs.
    std::mutex mutex;
    std::condition_variable changed;
    size_t received = 0;
    std::optional<std::optional<platform::Error>> outcome;
    ManualClock clock;
    Response drip = Response::text(200, std::string(1000, 'x'));
    // The answer halts after one byte of the body and then goes on in a trickle, 20 ms of real
    // time apart. The worker's limits go by the manual clock instead, so ten seconds pass without
    // the test waiting for them.
    drip.stallAt = 1;
    drip.stallTrickle = std::chrono::milliseconds(20);
    fakehttp::LoopbackHttpServer server([&](const Request&) { return drip; });
    auto worker = HttpWorker::create(clock);
    platform::HttpRequest request;
    request.url = server.baseUrl() + "/slow";
    request.timeout = std::chrono::seconds(60);
    request.totalTimeout = c.total;
    request.minimumBytesPerSecond = c.minimumRate;
    // The average is not judged before ten seconds. At the 12 second step 100 bytes a second would
    // ask for 1200, more than the whole body of 1000, so the drip cannot meet it.
    request.minimumRateAfter = std::chrono::seconds(10);
    platform::HttpCallbacks callbacks;
    callbacks.data = [&](std::span<const char> bytes) {
      std::lock_guard lock(mutex);
      received += bytes.size();
      changed.notify_all();
      return true;
    };
    callbacks.complete = [&](const std::optional<platform::Error>& error, const platform::HttpResponseHead&) {
      std::lock_guard lock(mutex);
      outcome = error;
      changed.notify_all();
    };
    worker->start(request, std::move(callbacks));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, testsupport::kHangLimit, [&] { return received > 0; })) << c.name;
    std::chrono::seconds passed{0};
    // Steps of 4 seconds pass the ten second limits at the third, 4, 8, 12. The bound of 60 keeps
    // the loop finite if no limit takes effect.
    while (!outcome && passed < std::chrono::seconds(60)) {
      // Each step is shorter than the idle limit, and a byte lands after it.
      const size_t before = received;
      // The callbacks need this mutex, so it is free while the clock moves; the byte count was
      // read before that, which makes any byte from here on count as new.
      lock.unlock();
      clock.advance(std::chrono::seconds(4));
      lock.lock();
      passed += std::chrono::seconds(4);
      // The step that crosses a limit may bring an outcome and no further byte, so either one ends
      // the wait.
      changed.wait_for(lock, testsupport::kHangLimit, [&] { return outcome || received > before; });
    }
    ASSERT_TRUE(outcome) << c.name;
    ASSERT_TRUE(*outcome) << c.name;
    EXPECT_EQ((*outcome)->code, platform::kHttpErrorTimedOut) << c.name;
    // A lower bound only: it shows that the transfer was not ended early, while a byte arriving
    // just before the outcome may cost another step.
    EXPECT_GE(passed, std::chrono::seconds(10)) << c.name;
    // Released before the worker and server are torn down, as a callback that runs during that
    // would otherwise wait for this thread's mutex without end.
    lock.unlock();
    server.releaseStalls();
  }
}

}  // namespace
