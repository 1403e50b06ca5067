// settings-reach-window: screens that only Settings leads to, reached in the program's real
// window at the desktop's default size with a user's clicks and keys from the home tab.
//   settings-reach-window alarm [--out DIR]
//     Settings, General, Alarm: the alarm (its song chosen earlier) switched on a minute ahead
//     of the check's clock and started; the clock moved on, the alarm sounds on the full-window
//     alarm screen and Escape stops it; started again and sounding the next morning, a drag of
//     the pointer across the screen stops it.
//   settings-reach-window device [--out DIR]
//     Settings, Connected Device without an earphone: its note a sentence across the pane.
//   settings-reach-window general [--out DIR]
//     Settings opened by clicks at 1920, 1280 and 440 px, General clicked, another page and General
//     again, its version dialog opened and closed: no row of General highlighted that nobody chose.
//   settings-reach-window playback [--out DIR]
//     An imported song played, now playing opened, its settings menu's playback entry: the
//     playback settings with the output chooser in sight; its play balance row opens the
//     choices, each with its check image, and a click on the second's check turns it on.
//   settings-reach-window network [--out DIR]
//     Settings' network device update row pressed and held shows the press highlight; after the
//     network switch is clicked off and on, it shows none (a tap still opens the dialog).
// ctest runs each on xvfb-run; exit status 0 when every step holds, 77 without XTest.
#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "engine/player/OvAudioPlayer.h"
#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/AlarmManager.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/ManualAlarmClock.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/general/VersionDialogView.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/controls/ListCheckButton.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/FormFactor.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using namespace std::chrono;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "settings-reach-window";
constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "reach_capture";
constexpr const char* kToneTitle = "Morning Tone";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The widget found by `find` clicked once it stands still and nothing covers its middle.
bool clickWidget(Hands& hands, const std::function<QWidget*()>& find) {
  return windowcheck::clickWhenSteady(hands, find, true);
}

// The row of `settingRow` clicked in the shown list of class `List`.
template <typename List>
List* clickSettingRow(Hands& hands, int64_t settingRow, const char* what) {
  List* list = nullptr;
  if (!waitFor([&] { return (list = shown<List>()) != nullptr; })) {
    std::fprintf(stderr, "%s: %s is not shown\n", kWho, what);
    return nullptr;
  }
  const auto row = list->indexPathFromSettingRow(settingRow);
  if (!row) {
    std::fprintf(stderr, "%s: %s has no row %lld\n", kWho, what, (long long)settingRow);
    return nullptr;
  }
  return windowcheck::clickRow(hands, list, *row) ? list : nullptr;
}

std::shared_ptr<BaseMediaItem> importedSong(const std::string& title) {
  DocumentMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  for (const auto& item : query.allMediaItems())
    if (item && item->title() == title) return item;
  return nullptr;
}

