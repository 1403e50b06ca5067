// One HTTP request made by the curl tool, as a client other than ours would make it.
#pragma once

#include <string>

namespace httptest {

struct Fetch {
  int code = 0;       // the HTTP status, 0 when none came
  int curlExit = 0;   // curl's exit status (18: the body ended early)
  std::string headers;
  std::string body;
};

// `options` as on curl's command line; the URL is taken as it stands (no globbing, no
// squashing of "..").
Fetch fetch(const std::string& url, const std::string& options = "");

}  // namespace httptest
