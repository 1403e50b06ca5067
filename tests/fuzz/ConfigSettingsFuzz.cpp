// Fuzz target: a settings file of any bytes, read as the program reads links.json. Any outcome
// but a crash, a hang or a sanitizer report is fine; a file nested within the bound is read as
// the JSON parser reads it, a deeper one gives nothing, and every link handed out is an http or
// https address with a host, the text the file holds without its surrounding blanks.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonFuzzSupport.h"
#include "platform/BoundedJson.h"
#include "platform/ConfigSettings.h"

namespace {

namespace config = platform::ConfigSettings;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ConfigSettingsFuzz: %s\n", what);
  std::abort();
}

std::filesystem::path& configFolder() {
  static std::filesystem::path folder;
  return folder;
}

// A folder of this process's own as the configuration folder, made once and removed at the exit.
const std::filesystem::path& linksFile() {
  static const std::filesystem::path file = [] {
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("orvalo-config-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config / "orvalo");
    configFolder() = config;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(configFolder(), ignored);
    });
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const char* variable : {"ORVALO_WEBSITE_URL", "ORVALO_CONTACT_URL", "ORVALO_HIGH_RES_GUIDE_URL",
                                 "ORVALO_HIGH_RES_ABOUT_URL", "ORVALO_SHARE_URL", "ORVALO_PRODUCT_URL_1"})
      ::unsetenv(variable);
    return config::file("links.json");
  }();
  return file;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& links = linksFile();
  {
    std::ofstream out(links, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
  }
  const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool read = plain.is_object() && jsonfuzz::depthOf(plain) <= platform::BoundedJson::kMaxDepth;

  const std::pair<config::Link, const char*> keys[] = {{config::Link::Website, "websiteUrl"},
                                                       {config::Link::Contact, "contactUrl"},
                                                       {config::Link::HighResGuide, "highResGuideUrl"},
                                                       {config::Link::HighResAbout, "highResAboutUrl"},
                                                       {config::Link::Share, "shareUrl"}};
  for (const auto& [link, key] : keys) {
    const std::optional<std::string> got = config::link(link);
    std::optional<std::string> expected;
    if (read) {
      const auto it = plain.find(key);
      if (it != plain.end() && it->is_string() && config::isWebLink(trimmed(it->get<std::string>())))
        expected = trimmed(it->get<std::string>());
    }
    check(got == expected, "a link other than the file's own web address");
  }
  const std::optional<std::string> product = config::productLink(1);
  check(!product || config::isWebLink(*product), "a product link that is no web address");
  const std::optional<uint64_t> number = config::unsignedNumber(links, "number", 255);
  check(!number || (read && *number <= 255), "a number from a refused file or past its bound");
  return 0;
}
