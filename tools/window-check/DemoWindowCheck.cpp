// demo-window: the demo songs in the program's real window against the fake demo server, with
// the desktop's screen saver as a fake on a private session bus. A fresh home; the demo server
// serves the 24bit/48kHz song (a short FLAC grown to the song's exact size with padding). From
// the home screen's demo card the demo screen opens; its song row is clicked and confirmed: the
// progress dialog covers the window and the screen saver is inhibited. The first transfer stops
// half-way and the server drops it: the dialog says it failed, nothing is in the library and the
// inhibition is lifted. Clicked again, the song arrives: the file under its hidden name equals
// the served one, the library lists it, and played from the song list the capture of the sound
// device is the file decoded. A third click only says the song is already there.
//   demo-window [--out DIR]   (ctest runs it with xvfb-run under dbus-run-session)
// Exit status 0 when every step holds, 77 without a private session bus or XTest.
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/desktop/FakeDesktopBus.h"
#include "fakes/stores/FakeDemoServer.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/IdleTimer.h"
#include "platform/freedesktop/ScreenSaverInhibitor.h"
#include "screens/cells/MediaCellData.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvMusicListViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/demo/DemoSongs.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/demo/DownloadProgressDialogView.h"
#include "stores/ui/demo/OvDemoViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr uint32_t kRateHz = 48000;
constexpr uint32_t kFrames = kRateHz * 3 / 2;
constexpr const char* kPcmName = "democapture";
constexpr const char* kWho = "demo-window";
constexpr const char* kTitle = "When";
constexpr int kSong = 1;  // the 24bit/48kHz file
constexpr int kSkip = 77;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Grows a FLAC file to exactly `target` bytes with PADDING metadata blocks after its STREAMINFO
// (each at most 2^24 - 1 bytes long), as an encoder that reserves room for tags does.
bool padFlacTo(const std::filesystem::path& path, uint64_t target) {
  std::string bytes = readAll(path);
  constexpr size_t kAfterStreamInfo = 4 + 4 + 34;
  if (bytes.size() < kAfterStreamInfo || bytes.compare(0, 4, "fLaC") != 0 || (uint8_t(bytes[4]) & 0x7F) != 0 ||
      target < bytes.size())
    return false;
  const bool streamInfoLast = (uint8_t(bytes[4]) & 0x80) != 0;
  uint64_t need = target - bytes.size();
  std::string padding;
  while (need > 0) {
    if (need < 4) return false;
    uint64_t length = std::min<uint64_t>(need - 4, 0xFFFFFF);
    uint64_t rest = need - 4 - length;
    if (rest > 0 && rest < 4) length -= 4, rest += 4;
    const bool last = streamInfoLast && rest == 0;
    padding += char((last ? 0x80 : 0) | 1);
    padding += char((length >> 16) & 0xFF);
    padding += char((length >> 8) & 0xFF);
    padding += char(length & 0xFF);
    padding.append(size_t(length), '\0');
    need = rest;
  }
  if (streamInfoLast) bytes[4] = char(uint8_t(bytes[4]) & 0x7F);
  bytes.insert(kAfterStreamInfo, padding);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out) && bytes.size() == target;
}

std::shared_ptr<BaseMediaItem> importedSong(const std::string& title) {
  DocumentMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  for (const auto& item : query.allMediaItems())
    if (item && item->title() == title) return item;
  return nullptr;
}

// The song list's first song row.
std::optional<ui::IndexPath> songRow(shell::OvTableViewController& list) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int r = 0; r < list.numberOfRows(section); ++r)
      if (list.cellData({section, r}).canConvert<mediacell::SongCellData>()) return ui::IndexPath{section, r};
  return std::nullopt;
}

OKCancelDialogView* notice() {
  return windowcheck::shown<OKCancelDialogView>([](OKCancelDialogView* d) { return !d->isDisimised(); });
}

// The shown notice's title once one shows; "" when none came.
QString noticeTitle() {
  OKCancelDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = notice()) != nullptr; })) return {};
  return dialog->oTitleLbl()->text();
}