int checkAlarm(int argc, char** argv, const windowcheck::FreshHome& home, const QString& out) {
  const auto folder = home.documents() / "Alarm Songs";
  std::filesystem::create_directories(folder);
  if (!windowcheck::writeFlac(folder / "tone.flac", {{"TITLE", kToneTitle}, {"ALBUM", "Alarm Songs"}}, kRateHz, 16,
                              kRateHz * 20,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(660, kRateHz, frame, channel); }))
    return fail("cannot write the alarm's song");
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  alarmui::registerAlarmScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  // 06:59 on the check's own clock: the alarm's first time, 7:00, is a minute ahead.
  ManualAlarmClock clock(sys_days(year(2027) / 1 / 10) + hours(5) + minutes(59), "Europe/Berlin");
  AlarmManager::Environment env;
  env.clock = &clock;
  env.makePlayer = [] {
    OvAudioPlayer::DeviceRoute route;
    route.pcmName = kPcmName;
    route.formats = {platform::AudioDevice::SampleFormat::S32LE};
    return AlarmAudioPlayer::wrap(std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kRateHz}; }, route));
  };
  env.musicIsPlaying = [] { return false; };
  env.pauseMusic = [] {};
  AlarmManager manager(std::move(env));
  // The alarm screen the general settings' row opens runs on that clock.
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, [&manager] {
    return static_cast<shell::ContentScreen*>(new alarmui::OvManageAlarmViewController(&manager));
  });
  const auto cleanUp = [&] {
    program.quit();
    shell::overrideContentScreenMaker(ViewTypeManageAlarm, nullptr);
  };

  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  std::fprintf(stderr, "%s: the window is %dx%d\n", kWho, window->width(), window->height());
  if (!waitFor([] { return importedSong(kToneTitle) != nullptr; })) return fail("the song was never imported");
  // The song chosen on an earlier day; the alarm itself stays off until switched on below.
  const auto song = importedSong(kToneTitle);
  AlarmItemData::store(PreferenceManager::sharedManager(),
                       AlarmItemData(7, 0, DeviceTypeDocument, uint64_t(song->songID().value_or(0)), false));

  if (!openSettings(hands, *window)) return fail("the settings button did not open Settings");
  windowcheck::screenshot(out, "1-settings");
  if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowGeneral,
                                                                "Settings"))
    return fail("Settings has no General row to click");
  if (!waitFor([] { return shown<settingsui::OvSettingGeneralViewController>() != nullptr; }))
    return fail("the General row did not open the general settings");
  windowcheck::screenshot(out, "2-general");
  if (!clickSettingRow<settingsui::OvSettingGeneralViewController>(
          hands, settingsui::OvSettingGeneralViewController::kRowAlarm, "the general settings"))
    return fail("the general settings' Alarm row could not be clicked");
  alarmui::OvManageAlarmViewController* manage = nullptr;
  if (!waitFor([&] { return (manage = shown<alarmui::OvManageAlarmViewController>()) != nullptr; }))
    return fail("the Alarm row did not open the alarm settings");
  if (manage->oAlarmTimeLbl()->text() != "7:00") return fail("the alarm settings do not show 7:00");

  if (!clickWidget(hands, [&] { return manage->oAlarmSwitch(); })) return fail("the alarm's switch could not be clicked");
  if (!clickWidget(hands, [&] { return manage->oStartBtn(); })) return fail("start could not be clicked");
  alarmui::AlarmViewController* screen = nullptr;
  if (!waitFor([&] { return (screen = windowcheck::visible<alarmui::AlarmViewController>(*window)) != nullptr; }))
    return fail("start did not show the alarm screen");
  if (!manager.alarmDate() || *manager.alarmDate() != clock.now() + minutes(1))
    return fail("the alarm was not armed a minute ahead");

  // Two mornings: Escape stops the first, a drag of the pointer across the screen the second.
  for (const bool bySlide : {false, true}) {
    const char* how = bySlide ? "the slide" : "Escape";
    clock.advanceTo(*manager.alarmDate());
    if (!waitFor([&] { return manager.isAlarmPlaying(); })) return fail(std::string("the alarm did not sound before ") + how);
    if (!waitFor([&] { return device.soundFrames() > 0; })) return fail("the alarm's song was not heard");
    if (!screen->findChildren<QAbstractButton*>().empty()) return fail("a button stands on the alarm screen");
    windowcheck::screenshot(out, bySlide ? "4-alarm-sounding-again" : "3-alarm-sounding");
    if (bySlide) {
      const QPoint from = screen->mapToGlobal(QPoint(20, screen->height() / 2));
      hands.moveTo(from);
      hands.button(true);
      for (int step = 1; step <= 4; ++step) hands.moveTo(from + QPoint(screen->width() * step / 6, 0));
      hands.button(false);
    } else {
      hands.key(XK_Escape);
    }
    if (!waitFor([&] { return !manager.isAlarmPlaying() && !windowcheck::visible<alarmui::AlarmViewController>(*window); }))
      return fail(std::string(how) + " did not stop the alarm");
    if (!waitFor([&] { return manage->isVisible(); })) return fail(std::string("the alarm settings did not come back after ") + how);
    if (bySlide) break;
    // Started again, the alarm waits for the next morning's 7:00.
    if (!clickWidget(hands, [&] { return manage->oStartBtn(); })) return fail("start could not be clicked again");
    if (!waitFor([&] { return (screen = windowcheck::visible<alarmui::AlarmViewController>(*window)) != nullptr; }))
      return fail("start did not show the alarm screen again");
  }
  windowcheck::screenshot(out, "5-stopped");
  std::fprintf(stderr, "%s: alarm: every step held\n", kWho);
  cleanUp();
  return 0;
}

