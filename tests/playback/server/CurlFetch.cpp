#include "CurlFetch.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "support/TestSupport.h"

namespace httptest {

Fetch fetch(const std::string& url, const std::string& options) {
  // Fetches run from several threads at once: each needs a folder of its own.
  static std::atomic<int> counter = 0;
  std::filesystem::path folder = testsupport::makeTempDir("fetch" + std::to_string(++counter));
  std::filesystem::path headers = folder / "headers", body = folder / "body";
  int status = 0;
  std::string code = testsupport::capture("curl -s -g --path-as-is --max-time 60 -D '" + headers.string() + "' -o '" +
                                              body.string() + "' -w '%{http_code} %{size_download}' " + options + " '" + url + "'",
                                          &status);
  Fetch result;
  result.code = std::atoi(code.c_str());
  result.curlExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.headers = testsupport::readFile(headers);
  result.body = testsupport::readFile(body);
  // A HEAD answer has no body (curl puts the headers where the body would go).
  if (options.find("-I") != std::string::npos) {
    result.body.assign(std::strtoull(code.c_str() + code.find(' ') + 1, nullptr, 10), '?');
  }
  return result;
}

}  // namespace httptest
