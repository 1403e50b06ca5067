/*
 * Plays songs through the real engine in a real window and compares what the sound device
 * received, sample by sample, with what was expected. A check sets up the home and the
 * CaptureDevice first, since both work through process-wide environment variables, and then starts
 * Program and launches the window. The engine writes 32-bit samples into a FIFO, a reader thread
 * gathers them, and hear() compares them with songs decoded to the same scale and channel layout.
 * The reader shares its buffer with the check's thread under one mutex. The remaining helpers
 * write FLAC songs, run the event loop until a condition holds, and send mouse events.
 */
#include "WindowCheck.h"

#include <QAbstractButton>

#include "shell/container/PlayerPanel.h"
#include "shell/frame/PlayerPanelDock.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/LiveShellServices.h"
#include "app/MainWindow.h"
#include "app/OvAppDelegate.h"
#include "platform/LocalizedString.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "playback/ui/PlaybackScreens.h"
#include "screens/ScreenRegistry.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/list/OvTableViewController.h"
#include "storage/manager/LiveStorageManager.h"
#include "storage/ui/StorageScreens.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MainQueuePump.h"
#include "ui/kit/Settle.h"

namespace windowcheck {

namespace {

struct NoPresets : MusicPresetSource {
  std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t, int64_t) override { return nullptr; }
  std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t) override { return nullptr; }
};

// Handed to libFLAC as the callbacks' context pointer, so it must outlive the decoder; onFrame
// fills it and onError marks it.
struct Decoded {
  std::vector<int32_t> samples;
  bool failed = false;
};

// Called from C code, which no exception may cross, hence noexcept: running out of memory here
// ends the process.
FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* context) noexcept {
  auto* out = static_cast<Decoded*>(context);
  // Moves each sample to the top of 32 bits, as the device gets it: a 16-bit 9000 is shifted by 16
  // and becomes 589824000. The shift is done unsigned so that negative samples are not shifted as
  // signed values.
  const unsigned shift = 32 - frame->header.bits_per_sample;
  const unsigned channels = frame->header.channels;
  for (unsigned i = 0; i < frame->header.blocksize; ++i)
    for (unsigned c = 0; c < std::max(channels, 2u); ++c)
      out->samples.push_back(int32_t(uint32_t(buffer[std::min(c, channels - 1)][i]) << shift));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) noexcept {}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) noexcept {
  static_cast<Decoded*>(context)->failed = true;
}

// Reads two samples from `at`, so the caller must have checked that at + 1 is inside.
bool silent(const std::vector<int32_t>& s, size_t at) { return s[at] == 0 && s[at + 1] == 0; }

void useHome(const std::string& root) {
  ::setenv("HOME", root.c_str(), 1);
  ::unsetenv("ORVALO_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
}

}  // namespace

FreshHome::FreshHome() {
  temporary_.emplace();
  // Leaves root_ empty and the environment untouched, which is how ok() reports the failure.
  if (!temporary_->isValid()) return;
  root_ = temporary_->path().toStdString();
  useHome(root_);
}

FreshHome::FreshHome(const std::string& root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  // Made absolute so that HOME still names the same folder if the working directory changes.
  root_ = std::filesystem::absolute(root, error).string();
  useHome(root_);
}

void FreshHome::keep() {
  // Only the temporary folder is ever removed; for a folder the caller gave there is nothing to
  // switch off.
  if (temporary_) temporary_->setAutoRemove(false);
}

// QApplication keeps references to argc and argv, so both must outlive this object.
Program::Program(int& argc, char** argv, Screens screens) {
  app_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvalo"));
  QApplication::setOrganizationName(QStringLiteral("Orvalo"));
  ui::Appearance::apply(*app_, platform::preferredLanguage());
  pump_ = std::make_unique<ui::MainQueuePump>();
  services_ = std::make_unique<LiveShellServices>();
  // Installs a bare pointer; services_ stays the owner, so quit() has to install nullptr before it
  // frees them.
  shell::ShellServices::install(services_.get());
  screens::registerScreens();
  if (screens != Screens::Library) settingsui::registerSettingsScreens();
  if (screens == Screens::All) {
    playbackui::registerPlaybackScreens();
    // After the playback screens: the external storage tab's own top screen replaces their stand-in.
    storageui::registerStorageScreens();
    // As the program does: a check that installs its own player for the lists has its storage
    // songs stopped there.
    storage_ = storagemanager::installLiveStorageManager([]() -> MusicPlayManager& { return shell::listPlayManager(); });
  }
}

