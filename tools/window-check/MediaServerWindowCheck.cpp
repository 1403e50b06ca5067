// mediaserver-window: a song of a media server of the local network played here, checked in a
// real window with real pointer events (XTest) and by what the sound device received. The peer
// rig of the media-server tests runs minidlna (a folder of 300 tagged FLAC files with Japanese
// names) in a network namespace joined to this process's own; the program, started as main()
// starts it on that link, offers the network button on the library tab's source selector once it
// has found the server; the button opens the media-server list, whose row opens the server's
// containers; Music, Folders and the folder are clicked open and a song of it is clicked. The
// output goes into an ALSA "file" PCM (an asoundrc in the fresh home) that writes into a pipe:
// the capture must be the server's file decoded, sample for sample. Then now playing's rate meter,
// at 1280 and 440 px, must name the signal's path: "NAS", an arrow and this computer's output.
// Then the server's DSF file, which it serves at an address ending in ".dsd", must play. Then, at
// 1280 and 440 px, with a song of it playing, the server is held and another song is clicked:
// while it is still held the window marks and names the clicked song, with the busy indicator
// over the artwork, and the song plays once the server answers. Last, the server stops answering
// and another of its songs is clicked: the notice says the server did not send it. The program
// publishes now playing on the session bus as main() does.
//   mediaserver-window [--out DIR]      (run as root under X with a session bus: ctest runs it
//                                        with xvfb-run and dbus-run-session)
// Exit status 0 when every step holds, 77 when the peers cannot run here, the X server offers no
// XTest or there is no session bus (the reason on stderr).
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NASPeerRig.h"
#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/NASObjectItem.h"
#include "library/model/RemoteImageFetch.h"
#include "platform/NotificationCenter.h"
#include "platform/mpris/MprisService.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/OvNASDeviceListViewController.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "library/model/OVUtilityMediaItem.h"
#include "ui/controls/TickerLabel.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

// The rig's tracks: 8 kHz, mono, 16 bits.
constexpr uint32_t kRateHz = 8000;
constexpr const char* kPcmName = "mediaservercapture";
constexpr int kSkip = 77;

using playbackui::OvNASDeviceListViewController;
using playbackui::OvNASDeviceObjectListViewController;
using windowcheck::clickRow;
using windowcheck::Hands;
using windowcheck::visible;
using windowcheck::waitFor;

int fail(const char* what, NASPeerRig* rig = nullptr) {
  std::fprintf(stderr, "mediaserver-window: FAILED: %s\n", what);
  // A peer that died is told from a fault of ours.
  if (rig)
    if (const std::string ended = rig->peerEnded(); !ended.empty()) std::fprintf(stderr, "mediaserver-window: %s", ended.c_str());
  return 1;
}

// The number of children of the container titled `title` under `parent` on the server, or
// nothing while it is not listed; asked of the server itself, to know its scan is complete.
std::optional<uint32_t> childCount(UPnPDevice& server, const std::string& parent, const std::string& title,
                                   std::string* id) {
  bool done = false;
  id->clear();
  server.browseAtObjectId(parent, 3, 0, 100, [&](bool ok, std::shared_ptr<UPnPBrowseResult> page, auto) {
    if (ok && page && page->result())
      for (const UPnPObject& object : *page->result())
        if (object.title() == title) *id = object.ID();
    done = true;
  });
  if (!waitFor([&] { return done; }, std::chrono::seconds(40)) || id->empty()) return std::nullopt;
  done = false;
  uint32_t total = 0;
  bool counted = false;
  server.browseAtObjectId(*id, 3, 0, 1, [&](bool ok, std::shared_ptr<UPnPBrowseResult> page, auto) {
    counted = ok && page;
    if (counted) total = page->totalMatches();
    done = true;
  });
  if (!waitFor([&] { return done; }, std::chrono::seconds(40)) || !counted) return std::nullopt;
  return total;
}

