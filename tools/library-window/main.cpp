// library-window: an end-to-end check of the library tab in a real window. It writes a
// three-song 24-bit/96 kHz FLAC album into the imported files and builds the library, shows
// the frame, and clicks as a user would: the library tab, the album category, the album, its
// first song. The music goes through the real play controller and engine into an ALSA "file"
// PCM writing into a pipe, and the capture must hold the album's samples, song after song,
// without a gap: sample n of song k is a number the song's position gives, so a missing,
// repeated or misplaced frame shows. The pipe paces the engine: while this program does not
// read it, the output waits; it reads at the rate of a device.
//   library-window [--keep DIR]      (run under X: ctest runs it with xvfb-run)
// Exit status 0 when the capture is the album.
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "library/build/DocumentDataManager.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "screens/ScreenRegistry.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/MainQueuePump.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"
#include "WindowCheck.h"

namespace {

constexpr uint32_t kRateHz = 96000;
// Two seconds each: the engine names the next song on its background tick, well inside a song.
constexpr uint32_t kSongFrames[3] = {192000, 201234, 187777};
constexpr const char* kPcmName = "librarycapture";

int fail(const char* what) {
  std::fprintf(stderr, "library-window: FAILED: %s\n", what);
  return 1;
}

// Sample n of song k (24 bits): the left channel counts up from the song's own start value,
// the right channel is its negative.
int32_t sampleOf(int k, uint32_t n) { return int32_t(k * 1000000 + n + 1); }

bool writeSong(const std::string& path, int k) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return false;
  FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  const std::string title = "Count " + std::to_string(k + 1);
  const std::string track = std::to_string(k + 1);
  const std::pair<const char*, const char*> comments[] = {
      {"TITLE", title.c_str()}, {"ALBUM", "Counting Album"}, {"ARTIST", "Test Counts"},
      {"ALBUMARTIST", "Test Counts"}, {"TRACKNUMBER", track.c_str()}};
  for (const auto& [name, value] : comments) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value))
      FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false);
  }
  FLAC__stream_encoder_set_metadata(encoder, &tags, 1);
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
  FLAC__stream_encoder_set_sample_rate(encoder, kRateHz);
  FLAC__stream_encoder_set_compression_level(encoder, 1);
  FLAC__stream_encoder_set_total_samples_estimate(encoder, kSongFrames[k]);
  bool ok = FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> block(2 * 4096);
  for (uint32_t start = 0; ok && start < kSongFrames[k]; start += 4096) {
    const uint32_t frames = std::min<uint32_t>(4096, kSongFrames[k] - start);
    for (uint32_t i = 0; i < frames; ++i) {
      block[2 * i] = sampleOf(k, start + i);
      block[2 * i + 1] = -sampleOf(k, start + i);
    }
    ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), frames);
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  FLAC__metadata_object_delete(tags);
  return ok;
}

using windowcheck::click;
using windowcheck::waitFor;

// Clicks a row of a list screen where it shows.
bool clickRow(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->isVisible()) return false;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid() || !view->viewport()->rect().contains(rect.center())) return false;
  click(view->viewport(), rect.center());
  return true;
}

