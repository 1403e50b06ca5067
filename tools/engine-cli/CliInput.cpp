#include "CliInput.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/net/OvNetworkConverterFactory.h"

platform::Url cliInputUrl(const std::string& input) {
  platform::Url url = input.find("://") != std::string::npos ? platform::Url::parse(input) : platform::Url::fileUrl(input);
  if (!url.isValid()) throw std::runtime_error("not a file or URL: " + input);
  if (url.isFileUrl()) {
    std::error_code error;
    const auto status = std::filesystem::status(url.filePath(), error);
    // A missing file is left to the opening, which says so; anything else must be a regular file.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      throw std::runtime_error("not a regular file: " + input);
    }
  }
  return url;
}

void refuseLaterNetworkInputs(const std::vector<platform::Url>& urls) {
  for (size_t i = 1; i < urls.size(); ++i) {
    const std::string scheme = urls[i].scheme();
    if ((scheme == "http" || scheme == "https") && !OvNetworkConverterFactory::handles(urls[i]))
      throw std::runtime_error("an http(s) input can only come first in a queue: " + urls[i].string());
  }
}