// The shown container screen of the server, once its first page is in, other than `before`.
OvNASDeviceObjectListViewController* containerShown(MainWindow& window, OvNASDeviceObjectListViewController* before) {
  OvNASDeviceObjectListViewController* screen = nullptr;
  waitFor([&] {
    screen = visible<OvNASDeviceObjectListViewController>(window);
    return screen && screen != before && screen->model() && screen->model()->dataSource().has_value() &&
           !screen->model()->isBrowsing();
  });
  return screen && screen != before ? screen : nullptr;
}

// The rate meter of the song just played, in now playing (opened by the docked panel's artwork
// where the panel shows the song) at 1280 and 440 px: a media server's song played here is
// captioned "NAS", an arrow and this computer's output, whole and above the gauge. "" when it is.
std::string rateMeterPath(Hands& hands, MainWindow& window, const QString& out) {
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  auto panel = [&window]() -> PlayerPanelView* {
    auto* dock = window.findChild<shell::PlayerPanelDock*>();
    if (!dock || !dock->panelArea()->isVisible()) return nullptr;
    auto* p = qobject_cast<PlayerPanelView*>(dock->playerPanel());
    return p && p->isVisible() ? p : nullptr;
  };
  if (!waitFor([&] { return visible<MusicViewController>(window) || panel(); })) return "neither now playing nor the panel shows the song";
  if (!visible<MusicViewController>(window)) {
    if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
          PlayerPanelView* p = panel();
          return p ? p->findChild<QWidget*>(QStringLiteral("oArtworkIV")) : nullptr;
        }))
      return "the panel's artwork could not be clicked";
    if (!waitFor([&] { return visible<MusicViewController>(window) != nullptr; })) return "the panel's artwork did not open now playing";
  }
  for (const int width : {1280, 440}) {
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
    meters::RateMeterView* meter = nullptr;
    std::string found;
    const bool shown = waitFor(
        [&] {
          windowcheck::settle();
          auto* music = visible<MusicViewController>(window);
          meter = music ? music->dsdVisualizerView() : nullptr;
          if (!meter || !meter->isVisible()) return (found = "the rate meter is not shown"), false;
          const meters::RateMeterCaption caption = meter->caption();
          found = "the caption reads \"" + (caption.mode + u' ' + caption.from + u'>' + caption.to).toStdString() + "\"";
          const QRectF where = meter->captionRect();
          return caption.from == QStringLiteral("NAS") && !caption.to.isEmpty() && !caption.to.endsWith(QChar(0x2026)) &&
                 caption.arrow.size() == 3 && QRectF(meter->rect()).contains(where) &&
                 where.bottom() <= meters::gaugeRect(QSizeF(meter->size())).top() + 2;
        },
        std::chrono::seconds(10));
    if (!shown) return "now playing at " + std::to_string(width) + " px: " + found;
    meter->repaint();
    windowcheck::settle();
    windowcheck::screenshot(out, ("3-rate-meter-" + std::to_string(width)).c_str());
    std::printf("mediaserver-window: now playing at %d px: the rate meter reads \"NAS\", an arrow and \"%s\"\n", width,
                meter->caption().to.toStdString().c_str());
  }
  return "";
}

