#pragma once
// Shared by the programs that play through the real engine in a real window and check, sample
// for sample, what the sound device received.

#include <QPoint>
#include <QEvent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/control/MusicPlayManager.h"

class QWidget;

namespace windowcheck {

// An ALSA "file" PCM named `pcmName` (raw samples into a FIFO in `folder`, a null device behind
// it) made the process's only ALSA configuration, and the reader of that FIFO. The FIFO holds one
// page, so the device's writes wait for the reader at once, as a real device's do; the reader
// takes nothing while closed and, given a rate, no more than that many frames a second since it
// opened (a device's clock), otherwise all it can.
class CaptureDevice {
 public:
  CaptureDevice(const std::string& folder, const std::string& pcmName, size_t frameBytes, double framesPerSecond = 0);
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  void setOpen(bool open) { open_ = open; }
  // Closes, forgets what was read, and empties the FIFO until nothing has come for a while (a
  // device closing after a stop may still be writing its last period), then restarts the clock.
  // Returns when that is done.
  void restart();
  size_t frames() const { return bytes_.load() / frameBytes_; }
  // What was read, as 32-bit samples.
  std::vector<int32_t> samples();

 private:
  void run();

  const size_t frameBytes_;
  const double framesPerSecond_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, open_{false};
  std::atomic<size_t> bytes_{0};
  std::mutex mutex_;
  bool restart_ = false;
  std::condition_variable restarted_;
  std::vector<uint8_t> data_;
};

// The play controller's environment: the real engine playing into `pcmName` at `rateHz` as
// 32-bit samples, no renderer, no presets.
MusicPlayManager::Environment deviceEnvironment(const std::string& pcmName, uint32_t rateHz);

// Runs the event loop until `condition` holds; false after `limit` (a bound, never a pacing).
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));

// A left-button press, move or release at `at` in `widget`, as the window system delivers it.
void mouse(QWidget* widget, QEvent::Type type, QPoint at);
void click(QWidget* widget, QPoint at);

}  // namespace windowcheck
