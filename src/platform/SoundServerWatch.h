// Follows the sound server's outputs (PulseAudio, or PipeWire's PulseAudio service) through
// libpulse, loaded when the watch starts so that the program needs neither the library nor a
// server: the outputs the server has, which one is its default and whether that one is a network
// sink, and a descriptor that becomes readable whenever any of that changes. It also makes
// another output the default, as the desktop's own sound settings do. The library's own thread
// does the talking.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SoundServerWatch {
 public:
  static constexpr const char* kLibraryName = "libpulse.so.0";

  // Connects to the user's sound server through `library` (libpulse, or a stand-in with its
  // interface); nullptr when it cannot be loaded or the connection cannot be started. A server
  // that goes away later leaves the answer "no" until it is back.
  static std::unique_ptr<SoundServerWatch> start(const std::string& library = kLibraryName);
  // The library later watches load in place of kLibraryName (a stand-in with its interface, for
  // the checks that run the whole program against a scripted server); "" restores it.
  static void setLibrary(const std::string& library);
  static std::string library();
  ~SoundServerWatch();
  SoundServerWatch(const SoundServerWatch&) = delete;
  SoundServerWatch& operator=(const SoundServerWatch&) = delete;

  // One of the server's outputs (a sink): its name, its description as the desktop shows it, and
  // whether it plays on another machine.
  struct Output {
    std::string name;
    std::string description;
    bool network = false;
    friend bool operator==(const Output&, const Output&) = default;
  };

  bool defaultOutputIsNetwork() const { return network_.load(); }
  // The server's outputs in its order, as last read; empty until it answered.
  std::vector<Output> outputs() const;
  // The name of the server's default output, "" when it names none.
  std::string defaultOutput() const;
  // Asks the server to make `name` its default output; the streams that follow the default move
  // there and the server keeps it. The answer comes back as a change.
  bool setDefaultOutput(const std::string& name);
  // Readable after a change of any of the above; drainChanges() empties it.
  int changeFd() const { return changeFd_; }
  void drainChanges();

  struct Loop;

 private:
  SoundServerWatch();
  void publish(std::vector<Output> outputs, std::string defaultName);
  void signalChange();

  std::atomic<bool> network_{false};
  mutable std::mutex mutex_;  // guards the two below
  std::vector<Output> outputs_;
  std::string defaultName_;
  int changeFd_ = -1;
  std::unique_ptr<Loop> loop_;
};

}  // namespace platform