Program::~Program() {
  quit();
  pump_.reset();
  app_.reset();
}

MainWindow* Program::launch(bool withSplash) {
  delegate_ = std::make_unique<OvAppDelegate>(OvAppDelegate::Options{.withSplash = withSplash});
  delegate_->didFinishLaunching({});
  MainWindow* window = delegate_->window();
  // On either failure delegate_ stays set, so quit() still takes down what was started.
  if (!window) {
    std::fprintf(stderr, "the program opened no window\n");
    return nullptr;
  }
  if (!waitUntilShown(window)) {
    std::fprintf(stderr, "the window was never shown\n");
    return nullptr;
  }
  return window;
}

// Takes things down in reverse: playback stops and the event loop settles while the window still
// exists, then the window closes, and the services go only after the delegate that was running on
// them.
void Program::quit() {
  if (delegate_) {
    MusicPlayManager::sharedManager().stop();
    ui::settle();
    if (delegate_->window()) delegate_->window()->close();
    delegate_.reset();
  }
  if (storage_) storagemanager::uninstallLiveStorageManager(storage_);
  if (services_) {
    shell::ShellServices::install(nullptr);
    services_.reset();
  }
}

CaptureDevice::CaptureDevice(const std::string& folder, const std::string& pcmName, size_t frameBytes,
                             double framesPerSecond)
    : frameBytes_(frameBytes), framesPerSecond_(framesPerSecond) {
  const std::string pipe = folder + "/capture.pipe";
  // Fails as well when the pipe already exists, so each device needs a folder without one; ok() is
  // then false and no thread runs.
  if (::mkfifo(pipe.c_str(), 0600) != 0) return;
  const std::string config = folder + "/asoundrc";
  // The unnamed stream closes at the end of this statement, so the file is complete before ALSA is
  // pointed at it.
  std::ofstream(config) << "pcm." << pcmName << " { type file slave.pcm { type null } file \"" << pipe
                        << "\" format raw }\n";
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  // Read-write, so the pipe always has a reader and the PCM's opens never wait.
  fd_ = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) return;
  ::fcntl(fd_, F_SETPIPE_SZ, 4096);
  thread_ = std::thread([this] { run(); });
}

CaptureDevice::~CaptureDevice() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The thread must be gone before the descriptor it reads is closed. Its waits on the pipe last
  // at most 20 ms each, or 300 ms of quiet during a restart.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

// A read already under way when this closes the device is still added to the capture. The clock is
// not reset here; only restart() does that.
void CaptureDevice::setOpen(bool open) {
  {
    std::lock_guard lock(mutex_);
    open_ = open;
  }
  changed_.notify_all();
}

// The wait releases the mutex, which lets run() take it, drain the pipe and clear restart_. The
// device is closed afterwards, so setOpen(true) is needed before anything is captured again.
void CaptureDevice::restart() {
  std::unique_lock lock(mutex_);
  open_ = false;
  restart_ = true;
  changed_.notify_all();
  restarted_.wait(lock, [&] { return !restart_; });
}

std::vector<int32_t> CaptureDevice::samples() {
  std::lock_guard lock(mutex_);
  // Whole samples only: of 10 bytes read so far, 2 samples are returned and the last 2 bytes wait
  // for the rest.
  std::vector<int32_t> out(data_.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), data_.data(), out.size() * 4);
  return out;
}