template <typename Screen>
Screen* visible(ui::PresentationHost& host) {
  for (Screen* screen : host.findChildren<Screen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

enum class Capture { Whole, Underrun, Wrong };

// The album, song after song, after any leading silence. A run of silence inside a song after
// which the song goes on where it stopped is the decoder falling behind the device's clock on a
// machine too busy for real time (a device rightly plays silence then): no verdict on gapless
// play. Silence at a join, or samples lost, repeated or misplaced, is wrong.
Capture checkCapture(const std::vector<int32_t>& s) {
  size_t at = 0;
  while (at + 1 < s.size() && s[at] == 0 && s[at + 1] == 0) at += 2;
  std::printf("captured %zu frames, %zu of leading silence\n", s.size() / 2, at / 2);
  auto matches = [&](size_t i, int k, uint32_t n) {
    // 24-bit samples reach a 32-bit device in its top three bytes.
    const int64_t left = int64_t(sampleOf(k, n)) * 256;
    return i + 1 < s.size() && s[i] == left && s[i + 1] == -left;
  };
  size_t wrong = 0, firstSong = 0, firstFrame = 0;
  for (int k = 0; k < 3; ++k) {
    for (uint32_t n = 0; n < kSongFrames[k]; ++n, at += 2) {
      if (matches(at, k, n)) continue;
      if (wrong++ == 0) firstSong = size_t(k), firstFrame = n;
    }
  }
  if (!wrong) return Capture::Whole;
  std::fprintf(stderr, "library-window: %zu frames differ, the first at song %zu frame %zu\n", wrong, firstSong + 1,
               firstFrame);
  // Where the first difference is: silence, then the very sample that was due?
  at = 0;
  while (at + 1 < s.size() && s[at] == 0 && s[at + 1] == 0) at += 2;
  for (size_t k = 0; k < firstSong; ++k) at += size_t(kSongFrames[k]) * 2;
  at += firstFrame * 2;
  size_t silent = 0;
  while (at + 1 < s.size() && s[at] == 0 && s[at + 1] == 0) at += 2, ++silent;
  if (firstFrame > 0 && silent > 0 && matches(at, int(firstSong), uint32_t(firstFrame))) {
    std::fprintf(stderr, "library-window: %zu frames of silence inside song %zu: the decoder fell behind\n", silent,
                 firstSong + 1);
    return Capture::Underrun;
  }
  return Capture::Wrong;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A fresh home without a Music folder of the user's: the imported files are the only library.
  windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (argc == 3 && std::string(argv[1]) == "--keep") home.keep();
  const std::string root = home.root();
  // A device taking the samples at half the real rate, so that a sanitized build on a busy
  // machine still decodes ahead of it.
  windowcheck::CaptureDevice reader(root, kPcmName, 8, kRateHz / 2.0);
  if (!reader.ok()) return fail("cannot open the capture pipe");

  const auto album = home.documents() / "Counting Album";
  std::filesystem::create_directories(album);
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int k = 0; k < 3; ++k)
    if (!writeSong((album / ("0" + std::to_string(k + 1) + " Count.flac")).string(), k))
      return fail("cannot write the album");
#pragma GCC diagnostic pop

  QApplication app(argc, argv);
  ui::MainQueuePump pump;
  if (!DocumentDataManager::sharedManager().reloadWithDatas({}).completed) return fail("the library was not built");
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(1, kLibrarySelectedDeviceTypeKey);
  int status = 0;
  {
    MusicPlayManager manager(windowcheck::deviceEnvironment(kPcmName, kRateHz));
    manager.setRepeatMode(MusicRepeatModeNone);
    manager.setPrefPlayMode(MusicPlayModeNormal);
    shell::installListPlayManager(&manager);
    screens::registerScreens();

    ui::PresentationHost host;
    host.resize(375, 667);
    host.show();
    shell::TopTabViewController* tabs = shell::ShellFrame::install(&host);
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    if (!windowcheck::waitUntilShown(&host)) return fail("the window was never shown");

    // The library tab, then the album category.
    QPushButton* libraryTab = tabs->itemButton(TabTypeLibrary);
    if (!libraryTab) return fail("no library tab");
    click(libraryTab, libraryTab->rect().center());
    screens::OvLibraryViewController* categories = nullptr;
    if (!waitFor([&] { return (categories = visible<screens::OvLibraryViewController>(host)) != nullptr; }))
      return fail("the library tab did not show its categories");
    if (categories->deviceType() != 1) return fail("the library tab is not on the imported files");
    const auto& rows = categories->oServiceFeaturesArray();
    const int albumsRow = int(std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum)) - rows.begin());
    if (!clickRow(categories, {0, albumsRow})) return fail("the album category could not be clicked");

    // The album list: one album, in the first section.
    screens::OvAlbumListViewController* albums = nullptr;
    if (!waitFor([&] {
          albums = visible<screens::OvAlbumListViewController>(host);
          return albums && albums->numberOfSections() > 0 && albums->numberOfRows(0) > 0;
        }))
      return fail("the album list did not show the album");
    if (!clickRow(albums, {0, 0})) return fail("the album could not be clicked");

    // The album: its first song starts it.
    screens::OvAlbumViewController* screen = nullptr;
    if (!waitFor([&] {
          screen = visible<screens::OvAlbumViewController>(host);
          return screen && screen->songs().size() == 3 && screen->numberOfRows(1) == 3;
        }))
      return fail("the album screen did not show its three songs");
    // A busy machine may starve the decoder while the device's clock runs on (see checkCapture):
    // such a run is played again, a few times at most.
    constexpr int kAttempts = 4;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      reader.restart();
      // Playing opened the now-playing screen over the album; a user closes it to play again.
      if (attempt > 1 && !screen->isVisible()) {
        if (auto* music = visible<MusicViewController>(host)) music->popViewControllerAnimated();
        if (!waitFor([&] { return screen->isVisible(); }, std::chrono::seconds(30)))
          return fail("the album screen did not come back to play again");
      }
      if (!clickRow(screen, {1, 0})) return fail("the first song could not be clicked");
      if (!waitFor([&] { return manager.selectedMediaItem() != nullptr; })) return fail("nothing started playing");
      // A device takes the first samples only once its stream runs: the output stays held until
      // the engine's background tick has reported the levels a few times, so that the song's
      // decoder is under way, then the pipe is read at the (halved) device rate.
      std::atomic<int> ticks{0};
      auto tick = platform::NotificationCenter::defaultCenter().addObserver(
          MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr, [&](const platform::Notification&) { ++ticks; });
      if (!waitFor([&] { return ticks.load() >= 4; })) return fail("the engine never reported its levels");
      reader.setOpen(true);

      // Until the whole album has come through (leading silence aside).
      const size_t albumFrames = size_t(kSongFrames[0]) + kSongFrames[1] + kSongFrames[2];
      if (!waitFor([&] { return reader.soundFrames() >= albumFrames; })) {
        status = fail("the album did not come through whole");
        break;
      }
      manager.stop();
      ui::settle();
      const Capture capture = checkCapture(reader.samples());
      if (capture == Capture::Whole) break;
      if (capture == Capture::Wrong || attempt == kAttempts) {
        status = fail("the capture is not the album, gaplessly");
        break;
      }
    }
    manager.stop();
    ui::settle();
    host.close();
    shell::installListPlayManager(nullptr);
  }
  if (status == 0) std::printf("library-window: OK, the album's %u + %u + %u frames without a gap\n", kSongFrames[0],
                               kSongFrames[1], kSongFrames[2]);
  return status;
}