// The server's DSF file, which minidlna serves at an address ending in ".dsd" (protocolInfo
// audio/x-dsd), played as a folder's row plays it: its position must move on. "" when it plays.
std::string playServedDsd(UPnPDevice& server, MusicPlayManager& player, const QString& out) {
  std::string music, folders, dsd;
  if (!waitFor(
          [&] {
            return childCount(server, "0", "Music", &music) && childCount(server, music, "Folders", &folders) &&
                   childCount(server, folders, NASPeerRig::kDsdFolderName, &dsd) == 1u;
          },
          std::chrono::seconds(120)))
    return "the server does not list its DSD folder with its song";
  std::shared_ptr<const UPnPObject> object;
  bool done = false;
  server.browseAtObjectId(dsd, 3, 0, 10, [&](bool ok, std::shared_ptr<UPnPBrowseResult> page, auto) {
    if (ok && page && page->result())
      for (const UPnPObject& o : *page->result())
        if (o.title() == NASPeerRig::kDsdTitle) object = std::make_shared<UPnPObject>(o);
    done = true;
  });
  if (!waitFor([&] { return done; }, std::chrono::seconds(40)) || !object) return "the DSD folder does not list its song";
  auto item = std::make_shared<NASObjectItem>(object);
  const std::string url = item->assetURL().string();
  const std::string info = item->resource() ? item->resource()->protocolInfo() : "";
  std::printf("mediaserver-window: the server serves its DSF file at %s as %s\n", url.c_str(), info.c_str());
  if (url.size() < 4 || url.compare(url.size() - 4, 4, ".dsd") != 0)
    return "the server's address of its DSF file does not end in .dsd: " + url;
  MusicPlayManager::ItemList items{item};
  if (!player.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, item)) return "the DSF song did not start";
  if (!waitFor(
          [&] {
            auto playing = player.selectedMediaItem();
            return playing && playing->assetURL() == item->assetURL() && player.isPlaying() &&
                   player.selectedMediaItemCurrentPosition() > 0.3;
          },
          std::chrono::seconds(30)))
    return "the DSF song served at .dsd does not play";
  windowcheck::settle();
  windowcheck::screenshot(out, "4-dsd-playing");
  std::printf("mediaserver-window: %s plays from the server\n", NASPeerRig::kDsdTitle);
  return "";
}

// What the window shows of `title` being opened: the list marks its row, now playing or the
// docked panel names it with the busy indicator over the artwork. "" when all of it is shown.
// Given `player`, a song that already plays (opened ahead, while the one before played) needs
// no busy indicator.
std::string opening(MainWindow& window, OvNASDeviceObjectListViewController& list, int row, const std::string& title,
                    MusicPlayManager* player = nullptr) {
  if (list.isVisible() && !list.cellData({0, row}).value<NASSongCellContent>().playing)
    return "the list does not mark the clicked song";
  QWidget* surface = visible<MusicViewController>(window);
  if (!surface) {
    auto* dock = window.findChild<shell::PlayerPanelDock*>();
    if (dock && dock->panelArea()->isVisible() && dock->playerPanel() && dock->playerPanel()->isVisible())
      surface = dock->playerPanel();
  }
  if (!surface) return "neither now playing nor the panel is shown";
  auto* name = surface->findChild<TickerLabel*>(QStringLiteral("oSongTitleLbl"));
  if (!name || name->text().toStdString() != title)
    return "the song's name is not shown: " + (name ? name->text().toStdString() : std::string("no title"));
  auto* busy = surface->findChild<QWidget*>(QStringLiteral("oProgressView"));
  if (busy && busy->isVisible()) return "";
  if (player && player->isPlaying() && !player->isProccessing() && player->selectedMediaItem() &&
      player->selectedMediaItem()->title() == title)
    return "";
  return "no busy indicator over the artwork";
}

// The server stopped (SIGSTOP) until the check lets it go. Should the window never show the click
// while it is held, a thread of its own lets it go after kHoldLimit, so that a window that waits
// for the server is told rather than hung; what shows after that showed only once the server
// answered.
class ServerHold {
 public:
  static constexpr std::chrono::seconds kHoldLimit{45};

  explicit ServerHold(NASPeerRig& rig) : rig_(rig) {}
  ~ServerHold() { release(); }
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;

  bool start() {
    if (!rig_.holdServer()) return false;
    valve_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, kHoldLimit, [this] { return ended_; })) return;
      letGo_ = true;
      rig_.releaseServer();
    });
    return true;
  }
  // False once the valve let the server go.
  bool held() {
    std::lock_guard lock(mutex_);
    return valve_.joinable() && !letGo_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_all();
    if (valve_.joinable()) valve_.join();
    rig_.releaseServer();
  }

 private:
  NASPeerRig& rig_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false, letGo_ = false;
  std::thread valve_;
};