void CaptureDevice::run() {
  std::vector<uint8_t> buffer(1 << 16);
  bool started = false;
  std::chrono::steady_clock::time_point begin;
  size_t total = 0;
  while (!stop_) {
    {
      // Held through the whole drain, so samples() and setOpen() wait until the old data is gone
      // and the state is reset.
      std::lock_guard lock(mutex_);
      if (restart_) {
        constexpr auto kQuiet = std::chrono::milliseconds(300);
        auto lastData = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - lastData < kQuiet) {
          pollfd p{fd_, POLLIN, 0};
          // What is read here is thrown away, and each read that brings data starts the 300 ms of
          // quiet again.
          if (::poll(&p, 1, 20) > 0 && ::read(fd_, buffer.data(), buffer.size()) > 0)
            lastData = std::chrono::steady_clock::now();
        }
        restart_ = false;
        started = false;
        total = 0;
        data_.clear();
        bytes_ = 0;
        soundStart_.reset();
        soundFrames_ = 0;
        restarted_.notify_all();
      }
    }
    if (!open_) {
      std::unique_lock lock(mutex_);
      // Also wakes for stop_ and restart_, as both are handled at the top of the loop and a closed
      // reader would otherwise sleep through them.
      changed_.wait(lock, [&] { return open_ || stop_ || restart_; });
      continue;
    }
    size_t allowed = buffer.size();
    if (framesPerSecond_ > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (!started) {
        started = true;
        begin = now;
      }
      const double seconds = std::chrono::duration<double>(now - begin).count();
      // Bytes the clock allows so far, less those taken. With 8-byte frames at 48000 a second, 10
      // ms allow 480 frames or 3840 bytes; after 3004 taken, 836 are due, and the rounding below
      // asks for 104 frames, 832 bytes.
      const int64_t due = int64_t(seconds * framesPerSecond_) * int64_t(frameBytes_) - int64_t(total);
      if (due < int64_t(frameBytes_)) {
        // The device's clock: no frame is taken before it is due. Not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      allowed = std::min(allowed, size_t(due) / frameBytes_ * frameBytes_);
    }
    pollfd p{fd_, POLLIN, 0};
    // The short timeout brings the loop back to look at stop_, restart_ and open_ even when
    // nothing is written.
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fd_, buffer.data(), allowed);
    if (n <= 0) continue;
    total += size_t(n);
    std::lock_guard lock(mutex_);
    data_.insert(data_.end(), buffer.begin(), buffer.begin() + n);
    bytes_ = data_.size();
    if (!soundStart_) {
      // Starts at the frame this read began in, which an earlier read may have left incomplete.
      // With 8-byte frames and 9 new bytes making 20, the search starts at 8 and checks that
      // frame; the one at 16 is incomplete and is checked after the next read.
      const size_t from = (data_.size() - size_t(n)) / frameBytes_ * frameBytes_;
      for (size_t at = from; at + frameBytes_ <= data_.size(); at += frameBytes_) {
        if (std::any_of(data_.begin() + std::ptrdiff_t(at), data_.begin() + std::ptrdiff_t(at + frameBytes_),
                        [](uint8_t b) { return b != 0; })) {
          soundStart_ = at;
          break;
        }
      }
    }
    // Silent frames after the first sound count too.
    if (soundStart_) soundFrames_ = (data_.size() - *soundStart_) / frameBytes_;
  }
}

bool writeFlacBlocks(const std::filesystem::path& path, const FlacComments& comments, uint32_t rateHz, unsigned bits,
                     uint32_t frames, const FlacBlockFill& fill) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return false;
  FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  for (const auto& [name, value] : comments) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // With copy false, append hands the entry's memory to `tags`, which frees it later. A name or
    // value libFLAC rejects is left out without failing the file.
    if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
      FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false);
  }
  // The encoder keeps this pointer without owning the block, so `tags` is deleted only after the
  // encoder has finished.
  FLAC__stream_encoder_set_metadata(encoder, &tags, 1);
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rateHz);
  FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> block(2 * 4096);
  for (uint32_t start = 0; ok && start < frames; start += 4096) {
    // The last block may be shorter: 10000 frames go out as 4096, 4096 and 1808.
    const uint32_t n = std::min<uint32_t>(4096, frames - start);
    fill(start, n, block.data());
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), n);
  }
  // finish() stands first so that it runs even after a failed block; it writes out what is
  // buffered and closes the file.
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  FLAC__metadata_object_delete(tags);
  return ok;
}

int32_t toneSample(double hz, uint32_t rateHz, uint32_t frame, int channel) {
  const double phase = 2 * M_PI * hz / rateHz * frame;
  // Frame 0 gives 4315 on the left and 5890 on the right. As amplitude and phase both differ,
  // swapped channels do not compare equal.
  return channel == 0 ? int32_t(std::lround(9000 * std::sin(phase + 0.5))) : int32_t(std::lround(7000 * std::sin(phase + 1.0)));
}

std::optional<std::vector<int32_t>> decodeFlac(const std::filesystem::path& path) {
  Decoded decoded;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) return std::nullopt;
  bool ok = FLAC__stream_decoder_init_file(decoder, path.c_str(), &onFrame, &onMetadata, &onError, &decoded) ==
            FLAC__STREAM_DECODER_INIT_STATUS_OK;
  ok = ok && FLAC__stream_decoder_process_until_end_of_stream(decoder);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  // The decoder can report an error, find the next frame and still reach the end, so its return
  // value alone does not show a damaged file.
  if (!ok || decoded.failed) return std::nullopt;
  // A member is not moved on return by itself; without std::move the whole song would be copied.
  return std::move(decoded.samples);
}