int checkDevice(int argc, char** argv, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  if (!openSettings(hands, *window)) return fail("the settings button did not open Settings");
  if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowExternalDevice,
                                                                "Settings"))
    return fail("Settings has no Connected Device row to click");
  settingsui::OvSettingExternalDeviceViewController* devices = nullptr;
  if (!waitFor([&] {
        devices = shown<settingsui::OvSettingExternalDeviceViewController>();
        return devices && devices->emptyLabel() && devices->emptyLabel()->isVisible();
      }))
    return fail("Connected Device without an earphone shows no note");
  windowcheck::settle();
  windowcheck::screenshot(out, "0-connected-device");
  QLabel* note = devices->emptyLabel();
  std::fprintf(stderr, "%s: the note is %dx%d in a pane of %dx%d\n", kWho, note->width(), note->height(), devices->width(),
               devices->height());
  if (note->width() < devices->width() - 32 || note->heightForWidth(note->width()) > note->height())
    return fail("Connected Device's note is squeezed into a column or cut");
  std::fprintf(stderr, "%s: device: every step held\n", kWho);
  program.quit();
  return 0;
}

// The network device update row of Settings pressed and held: whether the row shows the press
// highlight; released, it taps the row, whose dialog is counted and closed by Escape. Empty
// when the row could not be pressed.
struct Pressed {
  bool highlighted = false;
  bool dialog = false;
};
std::optional<Pressed> pressUpdateRow(Hands& hands, settingsui::OvUIUXSettingViewController& list, const QString& out,
                                      const char* shot) {
  const auto path = list.indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowNetworkDeviceUpdate);
  if (!path || !windowcheck::rowCentre(&list, *path)) return std::nullopt;
  QWidget* viewport = list.tableView()->view()->viewport();
  const QRect row = list.tableView()->view()->visualRect(list.tableView()->model()->indexFor(*path));
  hands.moveTo(viewport->mapToGlobal(QPoint(row.left() + 8, row.center().y())));
  hands.button(true);
  windowcheck::settle();
  // The press selects the row, whatever it paints for it.
  if (!waitFor([&] { return list.tableView()->view()->selectionModel()->isSelected(list.tableView()->model()->indexFor(*path)); },
               seconds(5))) {
    hands.button(false);
    return std::nullopt;
  }
  Pressed pressed;
  pressed.highlighted = viewport->grab(row).toImage().pixelColor(2, 2) == ui::Appearance::selectedRowFill();
  windowcheck::screenshot(out, shot);
  hands.button(false);
  pressed.dialog = waitFor([] { return shown<playbackui::NetworkDeviceUpdateDialogView>() != nullptr; }, seconds(5));
  if (pressed.dialog) {
    hands.key(XK_Escape);
    if (!waitFor([] { return shown<playbackui::NetworkDeviceUpdateDialogView>() == nullptr; })) return std::nullopt;
  }
  return pressed;
}

int checkNetwork(int argc, char** argv, const QString& out) {
  // Discovery stays on this machine.
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  settingsui::OvUIUXSettingViewController* list = openSettings(hands, *window);
  if (!list) return fail("the settings button did not open Settings");
  auto& prefs = PreferenceManager::sharedManager();
  if (!prefs.connectNetworkDevice()) return fail("network devices are off on a fresh home");
  auto first = pressUpdateRow(hands, *list, out, "network-0-pressed");
  if (!first) return fail("the update row could not be pressed");
  if (!first->highlighted || !first->dialog) return fail("before any switch, a press on the update row is not highlighted or opens nothing");

  // The switch turned off and on again by clicks.
  const auto switchPath = list->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowNetworkDeviceOn);
  for (const bool on : {false, true}) {
    if (!switchPath || !windowcheck::rowCentre(list, *switchPath)) return fail("the network switch is not in sight");
    const QRect row = list->tableView()->view()->visualRect(list->tableView()->model()->indexFor(*switchPath));
    hands.click(list->tableView()->view()->viewport(), settingsui::SettingCellRenderer::switchRect(row).center());
    if (!waitFor([&] { return prefs.connectNetworkDevice() == on; }))
      return fail(on ? "the network switch did not turn on" : "the network switch did not turn off");
    windowcheck::settle();
  }
  windowcheck::screenshot(out, "network-1-switched");
  auto after = pressUpdateRow(hands, *list, out, "network-2-pressed-after-switch");
  if (!after) return fail("the update row could not be pressed after the switch");
  if (after->highlighted) return fail("after the switch, a press on the update row shows the highlight");
  if (!after->dialog) return fail("after the switch, the update row opens no dialog");
  std::fprintf(stderr, "%s: network: every step held\n", kWho);
  program.quit();
  return 0;
}

