// An output device for tests that play through the real engine: an ALSA "file" PCM of the given
// name (ALSA_CONFIG_PATH names it while the object lives) that writes WAV or raw frames into a
// pipe the test holds. Read at once, the first bytes are kept and the rate of every WAV header
// is noted (the PCM writes one each time it is opened); not read, the output waits at its start
// until the test lets it run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PcmPipeDevice {
 public:
  enum class Format { Wav, Raw };
  enum class Reading { AtOnce, WhenReleased };

  PcmPipeDevice(const std::string& pcmName, Format format, Reading reading, size_t keptBytes = 0);
  ~PcmPipeDevice();
  PcmPipeDevice(const PcmPipeDevice&) = delete;
  PcmPipeDevice& operator=(const PcmPipeDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Starts reading (lets a held output run again; before the player stops, which waits for
  // its writes). Nothing when reading already.
  void release();
  // The first bytes read, up to the count asked for.
  std::string bytes() const;
  // The rate of every WAV header read, in order.
  std::vector<uint32_t> wavRates() const;

 private:
  void read();

  std::filesystem::path pipe_, config_;
  int fd_ = -1;
  size_t keptBytes_ = 0;
  std::optional<std::string> previous_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string bytes_;
  std::vector<uint32_t> rates_;
};

}  // namespace testsupport
