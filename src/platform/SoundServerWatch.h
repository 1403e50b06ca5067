// Follows the sound server's default output (PulseAudio, or PipeWire's PulseAudio service)
// through libpulse, loaded when the watch starts so that the program needs neither the library
// nor a server: whether that output is a network sink, and a descriptor that becomes readable
// whenever the answer changes. The library's own thread does the talking.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace platform {

class SoundServerWatch {
 public:
  static constexpr const char* kLibraryName = "libpulse.so.0";

  // Connects to the user's sound server through `library` (libpulse, or a stand-in with its
  // interface); nullptr when it cannot be loaded or the connection cannot be started. A server
  // that goes away later leaves the answer "no" until it is back.
  static std::unique_ptr<SoundServerWatch> start(const std::string& library = kLibraryName);
  ~SoundServerWatch();
  SoundServerWatch(const SoundServerWatch&) = delete;
  SoundServerWatch& operator=(const SoundServerWatch&) = delete;

  bool defaultOutputIsNetwork() const { return network_.load(); }
  // Readable after a change of defaultOutputIsNetwork(); drainChanges() empties it.
  int changeFd() const { return changeFd_; }
  void drainChanges();

  struct Loop;

 private:
  SoundServerWatch();
  void setNetwork(bool network);

  std::atomic<bool> network_{false};
  int changeFd_ = -1;
  std::unique_ptr<Loop> loop_;
};

}  // namespace platform