// `at` and `n` count interleaved samples and step by 2, so half of each is a frame number.
// Whatever follows the last song in the capture is not looked at.
Heard hear(const std::vector<int32_t>& captured, const std::vector<std::vector<int32_t>>& songs, const char* who) {
  size_t at = 0;
  while (at + 1 < captured.size() && silent(captured, at)) at += 2;
  std::printf("captured %zu frames, %zu of leading silence\n", captured.size() / 2, at / 2);
  auto matches = [&](size_t i, const std::vector<int32_t>& song, size_t n) {
    // Past the end of the capture nothing matches, so a capture that stops short ends as Wrong.
    return i + 1 < captured.size() && captured[i] == song[n] && captured[i + 1] == song[n + 1];
  };
  for (size_t k = 0; k < songs.size(); ++k) {
    const auto& song = songs[k];
    for (size_t n = 0; n + 1 < song.size(); n += 2, at += 2) {
      // Comparing before looking for silence lets silence that belongs to the song pass as a
      // match.
      if (matches(at, song, n)) continue;
      std::fprintf(stderr, "%s: the capture differs at song %zu frame %zu\n", who, k + 1, n / 2);
      size_t gap = 0;
      while (at + 1 < captured.size() && silent(captured, at)) at += 2, ++gap;
      // If frames 0 to 99 match, 50 silent frames follow and the capture then goes on with frame
      // 100, this is an underrun. If it goes on with any frame that differs from frame 100,
      // samples were lost or repeated and the result is Wrong.
      if (n > 0 && gap > 0 && matches(at, song, n)) {
        std::fprintf(stderr, "%s: %zu frames of silence inside song %zu: the decoder fell behind\n", who, gap, k + 1);
        return Heard::Underrun;
      }
      if (n == 0 && gap > 0) std::fprintf(stderr, "%s: %zu frames of silence before song %zu\n", who, gap, k + 1);
      return Heard::Wrong;
    }
  }
  return Heard::Whole;
}

MusicPlayManager::Environment deviceEnvironment(const std::string& pcmName, uint32_t rateHz) {
  OvAudioPlayer::DeviceRoute route;
  route.pcmName = pcmName;
  // The same width that samples() reads and decodeFlac() scales to, so the two can be compared
  // directly.
  route.formats = {platform::AudioDevice::SampleFormat::S32LE};
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(
      std::make_unique<OvAudioPlayer>([rateHz] { return std::vector<uint32_t>{rateHz}; }, route));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NoPresets>();
  environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
  environment.renderers.research = [] {};
  return environment;
}

uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  // The port is left 0 in the address, so the kernel picks a free one and getsockname() reads it
  // back.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop sleeps until an event comes; the tick wakes it for a condition that changes on
  // another thread without one. Spinning instead walked the widget tree thousands of times a second.
  QTimer tick;
  tick.start(5);
  // The condition is tested before the deadline, so one that already holds returns true without
  // running any events. An event handler that takes long can carry the wait past `limit`.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool waitUntilShown(QWidget* window) {
  // The handle is null until the native window has been created.
  return waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
}

void mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  // A move has no button of its own but the left one counts as held, so it arrives as a drag; a
  // release names the left button with none held any more.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
  // Delivered before the call returns, so the event can live on the stack and its effects on the
  // widget are in place for the next line of a check.
  QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPoint at) {
  mouse(widget, QEvent::MouseButtonPress, at);
  mouse(widget, QEvent::MouseButtonRelease, at);
}

void openNowPlayingFromPanel(QWidget& window) {
  auto* dock = window.findChild<shell::PlayerPanelDock*>();
  if (!dock || !dock->playerPanel() || !dock->panelArea()->isVisible()) return;
  // Found by its object name, which must stay the same as the one the panel gives it; otherwise
  // nothing is clicked.
  auto* artwork = dock->playerPanel()->findChild<QAbstractButton*>(QStringLiteral("oArtworkIV"));
  if (artwork && artwork->isVisible()) click(artwork, artwork->rect().center());
}

}  // namespace windowcheck