// The program gives up on a picture its server does not send within seconds. A server slow for
// less than that (a NAS waking its disk) is what a user meets; held here by the check, it is
// modelled by downloads that wait for as long as the hold lasts, so that nothing the program
// fetches on the window's thread ends the wait before the server answers.
class PatientDownloads {
 public:
  PatientDownloads() : saved_(RemoteImageFetch::limits()) {
    RemoteImageFetch::Limits patient = saved_;
    patient.connectTimeout = patient.totalTimeout = std::chrono::minutes(10);
    RemoteImageFetch::setLimits(patient);
  }
  ~PatientDownloads() { RemoteImageFetch::setLimits(saved_); }
  PatientDownloads(const PatientDownloads&) = delete;
  PatientDownloads& operator=(const PatientDownloads&) = delete;

 private:
  const RemoteImageFetch::Limits saved_;
};

// A song of the server playing at `width` px, the server is held and the song at `row` is
// clicked: while the server is still held the window draws the click taken: the list marks the
// clicked row where it shows, now playing (or the docked panel) names it and the busy indicator
// turns over the artwork. Then the server answers: the song plays and the indicator goes.
std::string slowOpenShown(Hands& hands, MainWindow& window, MusicPlayManager& player, NASPeerRig& rig,
                          OvNASDeviceObjectListViewController& list, int playedRow, int row, int width,
                          const QString& out) {
  const std::string at = " (" + std::to_string(width) + " px)";
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take" + at;
  if (visible<MusicViewController>(window)) {
    if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  }
  if (!waitFor([&] { return list.isVisible(); })) return "the folder did not come back" + at;
  auto plays = [&](const std::string& title) {
    auto playing = player.selectedMediaItem();
    return playing && playing->title() == title && player.isPlaying() && !player.isProccessing() &&
           player.selectedMediaItemCurrentPosition() > 0.2;
  };
  const std::string first = list.cellData({0, playedRow}).value<NASSongCellContent>().title;
  if (!clickRow(hands, &list, {0, playedRow})) return "the song's row could not be clicked" + at;
  if (!waitFor([&] { return plays(first); }, std::chrono::seconds(60))) return "the first song did not play" + at;
  if (visible<MusicViewController>(window)) {
    if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  }
  if (!waitFor([&] { return list.isVisible(); })) return "the folder did not come back" + at;
  // The songs last a second: one that ends before the click has the next one opened from the
  // held server, and a click while a song opens is refused with a notice, as the controller
  // does while it is busy. Paused, the song stays the one the click replaces; the row clicked
  // lies as far after it as asked, wherever the songs went on to meanwhile.
  player.pause();
  if (!waitFor([&] { return !player.isPlaying() && !player.isProccessing(); })) return "the song did not pause" + at;
  const auto paused = player.selectedMediaItem();
  for (int r = 0; paused && r < list.numberOfRows(0); ++r)
    if (list.cellData({0, r}).value<NASSongCellContent>().title == paused->title().value_or("")) {
      row = r + (row - playedRow);
      break;
    }
  if (row >= list.numberOfRows(0)) return "the folder has no song that far after the paused one" + at;
  windowcheck::screenshot(out, ("5-before-slow-open-" + std::to_string(width)).c_str());

  const std::string title = list.cellData({0, row}).value<NASSongCellContent>().title;
  const PatientDownloads patient;
  ServerHold hold(rig);
  if (!hold.start()) return "the server could not be held";
  const bool clicked = clickRow(hands, &list, {0, row});
  std::string missing = "the row was not clicked";
  const bool set = clicked && waitFor(
                                  [&] {
                                    missing = opening(window, list, row, title);
                                    return missing.empty();
                                  },
                                  ServerHold::kHoldLimit + std::chrono::seconds(20));
  // The widgets may hold the new song before the window has drawn it: what the user sees is what
  // the window painted, so its events run (and its picture is taken) while the server is held.
  bool paintedWhileHeld = false;
  if (set) {
    windowcheck::settle();
    missing = opening(window, list, row, title);
    windowcheck::screenshot(out, ("5-slow-open-" + std::to_string(width)).c_str());
    paintedWhileHeld = hold.held();
  }
  hold.release();
  if (!set) return "a song clicked while its server is slow shows nothing of it" + at + ": " + missing;
  if (!paintedWhileHeld)
    return "a song clicked while its server is slow shows only once the server answers" + at +
           ": while it was held the window stood still on the song before";
  if (!missing.empty()) return "a song clicked while its server is slow is not drawn as opening" + at + ": " + missing;
  if (!waitFor([&] { return plays(title); }, std::chrono::seconds(60)))
    return "the slow song did not play once the server answered" + at;
  QWidget* surface = visible<MusicViewController>(window);
  if (!surface) surface = window.findChild<shell::PlayerPanelDock*>()->playerPanel();
  auto* busy = surface->findChild<QWidget*>(QStringLiteral("oProgressView"));
  if (!waitFor([&] { return busy && !busy->isVisible(); })) return "the busy indicator stays once the song plays" + at;
  windowcheck::settle();
  windowcheck::screenshot(out, ("5-slow-open-played-" + std::to_string(width)).c_str());
  std::printf("mediaserver-window: at %d px a song clicked while its server is held shows at once, with the busy "
              "indicator, and plays once the server answers\n",
              width);
  player.stop();
  return "";
}

