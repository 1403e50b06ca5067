// nowplaying-window: an end-to-end check of the now-playing screen in a real window. It writes
// a two-song 24-bit/96 kHz FLAC album whose left channel tells the position (a ramp over the
// song) and whose right channel holds a constant reference, plays it through the real engine
// and play controller into an ALSA "file" PCM that writes into a pipe, opens the now-playing
// screen through the frame, clicks the seek bar at three quarters and drags the volume to a
// quarter, and checks the capture: music from the start at full level, then from the clicked
// position at a quarter of the level. The pipe paces the engine: while this program does not
// read it the output waits, so the order of the steps does not depend on how fast anything runs.
//   nowplaying-window [--keep DIR]      (run under X: ctest runs it with xvfb-run)
// Exit status 0 when the capture shows the seek and the new level.
#include <FLAC/stream_encoder.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/Paths.h"
#include "screens/ScreenRegistry.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/VolumeView.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/MainQueuePump.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "WindowCheck.h"

namespace {

constexpr uint32_t kRateHz = 96000;
constexpr uint32_t kSongSeconds = 20;
constexpr uint32_t kSongFrames = kRateHz * kSongSeconds;
constexpr double kReference[2] = {0.5, 0.4};  // the right channel of each song
constexpr double kSeekFraction = 0.75;
constexpr double kVolume = 0.25;
constexpr const char* kPcmName = "nowplayingcapture";

int fail(const char* what) {
  std::fprintf(stderr, "nowplaying-window: FAILED: %s\n", what);
  return 1;
}

// Song k: the left channel climbs from 0 to the reference over the song.
bool writeSong(const std::string& path, int k) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return false;
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
  FLAC__stream_encoder_set_sample_rate(encoder, kRateHz);
  FLAC__stream_encoder_set_compression_level(encoder, 1);
  FLAC__stream_encoder_set_total_samples_estimate(encoder, kSongFrames);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  const double full = kReference[k] * double(1 << 23);
  std::vector<FLAC__int32> block(2 * 4096);
  for (uint32_t start = 0; ok && start < kSongFrames; start += 4096) {
    const uint32_t frames = std::min<uint32_t>(4096, kSongFrames - start);
    for (uint32_t i = 0; i < frames; ++i) {
      block[2 * i] = FLAC__int32(std::lround(full * double(start + i) / kSongFrames));
      block[2 * i + 1] = FLAC__int32(std::lround(full));
    }
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), frames);
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

using windowcheck::mouse;
using windowcheck::waitFor;

// What the capture shows, frame by frame: the position in the song (from the ratio of the
// channels, so the level does not matter) and the level against the song's reference.
struct Reading {
  double seconds = 0;
  double level = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QTemporaryDir dir;
  if (argc == 3 && std::string(argv[1]) == "--keep") dir.setAutoRemove(false);
  const std::string root = dir.path().toStdString();
  ::setenv("ORVALO_HOME", (root + "/home").c_str(), 1);
  // Read only while the check lets it: the output waits meanwhile, so the steps' order holds
  // however fast things run.
  windowcheck::CaptureDevice reader(root, kPcmName, 8);
  if (!reader.ok()) return fail("cannot open the capture pipe");

  std::filesystem::create_directories(platform::Paths::documents());
  MusicPlayManager::ItemList album;
  for (int k = 0; k < 2; ++k) {
    const std::string name = "Song " + std::to_string(k + 1) + ".flac";
    if (!writeSong((platform::Paths::documents() / name).string(), k)) return fail("cannot write the album");
    auto row = std::make_shared<SongItemData>();
    row->path = name;
    row->title = "Song " + std::to_string(k + 1);
    row->albumTitle = "Ramp Album";
    row->artist = "Test Tones";
    album.push_back(std::make_shared<DocumentItem>(row));
  }

