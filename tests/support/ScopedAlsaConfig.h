// Points ALSA at an asoundrc of the test's own for the object's lifetime, so tests play to file
// PCMs and plug-ins instead of a sound card; the earlier ALSA_CONFIG_PATH comes back after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testsupport {

class ScopedAlsaConfig {
 public:
  ScopedAlsaConfig(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_ = previous;
    ::setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
  }
  ~ScopedAlsaConfig() {
    if (previous_)
      ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
      ::unsetenv("ALSA_CONFIG_PATH");
  }
  ScopedAlsaConfig(const ScopedAlsaConfig&) = delete;
  ScopedAlsaConfig& operator=(const ScopedAlsaConfig&) = delete;

  // A file PCM over null writing raw frames into `file`, as ALSA configuration text.
  static std::string rawFilePcm(const std::string& name, const std::filesystem::path& file) {
    return "pcm." + name + " { type file slave.pcm { type null } file \"" + file.string() + "\" format raw }\n";
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsupport
