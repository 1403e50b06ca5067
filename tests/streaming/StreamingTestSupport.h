// Helpers of the streaming suite: environment overrides for one test, waits on the main queue
// bounded only by a hang, a clock for token expiries that the test sets, and a scripted browser
// that follows an authorisation page's redirect (its own HTTP client, not the program's).
#pragma once

#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "support/ScopedEnv.h"
#include "support/Waits.h"

namespace streamingtest {

using testsupport::ScopedEnv;

inline bool waitUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, testsupport::kHangLimit);
}

// Wall-clock time as the test sets it.
struct TestDate {
  double seconds = 1.8e9;
  std::function<platform::Date()> source() {
    return [this] { return platform::Date{seconds}; };
  }
};

// What a browser does with the authorisation page: load it, and load the address it redirects
// to. The answers' statuses are kept for the test.
struct ScriptedBrowser {
  int pageStatus = 0;
  int landingStatus = 0;
  std::string landingBody;
  std::string location;
  int opened = 0;
  // Rewrites the redirect before it is followed (a forged state...); none follows it as given.
  std::function<std::string(const std::string&)> tamper;

  static std::pair<std::string, std::string> split(const std::string& url) {
    const size_t slash = url.find('/', url.find("//") + 2);
    return {url.substr(0, slash), slash == std::string::npos ? "/" : url.substr(slash)};
  }

  bool open(const std::string& url) {
    ++opened;
    auto [base, path] = split(url);
    httplib::Client page(base);
    page.set_follow_location(false);
    auto answer = page.Get(path);
    if (!answer) return true;  // a browser that got no page still opened
    pageStatus = answer->status;
    location = answer->get_header_value("Location");
    if (location.empty()) return true;
    if (tamper) location = tamper(location);
    auto [landingBase, landingPath] = split(location);
    httplib::Client landing(landingBase);
    auto reply = landing.Get(landingPath);
    if (reply) {
      landingStatus = reply->status;
      landingBody = reply->body;
    }
    return true;
  }
};

}  // namespace streamingtest