// The docked panel beside the list at 1280 px: a song of the server playing over and over (the
// panel's repeat button), the server is held and the panel's next button clicked: while it is
// still held the list marks the next row and the panel names it with the busy indicator over
// its artwork (none where it was opened ahead and plays at once), drawn; once the server
// answers it plays.
std::string panelNextShown(Hands& hands, MainWindow& window, MusicPlayManager& player, NASPeerRig& rig,
                           OvNASDeviceObjectListViewController& list, int playedRow, const QString& out) {
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (visible<MusicViewController>(window)) {
    if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  }
  if (!waitFor([&] { return list.isVisible(); })) return "the folder did not come back";
  if (!clickRow(hands, &list, {0, playedRow})) return "the song's row could not be clicked";
  if (!waitFor([&] { return player.isPlaying(); }, std::chrono::seconds(60))) return "the song did not play";
  if (visible<MusicViewController>(window)) {
    if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  }
  PlayerPanelView* panel = nullptr;
  if (!waitFor([&] {
        auto* dock = window.findChild<shell::PlayerPanelDock*>();
        panel = dock && dock->panelArea()->isVisible() ? qobject_cast<PlayerPanelView*>(dock->playerPanel()) : nullptr;
        return list.isVisible() && panel && panel->isVisible();
      }))
    return "the list and the docked panel are not shown side by side";
  // Each click moves the mode on by one (off, one, all): the next click once the last one is taken.
  for (int clicks = 0; player.repeatMode() != MusicRepeatModeOne && clicks < 3; ++clicks) {
    const int64_t before = player.repeatMode();
    if (!windowcheck::clickWhenSteady(hands, [&] { return panel->findChild<QWidget*>(QStringLiteral("oRepeatBtn")); }))
      return "the panel's repeat button could not be clicked";
    if (!waitFor([&] { return player.repeatMode() != before; }, std::chrono::seconds(20)))
      return "the panel's repeat button does not change the repeat mode";
  }
  if (player.repeatMode() != MusicRepeatModeOne) return "the panel's repeat button does not repeat the song";
  // The song it repeats, playing, and the row after it.
  std::string current;
  if (!waitFor(
          [&] {
            auto playing = player.selectedMediaItem();
            current = playing ? playing->title().value_or("") : "";
            return playing && player.isPlaying() && !player.isProccessing() &&
                   player.selectedMediaItemCurrentPosition() > 0.2;
          },
          std::chrono::seconds(60)))
    return "the repeated song does not play";
  int row = -1;
  for (int r = 0; r < list.numberOfRows(0) && row < 0; ++r)
    if (list.cellData({0, r}).value<NASSongCellContent>().title == current) row = r + 1;
  if (row <= 0 || row >= list.numberOfRows(0)) return "the playing song's row is not in the folder";
  const std::string title = list.cellData({0, row}).value<NASSongCellContent>().title;
  windowcheck::screenshot(out, "7-before-panel-next");

  const PatientDownloads patient;
  ServerHold hold(rig);
  if (!hold.start()) return "the server could not be held";
  const bool clicked =
      windowcheck::clickWhenSteady(hands, [&] { return panel->findChild<QWidget*>(QStringLiteral("oGoForwardBtn")); });
  std::string missing = "the next button was not clicked";
  const bool set = clicked && waitFor(
                                  [&] {
                                    missing = opening(window, list, row, title, &player);
                                    return missing.empty();
                                  },
                                  ServerHold::kHoldLimit + std::chrono::seconds(20));
  bool paintedWhileHeld = false;
  if (set) {
    windowcheck::settle();
    missing = opening(window, list, row, title, &player);
    // The rates are not known until the song opens (its badges say "--"): the meter lights nothing
    // of the song before.
    meters::RateMeterView* meter = panel->dsdVisualizerView();
    // A next song opened ahead of the hold plays at once, lighting its own rate.
    if (missing.empty() && player.isProccessing() && meter->isVisible() && meter->model().inputSamplingRate() != 0)
      missing = "the rate meter lights the song before's " + std::to_string(meter->model().inputSamplingRate()) + " Hz";
    windowcheck::screenshot(out, "7-panel-next-slow-open");
    paintedWhileHeld = hold.held();
  }
  hold.release();
  if (!set) return "the next song while its server is slow shows nothing of it: " + missing;
  if (!paintedWhileHeld)
    return "the next song while its server is slow shows only once the server answers: while it was held the "
           "list and the docked panel stood still on the song before";
  if (!missing.empty()) return "the next song while its server is slow is not drawn as opening: " + missing;
  if (!waitFor(
          [&] {
            auto playing = player.selectedMediaItem();
            return playing && playing->title() == title && player.isPlaying() && !player.isProccessing() &&
                   player.selectedMediaItemCurrentPosition() > 0.2;
          },
          std::chrono::seconds(60)))
    return "the next song did not play once the server answered";
  windowcheck::settle();
  windowcheck::screenshot(out, "7-panel-next-played");
  player.stop();
  player.setRepeatMode(MusicRepeatModeNone);
  std::printf("mediaserver-window: the docked panel's next while the server is held shows the next song at once, with "
              "the busy indicator, and plays it once the server answers\n");
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  // First, before any thread: this thread moves into the rig's network, and every thread the
  // program makes (the UPnP stack's among them) follows it there.
  NASPeerRig rig;
  if (!rig.available()) {
    std::fprintf(stderr, "mediaserver-window: SKIPPED: %s\n", rig.why().c_str());
    return kSkip;
  }
  // The program finds devices on the rig's link only.
  ::setenv("ORVALO_NET_INTERFACE", NASPeerRig::kAppInterface, 1);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  // Read at half the real rate, so that a sanitized build on a busy machine stays ahead of it.
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!device.ok()) return fail("cannot open the capture pipe");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest("mediaserver-window");
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();
  // The desktop's now playing on the session bus, served as main() serves it, for the player the
  // lists play through: what it publishes at a change of song is part of what a click does.
  struct Published {
    MusicPlayManager& player;
    std::unique_ptr<platform::MprisService> service;
    ~Published() { player.setNowPlayingCenter(nullptr); }
  } published{player, platform::MprisService::create(&player, {})};
  if (!published.service) {
    std::fprintf(stderr, "mediaserver-window: SKIPPED: no session bus to publish now playing on\n");
    return kSkip;
  }
  player.setNowPlayingCenter(published.service.get());
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");

    // The server's scan of its folder is complete before the screens look.
    auto& servers = UPnPContentDirectoryManager::sharedManager();
    std::shared_ptr<UPnPDevice> server;
    if (!waitFor([&] {
          for (size_t i = 0; i < servers.numberOfDevices(); ++i)
            if (auto d = servers.deviceAtIndex(i); d && d->friendlyName() == NASPeerRig::kServerName) server = d;
          return server != nullptr;
        })) {
      auto& devices = UPnPDeviceManager::sharedManager();
      std::fprintf(stderr, "mediaserver-window: control point %s, %zu devices, %zu servers\n",
                   devices.hasControlPoint() ? "up" : "down", devices.devices().size(), servers.numberOfDevices());
      return fail("the program never found the media server", &rig);
    }
    if (!waitFor(
            [&] {
              std::string music, folders, folder;
              return childCount(*server, "0", "Music", &music) && childCount(*server, music, "Folders", &folders) &&
                     childCount(*server, folders, NASPeerRig::kFolderName, &folder) == uint32_t(NASPeerRig::kFolderTracks);
            },
            std::chrono::seconds(120)))
      return fail("the server did not list its folder whole", &rig);

    // The media-server list, opened by the library source selector's network button.
    if (!windowcheck::openLibrary(hands, *window, DeviceTypeDocument, "mediaserver-window"))
      return fail("the library tab did not show the imported library");
    QPushButton* network = nullptr;
    if (!waitFor([&] {
          network = windowcheck::shown<QPushButton>(
              [](QPushButton* b) { return b->objectName() == QLatin1String("oNASBtn") && b->isEnabled(); });
          return network != nullptr;
        }))
      return fail("the library source selector shows no network button", &rig);
    windowcheck::screenshot(out, "0-network-button");
    hands.click(network);
    OvNASDeviceListViewController* list = nullptr;
    int serverRow = -1;
    if (!waitFor([&] {
          list = visible<OvNASDeviceListViewController>(*window);
          serverRow = -1;
          for (int row = 0; list && row < list->numberOfRows(0); ++row)
            if (list->cellData({0, row}).value<NASDeviceCellContent>().title == NASPeerRig::kServerName) serverRow = row;
          return serverRow >= 0;
        }))
      return fail("the media-server list does not show the server", &rig);
    windowcheck::screenshot(out, "1-servers");
    if (!clickRow(hands, list, {0, serverRow})) return fail("the server's row could not be clicked");
    OvNASDeviceObjectListViewController* screen = containerShown(*window, nullptr);
    if (!screen) return fail("the server's row opened no containers", &rig);
    windowcheck::screenshot(out, "1-folders");
    for (const char* title : {"Music", "Folders", NASPeerRig::kFolderName}) {
      int row = -1;
      for (int r = 0; r < screen->numberOfRows(0) && row < 0; ++r) {
        const auto object = screen->model()->UPnPObjectAtIndex(size_t(r));
        if (object && object->title() == title) row = r;
      }
      if (row < 0 || !clickRow(hands, screen, {0, row})) {
        std::fprintf(stderr, "mediaserver-window: no folder %s\n", title);
        return fail("a folder of the server could not be opened", &rig);
      }
      screen = containerShown(*window, screen);
      if (!screen) return fail("a folder's click opened nothing", &rig);
    }
    windowcheck::screenshot(out, "2-songs");

    // The fourth song of the folder, played as the user clicks it.
    constexpr int kRow = 3;
    if (screen->numberOfRows(0) <= kRow || screen->cellKind({0, kRow}) != QStringLiteral("NASSongCell"))
      return fail("the folder does not list its songs");
    const std::string title = screen->cellData({0, kRow}).value<NASSongCellContent>().title;
    int track = 0;
    for (int n = 1; n <= NASPeerRig::kFolderTracks && !track; ++n)
      if (NASPeerRig::trackTitle(n) == title) track = n;
    if (!track) return fail("the song's title is none of the server's tracks");
    auto decoded = windowcheck::decodeFlac(rig.trackFile(track));
    if (!decoded || decoded->empty()) return fail("cannot decode the server's file");
    const std::vector<std::vector<int32_t>> expected{*decoded};

    const std::string played = windowcheck::playAndHear(
        *window, player, device, title, expected,
        [&]() -> std::string {
          if (!waitFor([&] { return screen->isVisible(); })) return "the folder did not come back to play again";
          if (!clickRow(hands, screen, {0, kRow})) return "the song's row could not be clicked";
          return {};
        },
        "mediaserver-window");
    if (!played.empty()) return fail(played.c_str(), &rig);
    std::printf("%s from %s: its %zu frames played here as the file holds them\n", title.c_str(), NASPeerRig::kServerName,
                expected[0].size() / 2);
    if (const std::string wrong = rateMeterPath(hands, *window, out); !wrong.empty()) return fail(wrong.c_str(), &rig);
    player.stop();
    if (const std::string wrong = playServedDsd(*server, player, out); !wrong.empty()) return fail(wrong.c_str(), &rig);
    player.stop();

    for (const auto& [width, row] : {std::pair{1280, kRow + 2}, std::pair{440, kRow + 4}})
      if (const std::string wrong = slowOpenShown(hands, *window, player, rig, *screen, kRow, row, width, out);
          !wrong.empty())
        return fail(wrong.c_str(), &rig);
    if (const std::string wrong = panelNextShown(hands, *window, player, rig, *screen, kRow + 6, out); !wrong.empty())
      return fail(wrong.c_str(), &rig);

    // The server stops answering; another of its songs clicked: the window says the server did
    // not send it, not only that it did not play.
    if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px", &rig);
    if (visible<MusicViewController>(*window)) {
      if (const std::string wrong = windowcheck::closeNowPlaying(hands, *window); !wrong.empty())
        return fail(wrong.c_str(), &rig);
    }
    if (!waitFor([&] { return screen->isVisible(); })) return fail("the folder did not come back", &rig);
    if (!rig.holdServer()) return fail("the server could not be held", &rig);
    const bool clicked = clickRow(hands, screen, {0, kRow + 1});
    const QString said = ui::Strings::ids("IDS_LBL_MUSICPLAY_SERVER_ERROR");
    QPushButton* ok = nullptr;
    const bool told = clicked && waitFor(
                                     [&] {
                                       ok = nullptr;
                                       auto* notice = windowcheck::shown<DialogBaseView>([&](DialogBaseView* dialog) {
                                         for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("oMessageLbl")))
                                           if (label->isVisible() && label->text() == said) return true;
                                         return false;
                                       });
                                       if (notice) ok = notice->findChild<QPushButton*>(QStringLiteral("oAlertBtn0"));
                                       return ok != nullptr;
                                     },
                                     std::chrono::seconds(120));
    if (told) {
      windowcheck::settle();
      windowcheck::screenshot(out, "6-server-not-answering");
      hands.click(ok);
    }
    rig.releaseServer();
    if (!clicked) return fail("the next song's row could not be clicked", &rig);
    if (!told) return fail("a song of a server that stopped answering is not told as the server's failure", &rig);
    std::printf("mediaserver-window: a song of the held server is told as not sent by its server\n");
    player.stop();
  }
  std::printf("mediaserver-window: OK\n");
  return 0;
}