  QApplication app(argc, argv);
  ui::MainQueuePump pump;
  int status = 0;
  double setLevel = 0;
  {
    MusicPlayManager manager(windowcheck::deviceEnvironment(kPcmName, kRateHz));
    shell::installListPlayManager(&manager);
    screens::registerScreens();

    ui::PresentationHost host;
    host.resize(375, 667);
    host.show();
    shell::TopTabViewController* tabs = shell::ShellFrame::install(&host);
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    if (!waitFor([&] { return host.windowHandle() && host.windowHandle()->isExposed(); }))
      return fail("the window was never shown");

    // Play the album (as a list row does) and open now-playing (as the mini player does).
    if (!manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]))
      return fail("the album did not start");
    tabs->showMusicView();
    ui::settle();
    auto* screen = host.findChild<MusicViewController*>();
    if (!screen || !screen->isVisible()) return fail("now-playing did not open");
    MusicPlaySlider* seekBar = screen->seekView()->slider();
    VolumeView* volume = screen->volumeView();
    if (!waitFor([&] { return seekBar->maximumSeconds() > 0 && volume->isVisible(); }))
      return fail("the seek bar or the volume never showed");

    // The start plays at full level: let a second of it through, then hold the output again.
    reader.setOpen(true);
    if (!waitFor([&] { return reader.frames() >= kRateHz; })) return fail("nothing reached the device");
    reader.setOpen(false);

    // A click at three quarters of the seek bar, and the volume dragged from its end to a quarter.
    const QPoint seekAt(int(seekBar->width() * kSeekFraction), seekBar->height() / 2);
    mouse(seekBar, QEvent::MouseButtonPress, seekAt);
    mouse(seekBar, QEvent::MouseButtonRelease, seekAt);
    const int y = volume->height() / 2;
    const QPoint end(volume->width() - 8, y), quarter(8 + int((volume->width() - 16) * kVolume), y);
    mouse(volume, QEvent::MouseButtonPress, end);
    mouse(volume, QEvent::MouseMove, quarter);
    mouse(volume, QEvent::MouseButtonRelease, quarter);
    ui::settle();
    setLevel = volume->value() / double(VolumeView::kMaximum);
    std::printf("volume slider at %d %%, seek bar at %s\n", volume->value(),
                qPrintable(screen->seekView()->currentPosLabel()->text()));

    const size_t before = reader.frames();
    reader.setOpen(true);
    if (!waitFor([&] { return reader.frames() >= before + 2 * kRateHz; })) status = fail("the music stopped after the seek");
    manager.pause();
    ui::settle();
    reader.setOpen(true);
    manager.stop();
    host.close();
  }

  // ---- The capture ----------------------------------------------------------------------------
  const std::vector<int32_t> s = reader.samples();
  std::vector<Reading> readings;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i + 1] == 0) continue;  // silence: no position to read
    Reading r;
    r.seconds = double(s[i]) / double(s[i + 1]) * kSongSeconds;
    r.level = double(s[i + 1]) / (kReference[0] * 2147483648.0);
    readings.push_back(r);
  }
  if (readings.size() < kRateHz) return fail("too little music captured");
  // The first jump forward of more than a second is the seek.
  size_t jump = 0;
  for (size_t i = 1; i < readings.size() && !jump; ++i)
    if (readings[i].seconds - readings[i - 1].seconds > 1.0) jump = i;
  std::printf("captured %zu frames; seek at frame %zu: %.3f s -> %.3f s\n", readings.size(), jump,
              jump ? readings[jump - 1].seconds : 0.0, jump ? readings[jump].seconds : 0.0);
  if (!jump) return fail("no seek in the capture");
  if (readings.front().seconds > 0.01) return fail("the capture does not start at the song's start");
  double maxBefore = 0;
  for (size_t i = 0; i < jump; ++i) maxBefore = std::max(maxBefore, readings[i].level);
  const double target = kSeekFraction * kSongSeconds;
  if (std::abs(readings[jump].seconds - target) > 0.5) return fail("the seek went elsewhere than clicked");
  // A quarter second after the seek on, everything is at the new level.
  double low = 1e9, high = 0;
  for (size_t i = jump + kRateHz / 4; i < readings.size() && readings[i].seconds < kSongSeconds - 0.01; ++i) {
    low = std::min(low, readings[i].level);
    high = std::max(high, readings[i].level);
  }
  std::printf("level before the seek %.4f, after it %.4f ... %.4f\n", maxBefore, low, high);
  if (std::abs(maxBefore - 1.0) > 0.01) return fail("the music before the seek was not at full level");
  if (std::abs(setLevel - kVolume) > 0.05) return fail("the volume drag did not reach a quarter");
  if (std::abs(low - setLevel) > 0.005 || std::abs(high - setLevel) > 0.005)
    return fail("the music after the seek is not at the level the slider set");
  if (status == 0) std::printf("nowplaying-window: OK\n");
  return status;
}
