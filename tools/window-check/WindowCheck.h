#pragma once
// Shared by the programs that play through the real engine in a real window and check, sample
// for sample, what the sound device received.

#include <QApplication>
#include <QEvent>
#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "playback/control/MusicPlayManager.h"

class AppStorageFileManager;
class LiveShellServices;
class MainWindow;
class OvAppDelegate;
class QWidget;
namespace ui {
class MainQueuePump;
}

namespace windowcheck {

// A new user's home: HOME (and XDG_CONFIG_HOME below it) points at the folder and neither
// ORVALO_HOME nor XDG_DATA_HOME is set, so the program finds its folders as on a fresh desktop.
// Without a folder given, a temporary one, removed at the end unless kept.
class FreshHome {
 public:
  FreshHome();
  explicit FreshHome(const std::string& root);
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;

  bool ok() const { return !root_.empty(); }
  void keep();
  const std::string& root() const { return root_; }
  std::filesystem::path music() const { return std::filesystem::path(root_) / "Music"; }
  // The imported library's folder, where the program keeps it under this home.
  std::filesystem::path documents() const { return std::filesystem::path(root_) / ".local/share/orvalo/Documents"; }

 private:
  std::optional<QTemporaryDir> temporary_;
  std::string root_;
};

// The program started in this process as main() starts it: the application with its names and
// appearance, the main queue driven by Qt's loop, the live shell services and the screens of
// `screens`. launch() runs the launch (without the splash unless asked) and waits for the
// window; quit() (or the end) closes it and takes the services down again.
class Program {
 public:
  enum class Screens {
    Library,  // the library and now-playing screens
    Settings,  // and the settings screens
    All,  // and the playback and storage screens with the live storage manager, as main() has them
  };
  Program(int& argc, char** argv, Screens screens);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The shown window; nullptr (with the reason on stderr) when it never shows. With the splash,
  // as main() starts it: the after-splash dialogs follow it.
  MainWindow* launch(bool withSplash = false);
  // The program's delegate, from launch() to quit().
  OvAppDelegate* delegate() const { return delegate_.get(); }
  void quit();

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<ui::MainQueuePump> pump_;
  std::unique_ptr<LiveShellServices> services_;
  std::shared_ptr<AppStorageFileManager> storage_;
  std::unique_ptr<OvAppDelegate> delegate_;
};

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
  void setOpen(bool open);
  // Closes, forgets what was read, and empties the FIFO until nothing has come for a while (a
  // device closing after a stop may still be writing its last period), then restarts the clock.
  // Returns when that is done.
  void restart();
  size_t frames() const { return bytes_.load() / frameBytes_; }
  // The frames read from the first one that is not silent on, counted as they come: waits poll
  // this every few milliseconds, and copying the whole capture each time took a third of a check.
  size_t soundFrames() const { return soundFrames_.load(); }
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
  std::atomic<size_t> soundFrames_{0};
  // Where the first frame that is not silent starts in data_, once one came.
  std::optional<size_t> soundStart_;
  std::mutex mutex_;
  bool restart_ = false;
  std::condition_variable restarted_;
  // Told when open_, stop_ or restart_ change (each under mutex_), so a closed reader waits for it.
  std::condition_variable changed_;
  std::vector<uint8_t> data_;
};

// Writes a stereo FLAC file of `frames` frames at `rateHz` and `bits` per sample, tagged with
// `comments` (Vorbis comment names and values), each block from `fill(first, count, block)`: `count`
// interleaved frames from frame `first` on.
using FlacComments = std::vector<std::pair<std::string, std::string>>;
using FlacBlockFill = std::function<void(uint32_t first, uint32_t count, int32_t* block)>;
bool writeFlacBlocks(const std::filesystem::path& path, const FlacComments& comments, uint32_t rateHz, unsigned bits,
                     uint32_t frames, const FlacBlockFill& fill);
// The same, each sample from `sample(frame, channel)`. Called directly, not through a std::function:
// the checks are built unoptimised, and a call chain per sample took seconds for a two-minute song.
template <class Sample>
bool writeFlac(const std::filesystem::path& path, const FlacComments& comments, uint32_t rateHz, unsigned bits,
               uint32_t frames, const Sample& sample) {
  return writeFlacBlocks(path, comments, rateHz, bits, frames, [&sample](uint32_t first, uint32_t count, int32_t* block) {
    for (uint32_t i = 0; i < count; ++i) {
      block[2 * i] = sample(first + i, 0);
      block[2 * i + 1] = sample(first + i, 1);
    }
  });
}
// A 16-bit scale tone of `hz` whose channels never start at zero, so a song's first frame is not
// taken for the device's leading silence.
int32_t toneSample(double hz, uint32_t rateHz, uint32_t frame, int channel);
// A quiet saw-tooth, for songs that only need to be playing.
inline int32_t quietSample(uint32_t frame, int) { return int32_t(frame % 100) * 40 - 2000; }

// A FLAC file's samples as libFLAC decodes them, interleaved and scaled to 32-bit device
// samples; a mono file as the two equal channels of a stereo device. nullopt when it does not
// decode.
std::optional<std::vector<int32_t>> decodeFlac(const std::filesystem::path& path);

// What a stereo capture holds against `songs` played one after the other, after any leading
// silence. A run of silence inside a song after which the song goes on where it stopped is the
// decoder falling behind the device's clock on a machine too busy for real time (a device
// rightly plays silence then): no verdict on the joins. Silence at a join, or samples lost,
// repeated or misplaced, is wrong; `who` names the check in what it prints.
enum class Heard { Whole, Underrun, Wrong };
Heard hear(const std::vector<int32_t>& captured, const std::vector<std::vector<int32_t>>& songs, const char* who);

// The play controller's environment: the real engine playing into `pcmName` at `rateHz` as
// 32-bit samples, no renderer, no presets.
MusicPlayManager::Environment deviceEnvironment(const std::string& pcmName, uint32_t rateHz);

// A UDP port of the loopback address free a moment ago; 0 when none could be had.
uint16_t freeUdpPort();

// Runs the event loop until `condition` holds; false after `limit` (a bound, never a pacing).
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));
// Until the window system shows `window`'s top-level window.
bool waitUntilShown(QWidget* window);

// A shown screen of `Screen`'s class inside `root`.
template <typename Screen>
Screen* visible(QWidget& root) {
  for (Screen* screen : root.template findChildren<Screen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

// A shown widget of the program's of `W`'s class, wherever it sits (dialogs, menus, presented
// screens), that `matches` when given.
template <typename W>
W* shown(const std::function<bool(W*)>& matches = {}) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* w = qobject_cast<W*>(widget); w && w->isVisible() && (!matches || matches(w))) return w;
  return nullptr;
}

// A left-button press, move or release at `at` in `widget`, as the window system delivers it.
void mouse(QWidget* widget, QEvent::Type type, QPoint at);
void click(QWidget* widget, QPoint at);
// In the wide layout a started song stays beside the docked player panel: a click on the
// panel's artwork opens now playing, as a user does. Nothing when the panel is not shown.
void openNowPlayingFromPanel(QWidget& window);

}  // namespace windowcheck
