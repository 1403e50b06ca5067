// The links a screen offers come from links.json in the user's configuration folder: this
// writes one in a folder of its own for a test (the address variable that would take its place
// unset), with the addresses of other schemes than the web's that no screen may offer or open.
#pragma once

#include <filesystem>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

namespace testsupport {

inline constexpr const char* kNonWebLinks[] = {"file:///usr/share/applications/x.desktop", "javascript:alert(1)",
                                               "smb://server/share"};

class LinksFile {
 public:
  // `addressVariable`: the environment variable that would stand for the file's address.
  explicit LinksFile(const char* addressVariable)
      : config_(makeTempDir("config")), xdg_("XDG_CONFIG_HOME", config_.string()), unset_(addressVariable, nullptr) {
    std::filesystem::create_directories(config_ / "orvalo");
  }
  // links.json with `key` alone, set to `link`.
  void write(const char* key, const char* link) const {
    writeFile(config_ / "orvalo" / "links.json", std::string(R"({")") + key + R"(": ")" + link + R"("})");
  }

 private:
  std::filesystem::path config_;
  ScopedEnv xdg_;
  ScopedEnv unset_;
};

}  // namespace testsupport