// The rows of the general settings highlighted as the user sees them ("" for none).
std::string highlightedGeneralRows(settingsui::OvSettingGeneralViewController& general) {
  std::string rows;
  QItemSelectionModel* selection = general.tableView()->view()->selectionModel();
  for (const QModelIndex& index : selection->selectedIndexes()) {
    const int64_t row = general.settingRowFromIndexPath(ui::TableModel::pathOf(index));
    const QVariant cell = general.cellData(ui::TableModel::pathOf(index));
    rows += (rows.empty() ? "" : ", ") + std::to_string(row) + " \"" +
            cell.toMap().value(QStringLiteral("title")).toString().toStdString() + "\"";
  }
  return rows;
}

// Settings opened by clicks at `width`, General clicked, another page and General again, its
// version dialog opened and closed: no row of General stands highlighted that nobody chose.
std::string generalAt(Hands& hands, MainWindow& window, int width, const QString& out) {
  const std::string size = std::to_string(width);
  for (int i = 0; i < 4 && shown<settingsui::OvUIUXSettingViewController>(); ++i) {
    hands.key(XK_Escape);
    waitFor([] { return !shown<settingsui::OvUIUXSettingViewController>(); }, std::chrono::seconds(5));
  }
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + size + " px";
  settingsui::OvSettingGeneralViewController* general = nullptr;
  const auto openGeneral = [&]() -> std::string {
    if (!shown<settingsui::OvUIUXSettingViewController>() && !openSettings(hands, window))
      return "the settings button did not open Settings at " + size + " px";
    if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowGeneral,
                                                                  "Settings"))
      return "Settings has no General row to click at " + size + " px";
    if (!waitFor([&] { return (general = shown<settingsui::OvSettingGeneralViewController>()) != nullptr; }))
      return "the General row did not open the general settings at " + size + " px";
    windowcheck::settle();
    return "";
  };
  if (auto wrong = openGeneral(); !wrong.empty()) return wrong;
  windowcheck::screenshot(out, ("general-1-opened-" + size).c_str());
  if (auto rows = highlightedGeneralRows(*general); !rows.empty())
    return "at " + size + " px General, just opened, highlights " + rows;
  // Back and forth: another page of Settings, then General again.
  if (general->isInSplitView() || shell::isPad()) {
    if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowLibrary,
                                                                  "Settings") ||
        !waitFor([] { return !shown<settingsui::OvSettingGeneralViewController>(); }))
      return "the Library row did not replace General at " + size + " px";
  } else {
    hands.key(XK_Escape);
    if (!waitFor([] { return !shown<settingsui::OvSettingGeneralViewController>(); })) return "Escape did not leave General";
  }
  if (auto wrong = openGeneral(); !wrong.empty()) return wrong;
  windowcheck::screenshot(out, ("general-2-again-" + size).c_str());
  if (auto rows = highlightedGeneralRows(*general); !rows.empty())
    return "at " + size + " px General, opened again, highlights " + rows;
  // The version row opens a dialog, not a page beside: once the dialog is gone it stands as
  // highlighted as before, that is not at all.
  if (!clickSettingRow<settingsui::OvSettingGeneralViewController>(hands, settingsui::OvSettingGeneralViewController::kRowVersion,
                                                                   "the general settings") ||
      !windowcheck::clickDialogButton<settingsui::VersionDialogView>(hands, "oOKBtn"))
    return "the version dialog did not come and go by its OK";
  windowcheck::settle();
  windowcheck::screenshot(out, ("general-3-after-version-" + size).c_str());
  if (auto rows = highlightedGeneralRows(*general); !rows.empty())
    return "at " + size + " px after the version dialog General highlights " + rows;
  return "";
}

int checkGeneral(int argc, char** argv, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  for (const int width : {1920, 1280, 440})
    if (auto wrong = generalAt(hands, *window, width, out); !wrong.empty()) {
      windowcheck::screenshot(out, "general-failed");
      return fail(wrong);
    }
  std::fprintf(stderr, "%s: general: every step held\n", kWho);
  program.quit();
  return 0;
}

