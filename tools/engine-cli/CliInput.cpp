#include "CliInput.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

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
