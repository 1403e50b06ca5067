/*
 * Sets up a named pipe and an ALSA configuration whose file PCM writes into it, then drains the
 * pipe on a thread of its own. The constructor or release() starts that thread, and the destructor
 * stops it. The mutex guards the kept bytes and the rates, which tests may read during playback.
 */
#include "support/PcmPipeDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/TestSupport.h"

namespace testsupport {

PcmPipeDevice::PcmPipeDevice(const std::string& pcmName, Format format, Reading reading, size_t keptBytes)
    : keptBytes_(keptBytes) {
  const auto dir = makeTempDir("pcm-pipe");
  pipe_ = dir / "out.pipe";
  ::mkfifo(pipe_.c_str(), 0600);
  // Opened for both ends, so the PCM's open never waits for a reader.
  fd_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
  config_ = dir / "asoundrc";
  std::ofstream(config_) << "pcm." << pcmName << " { type file slave.pcm { type null } file \"" << pipe_.string()
                         << "\" format " << (format == Format::Wav ? "wav" : "raw") << " }\n";
  // Copied before setenv, which may invalidate the pointer; with no earlier value the destructor
  // unsets the variable.
  if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_ = previous;
  ::setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
  if (reading == Reading::AtOnce) release();
}

PcmPipeDevice::~PcmPipeDevice() {
  stop_ = true;
  // Joined before the descriptor is closed, so the thread cannot read from a closed one. Its reads
  // do not block, so it soon sees the flag.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
  if (previous_)
    ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
  else
    ::unsetenv("ALSA_CONFIG_PATH");
}

void PcmPipeDevice::release() {
  if (reader_.joinable() || fd_ < 0) return;
  reader_ = std::thread([this] { read(); });
}

std::string PcmPipeDevice::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<uint32_t> PcmPipeDevice::wavRates() const {
  std::lock_guard lock(mutex_);
  return rates_;
}

void PcmPipeDevice::read() {
  std::string window;
  char buffer[1 << 16];
  while (!stop_) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      std::this_thread::yield();
      continue;
    }
    std::lock_guard lock(mutex_);
    if (bytes_.size() < keptBytes_) bytes_.append(buffer, std::min(size_t(n), keptBytes_ - bytes_.size()));
    window.append(buffer, size_t(n));
    // A header: "RIFF", size, "WAVE", "fmt ", size, format, channels, then the rate.
    size_t at;
    // The rate fills bytes 24 to 27, so a header needs 28 bytes; a shorter one waits in the window
    // for the next read.
    while ((at = window.find("RIFF")) != std::string::npos && window.size() >= at + 28) {
      if (window.compare(at + 8, 4, "WAVE") == 0) {
        uint32_t rate = 0;
        std::memcpy(&rate, window.data() + at + 24, 4);
        rates_.push_back(rate);
      }
      // Drops the mark just handled, so the search moves on to the next.
      window.erase(0, at + 4);
    }
    // Keep only what could be the start of a header cut by this read.
    if (window.find("RIFF") == std::string::npos && window.size() > 64) window.erase(0, window.size() - 64);
  }
}

}  // namespace testsupport