int checkPlayback(int argc, char** argv, const windowcheck::FreshHome& home, const QString& out) {
  const auto folder = home.documents() / "Evening";
  std::filesystem::create_directories(folder);
  if (!windowcheck::writeFlac(folder / "tone.flac", {{"TITLE", kToneTitle}, {"ALBUM", "Evening"}}, kRateHz, 16, kRateHz * 60,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(440, kRateHz, frame, channel); }))
    return fail("cannot write the song");
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  if (!waitFor([] { return importedSong(kToneTitle) != nullptr; })) return fail("the song was never imported");
  // The playback settings open from now playing's settings menu, in either layout.
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, *window, kToneTitle, kWho); !wrong.empty())
    return fail(wrong);
  if (!waitFor([&] { return lists.player().isPlaying(); })) return fail("the clicked song did not start");
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, *window); !wrong.empty()) return fail(wrong);
  MusicViewController* music = windowcheck::visible<MusicViewController>(*window);
  if (!music) return fail("now playing is not shown");
  if (!windowcheck::chooseFromNowPlayingMenu(hands, *music, "IDS_LBL_SETTING_PLAYSETTING"))
    return fail("now playing's menu has no playback settings entry");
  settingsui::OvSettingPlaybackViewController* playback = nullptr;
  if (!waitFor([&] { return (playback = shown<settingsui::OvSettingPlaybackViewController>()) != nullptr; }))
    return fail("the menu's playback entry did not open the playback settings");
  // The output chooser: its section, with a row per output or the note that there is none.
  int section = -1;
  for (int s = 0; s < playback->numberOfSections(); ++s)
    if (playback->dataSource().sections()[size_t(s)].headerKey == "IDS_LBL_SETTING_OUTPUT_HEADER") section = s;
  if (section < 0) return fail("the playback settings have no output section");
  const int outputs = playback->numberOfRows(section);
  std::fprintf(stderr, "%s: the output chooser lists %d outputs\n", kWho, outputs);
  if (outputs > 0 && !windowcheck::rowCentre(playback, {section, 0})) return fail("the output chooser's first row is not in sight");
  if (outputs == 0) std::fprintf(stderr, "%s: no output here; the section's note stands for the chooser\n", kWho);
  windowcheck::screenshot(out, "1-playback");
  // The play balance row opens its choices: a check image per row, the stored one on.
  if (!clickSettingRow<settingsui::OvSettingPlaybackViewController>(
          hands, settingsui::OvSettingPlaybackViewController::SettingRowPCMPlayBalance, "the playback settings"))
    return fail("the playback settings have no play balance row to click");
  settingsui::PCMPlayBalanceDialogView* balance = nullptr;
  if (!waitFor([&] { return (balance = shown<settingsui::PCMPlayBalanceDialogView>()) != nullptr; }))
    return fail("the play balance row opened no choices");
  auto checksShow = [&](int on) {
    for (int row = 0; row < settingsui::PCMPlayBalanceDialogView::choiceCount(); ++row) {
      ListCheckButton* check = balance->itemCell(row)->oCheckBtn();
      if (!check || !check->isVisible() || check->shownImageName() != (row == on ? "list_check_2_off" : "list_check_1_off"))
        return false;
    }
    return true;
  };
  if (settingsui::PCMPlayBalanceDialogView::choiceCount() < 2) return fail("the play balance offers fewer than two choices");
  if (!waitFor([&] { return checksShow(0); })) return fail("the play balance's checks do not show the first choice on");
  windowcheck::settle();
  windowcheck::screenshot(out, "2-play-balance");
  if (!clickWidget(hands, [&]() -> QWidget* { return balance->itemCell(1)->oCheckBtn(); }))
    return fail("the second choice's check could not be clicked");
  if (!waitFor([&] { return checksShow(1) && balance->isRowOn(1); }))
    return fail("a click on the second choice's check did not turn it on and the first off");
  windowcheck::settle();
  windowcheck::screenshot(out, "3-play-balance-second");
  std::fprintf(stderr, "%s: playback: every step held\n", kWho);
  program.quit();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s alarm|device|playback|network|general [--out DIR]\n", kWho);
    return 2;
  }
  const std::string flow = argv[1];
  QString out;
  if (argc == 4 && std::string(argv[2]) == "--out") out = QString::fromLocal8Bit(argv[3]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (flow == "alarm") return checkAlarm(argc, argv, home, out);
  if (flow == "device") return checkDevice(argc, argv, out);
  if (flow == "playback") return checkPlayback(argc, argv, home, out);
  if (flow == "network") return checkNetwork(argc, argv, out);
  if (flow == "general") return checkGeneral(argc, argv, out);
  std::fprintf(stderr, "usage: %s alarm|device|playback|network|general [--out DIR]\n", kWho);
  return 2;
}
