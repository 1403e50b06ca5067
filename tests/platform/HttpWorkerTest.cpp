#include <gtest/gtest.h>

#include <string>

#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/net/HttpWorker.h"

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
  EXPECT_EQ(result.error->code, platform::kHttpErrorUnsupportedURL);
  // A body past the limit is refused whole.
  get.url = server.baseUrl() + "/echo";
  get.body = std::string(100, 'x');
  result = worker->perform(get, 50);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, platform::kHttpErrorDataLengthExceedsMaximum);
  EXPECT_EQ(result.body, "");
}

}  // namespace