// The progress dialog closed and gone from the screen, the dialog after it shown in full.
bool progressGone() {
  if (!waitFor([] { return !windowcheck::shown<DownloadProgressDialogView>(); })) return false;
  windowcheck::settle();
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS")) {
    std::fprintf(stderr, "%s: SKIPPED: needs a private session bus (run under dbus-run-session)\n", kWho);
    return kSkip;
  }
  auto desktop = fakes::FakeDesktopBus::start();
  if (!desktop) {
    std::fprintf(stderr, "%s: SKIPPED: the fake screen saver could not take its name\n", kWho);
    return kSkip;
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // The song as the server has it: 24-bit at 48 kHz, at the demo song's exact size.
  const DemoSongs::Entry& entry = DemoSongs::kEntries[kSong];
  const auto served = std::filesystem::path(home.root()) / "served.flac";
  if (!windowcheck::writeFlac(served, {{"TITLE", kTitle}, {"ALBUM", "Demo Songs"}, {"ARTIST", "Lina Verhoef Trio"}}, kRateHz,
                              24, kFrames,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(330, kRateHz, frame, channel) * 256; }) ||
      !padFlacTo(served, uint64_t(entry.fileSize)))
    return fail("cannot write the served song");
  const auto decoded = windowcheck::decodeFlac(served);
  if (!decoded || decoded->size() != 2 * size_t(kFrames)) return fail("cannot decode the served song");
  const std::string servedBytes = readAll(served);
  FakeDemoServer server;
  server.setFile(entry.path, servedBytes);
  ::setenv("ORVALO_DEMO_BASE_URL", server.baseUrl().c_str(), 1);
  // The loopback interface stands for the connection, so the check runs on a machine offline.
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);
  // The first transfer stops half-way, and the server drops it.
  fakehttp::Response cut = fakehttp::Response::text(200, servedBytes, "audio/flac");
  cut.stallAt = servedBytes.size() / 2;
  server.scriptResponse(entry.path, cut);

  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!device.ok()) return fail("cannot open the capture pipe");
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  storesui::registerStoreScreens();
  platform::IdleTimer::install(std::make_shared<platform::ScreenSaverInhibitor>("Orvalo", "Alarm, off timer or download running"));
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();
  const auto stored = home.documents() / entry.fileName;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");

    // The home screen's demo card opens the demo screen.
    screens::SpecialContentTableViewCell* card = nullptr;
    if (!waitFor([&] { return (card = windowcheck::visible<screens::SpecialContentTableViewCell>(*window)) != nullptr; }))
      return fail("the home screen shows no demo card");
    windowcheck::settle();
    windowcheck::click(card->specialContentButton(), card->specialContentButton()->rect().center());
    storesui::OvDemoViewController* demo = nullptr;
    if (!waitFor([&] { return (demo = windowcheck::visible<storesui::OvDemoViewController>(*window)) != nullptr; }))
      return fail("the demo card did not open the demo screen");
    if (demo->downloadItems().size() != DemoSongs::kCount) return fail("the demo screen has no songs from the demo server");
    windowcheck::settle();
    windowcheck::screenshot(out, "1-demo");

    // A click on the song and its confirmation: the progress dialog, the screen kept on.
    auto startDownload = [&]() -> std::string {
      if (!windowcheck::clickRow(hands, demo, {1, kSong + 1})) return "the song's row could not be clicked";
      if (noticeTitle() != ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD")) return "the click asked no confirmation";
      if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oDeleteBtn")) return "the confirmation could not be answered";
      return {};
    };
    if (const std::string wrong = startDownload(); !wrong.empty()) return fail(wrong);
    if (!server.server().waitForStalls(1, std::chrono::seconds(60))) return fail("the song was never asked for");
    DownloadProgressDialogView* progress = nullptr;
    if (!waitFor([&] {
          progress = windowcheck::shown<DownloadProgressDialogView>();
          return progress && progress->currentValue() == 50;
        }))
      return fail("the progress dialog does not show the half that arrived");
    if (!desktop->waitForInhibitions(1)) return fail("the screen saver was not inhibited during the download");
    windowcheck::screenshot(out, "2-progress");
    server.server().releaseStalls();
    if (noticeTitle() != ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED")) return fail("the cut download was not told as failed");
    if (!progressGone()) return fail("the progress dialog stayed after the failure");
    if (!desktop->waitForInhibitions(0)) return fail("the screen saver stayed inhibited after the download");
    if (std::filesystem::exists(stored)) return fail("the cut download left a file in the library");
    windowcheck::screenshot(out, "3-failed");
    if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return fail("the failure could not be closed");

    // Again: the whole song arrives and joins the library.
    if (const std::string wrong = startDownload(); !wrong.empty()) return fail(wrong);
    if (noticeTitle() != ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FINISHED")) return fail("the download did not finish");
    if (!progressGone()) return fail("the progress dialog stayed after the download");
    windowcheck::screenshot(out, "4-finished");
    if (!desktop->waitForInhibitions(0)) return fail("the screen saver stayed inhibited after the download");
    if (readAll(stored) != servedBytes) return fail("the library's file is not the served song");
    if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return fail("the finish could not be closed");
    if (!waitFor([] { return importedSong(kTitle) != nullptr; })) return fail("the library does not list the song");

    // A third click: already there, nothing asked of the server.
    const size_t asked = server.requests().size();
    if (!windowcheck::clickRow(hands, demo, {1, kSong + 1})) return fail("the song's row could not be clicked again");
    if (noticeTitle() != ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY")) return fail("a second download was offered");
    if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return fail("the notice could not be closed");
    if (server.requests().size() != asked) return fail("the server was asked again");

    // Played from the library's song list: the device hears the file decoded.
    const std::string played = windowcheck::playAndHear(
        *window, player, device, kTitle, {*decoded},
        [&]() -> std::string {
          auto* songs = windowcheck::openCategory(
              hands, *window, DeviceTypeDocument, FeatureTypeMusicList,
              [](shell::OvTableViewController* l) { return l->viewType() == ViewTypeMusicList && songRow(*l); }, kWho);
          if (!songs) return "the song list is not shown";
          const auto row = songRow(*songs);
          if (!row) return "the song list has no song row";
          return windowcheck::clickRow(hands, songs, *row) ? "" : "the song could not be clicked";
        },
        kWho);
    if (!played.empty()) return fail(played);
    std::fprintf(stderr, "%s: every step held\n", kWho);
    program.quit();
  }
  platform::IdleTimer::install(nullptr);
  return 0;
}
