// settings-reach-window: screens that only Settings leads to, reached in the program's real
// window at the desktop's default size with a user's clicks and keys from the home tab.
//   settings-reach-window alarm [--out DIR]
//     Settings, General, Alarm: the alarm (its song chosen earlier) switched on a minute ahead
//     of the check's clock and started; the clock moved on, the alarm sounds on the full-window
//     alarm screen and Escape stops it; started again and sounding the next morning, a drag of
//     the pointer across the screen stops it.
//   settings-reach-window wheels [--out DIR]
//     Settings, General, Alarm, its time: the wheels turned as a user turns them (wheel notches
//     on the hours, a click on a minute row, a drag of the minutes) to two minutes ahead of the
//     check's clock, the middle row, the highlighted row and the kept time the same after each;
//     the alarm switched on and started: it is armed for that minute today and its song (a Music
//     folder song) is heard at that minute. At 1280 and 440 px.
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
#include <QListWidget>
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
#include "extras/ui/alarm/AlarmTimePicker.h"
#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/ManualAlarmClock.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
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

std::shared_ptr<BaseMediaItem> musicFolderSong(const std::string& title) {
  iTunesMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  for (const auto& item : query.allMediaItems())
    if (item && item->title() == title) return item;
  return nullptr;
}

// What a number column of the picker shows: the number in its middle and the highlighted one.
struct WheelFace {
  QString middle;
  QString highlighted;
};

WheelFace faceOf(QListWidget* column) {
  WheelFace face;
  const QRect view = column->viewport()->rect();
  if (QListWidgetItem* item = column->itemAt(view.center())) face.middle = item->text();
  const auto selected = column->selectedItems();
  if (selected.size() == 1) face.highlighted = selected.front()->text();
  return face;
}

// "" when both columns show in their middle, and highlight, the time the alarm keeps; else what
// each shows against it, after `step`.
std::string wheelsAgree(alarmui::AlarmTimePicker& picker, const char* step) {
  windowcheck::settle();
  const auto kept = AlarmItemData::stored(PreferenceManager::sharedManager());
  if (!kept) return std::string("no alarm is kept after ") + step;
  const QString keptHour = QString::number(kept->hour());
  const QString keptMinute = QStringLiteral("%1").arg(kept->minute(), 2, 10, QLatin1Char('0'));
  const WheelFace hours = faceOf(picker.column(0));
  const WheelFace minutes = faceOf(picker.column(2));
  if (hours.middle == keptHour && hours.highlighted == keptHour && minutes.middle == keptMinute &&
      minutes.highlighted == keptMinute)
    return {};
  return std::string("after ") + step + " the wheels show " + hours.middle.toStdString() + ":" +
         minutes.middle.toStdString() + " in their middle, " + hours.highlighted.toStdString() + ":" +
         minutes.highlighted.toStdString() + " highlighted, and the alarm keeps " + keptHour.toStdString() + ":" +
         keptMinute.toStdString();
}

// The centre of the row `offset` rows below the middle of a picker column, on the screen.
QPoint rowOnScreen(QListWidget* column, int offset) {
  const QPoint middle = column->viewport()->rect().center();
  return column->viewport()->mapToGlobal(middle + QPoint(0, offset * alarmui::AlarmPickerModel::kRowHeight));
}

// The alarm's time set by the wheels to `hour`:`minute` from what the edit screen shows, as a user
// sets it: hour notches of the wheel, a click on the minute row two below the middle, then a drag
// of the minutes the rest of the way. "" when the wheels agree with the kept time at each step.
std::string setByWheels(Hands& hands, alarmui::AlarmTimePicker& picker, int hour, int minute) {
  QListWidget* hours = picker.column(0);
  QListWidget* minutes = picker.column(2);
  const auto keeps = [](int h, int m) {
    return waitFor([&] {
      const auto kept = AlarmItemData::stored(PreferenceManager::sharedManager());
      return kept && kept->hour() == h && kept->minute() == m;
    });
  };
  const auto keptText = [] {
    const auto kept = AlarmItemData::stored(PreferenceManager::sharedManager());
    return kept ? std::to_string(kept->hour()) + ":" + std::to_string(kept->minute()) : std::string("nothing");
  };
  const int fromHour = picker.selectedRowInComponent(0);
  int atMinute = picker.selectedRowInComponent(2);
  // A notch away from the user is an earlier hour (X buttons 4 up, 5 down).
  hands.moveTo(rowOnScreen(hours, 0));
  for (int step = 0; step < std::abs(hour - fromHour); ++step) {
    hands.button(true, hour < fromHour ? 4 : 5);
    hands.button(false, hour < fromHour ? 4 : 5);
  }
  if (!keeps(hour, atMinute)) return "the hour wheel's notches left the alarm at " + keptText();
  if (std::string wrong = wheelsAgree(picker, "the hour wheel's notches"); !wrong.empty()) return wrong;
  // A click on the row two below the middle chooses it.
  if (minute - atMinute < 3) return "the minutes are too close to set by a click and a drag";
  hands.moveTo(rowOnScreen(minutes, 2));
  hands.button(true);
  hands.button(false);
  atMinute += 2;
  if (!keeps(hour, atMinute)) return "a click on the minute row two below the middle left the alarm at " + keptText();
  if (std::string wrong = wheelsAgree(picker, "a click on a minute row"); !wrong.empty()) return wrong;
  // Drags upwards from the middle, two rows a stroke as a thumb goes, bring the later minutes to
  // the middle.
  const QPoint from = rowOnScreen(minutes, 0);
  while (atMinute < minute) {
    const int rows = std::min(minute - atMinute, 2);
    hands.moveTo(from);
    hands.button(true);
    for (int step = 1; step <= rows * 4; ++step)
      hands.moveTo(from - QPoint(0, step * alarmui::AlarmPickerModel::kRowHeight / 4));
    hands.button(false);
    atMinute += rows;
    if (!keeps(hour, atMinute))
      return "a drag of the minutes " + std::to_string(rows) + " rows up left the alarm at " + keptText() + ", not " +
             std::to_string(hour) + ":" + std::to_string(atMinute);
    if (std::string wrong = wheelsAgree(picker, "a drag of the minutes"); !wrong.empty()) return wrong;
  }
  return {};
}

int checkWheels(int argc, char** argv, const windowcheck::FreshHome& home, const QString& out) {
  std::filesystem::create_directories(home.music());
  if (!windowcheck::writeFlac(home.music() / "bell.flac", {{"TITLE", kToneTitle}, {"ALBUM", "Mornings"}}, kRateHz, 16,
                              kRateHz * 20,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(660, kRateHz, frame, channel); }))
    return fail("cannot write the alarm's song");
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz);
  if (!device.ok()) return fail("cannot open the capture pipe");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  alarmui::registerAlarmScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  // 04:10 in the machine's zone, as the review that set 4:12 found it.
  const auto today = sys_days(year(2027) / 1 / 10);
  ManualAlarmClock clock(today + hours(4) + minutes(10), "Etc/UTC");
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
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, [&manager] {
    return static_cast<shell::ContentScreen*>(new alarmui::OvManageAlarmViewController(&manager));
  });
  const auto cleanUp = [&] {
    program.quit();
    shell::overrideContentScreenMaker(ViewTypeManageAlarm, nullptr);
  };

  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  if (!waitFor([] { return musicFolderSong(kToneTitle) != nullptr; })) return fail("the Music folder's song was never listed");
  const auto song = musicFolderSong(kToneTitle);
  // The song chosen on an earlier day, the alarm off at 7:00.
  AlarmItemData::store(PreferenceManager::sharedManager(),
                       AlarmItemData(7, 0, DeviceTypeiTunes, uint64_t(song->songID().value_or(0)), false));

  int minute = 12;
  for (const int width : {1280, 440}) {
    if (!windowcheck::resizeWindow(*window, width)) return fail("the window did not take " + std::to_string(width) + " px");
    const std::string at = " at " + std::to_string(width) + " px";
    const std::string shot = std::to_string(width) + "-";
    // Two minutes before the time the wheels are set to.
    clock.advanceTo(today + hours(4) + minutes(minute - 2));
    alarmui::OvManageAlarmViewController* manage = shown<alarmui::OvManageAlarmViewController>();
    if (!manage) {
      if (!openSettings(hands, *window)) return fail("the settings button did not open Settings" + at);
      if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(
              hands, settingsui::OvUIUXSettingViewController::kRowGeneral, "Settings"))
        return fail("Settings has no General row to click" + at);
      if (!clickSettingRow<settingsui::OvSettingGeneralViewController>(
              hands, settingsui::OvSettingGeneralViewController::kRowAlarm, "the general settings"))
        return fail("the general settings' Alarm row could not be clicked" + at);
      if (!waitFor([&] { return (manage = shown<alarmui::OvManageAlarmViewController>()) != nullptr; }))
        return fail("the Alarm row did not open the alarm settings" + at);
    }
    if (!clickWidget(hands, [&] { return manage->oAlarmSetTimeBtn(); })) return fail("the alarm's time could not be clicked" + at);
    alarmui::OvEditAlermViewController* edit = nullptr;
    if (!waitFor([&] { return (edit = shown<alarmui::OvEditAlermViewController>()) != nullptr && edit->oPickerView(); }))
      return fail("the alarm's time did not open its wheels" + at);
    windowcheck::settle();
    if (std::string wrong = setByWheels(hands, *edit->oPickerView(), 4, minute); !wrong.empty()) {
      windowcheck::screenshot(out, (shot + "wheels-disagree").c_str());
      return fail(wrong + at);
    }
    windowcheck::screenshot(out, (shot + "1-wheels-4-" + std::to_string(minute)).c_str());
    hands.key(XK_Escape);
    if (!waitFor([&] { return (manage = shown<alarmui::OvManageAlarmViewController>()) != nullptr && manage->isVisible(); }))
      return fail("Escape did not go back to the alarm settings" + at);
    const QString time = QStringLiteral("4:%1").arg(minute);
    if (manage->oAlarmTimeLbl()->text() != time)
      return fail("the alarm settings show " + manage->oAlarmTimeLbl()->text().toStdString() + ", not " + time.toStdString() + at);
    if (!manage->oAlarmSwitch()->isChecked() && !clickWidget(hands, [&] { return manage->oAlarmSwitch(); }))
      return fail("the alarm's switch could not be clicked" + at);
    device.restart();
    device.setOpen(true);
    if (!clickWidget(hands, [&] { return manage->oStartBtn(); })) return fail("start could not be clicked" + at);
    alarmui::AlarmViewController* screen = nullptr;
    if (!waitFor([&] { return (screen = windowcheck::visible<alarmui::AlarmViewController>(*window)) != nullptr; }))
      return fail("start did not show the alarm screen" + at);
    if (screen->oAlarmTimeLbl()->text() != time)
      return fail("the alarm screen shows " + screen->oAlarmTimeLbl()->text().toStdString() + ", not " + time.toStdString() + at);
    const auto due = today + hours(4) + minutes(minute);
    if (!manager.alarmDate() || *manager.alarmDate() != due)
      return fail("the alarm was not armed for " + time.toStdString() + " today" + at);
    windowcheck::settle();  // the screen's fade in, to its end
    windowcheck::screenshot(out, (shot + "2-armed").c_str());
    // A second before its minute it is silent; at its minute the song is heard.
    clock.advanceTo(due - seconds(1));
    windowcheck::settle();
    if (manager.isAlarmPlaying()) return fail("the alarm sounded before its minute" + at);
    clock.advanceTo(due);
    if (!waitFor([&] { return manager.isAlarmPlaying(); })) return fail("the alarm did not sound at " + time.toStdString() + at);
    if (!waitFor([&] { return device.soundFrames() >= kRateHz / 2; }))
      return fail("the alarm's song was not heard at " + time.toStdString() + at);
    int32_t peak = 0;
    for (int32_t sample : device.samples()) peak = std::max(peak, sample < 0 ? -sample : sample);
    if (peak < (1 << 25)) return fail("the alarm's song came through near silent" + at);
    windowcheck::screenshot(out, (shot + "3-sounding").c_str());
    hands.key(XK_Escape);
    if (!waitFor([&] { return !manager.isAlarmPlaying() && !windowcheck::visible<alarmui::AlarmViewController>(*window); }))
      return fail("Escape did not stop the alarm" + at);
    minute += 12;
  }
  std::fprintf(stderr, "%s: wheels: every step held\n", kWho);
  cleanUp();
  return 0;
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
    std::fprintf(stderr, "usage: %s alarm|wheels|device|playback|network|general [--out DIR]\n", kWho);
    return 2;
  }
  const std::string flow = argv[1];
  QString out;
  if (argc == 4 && std::string(argv[2]) == "--out") out = QString::fromLocal8Bit(argv[3]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (flow == "alarm") return checkAlarm(argc, argv, home, out);
  if (flow == "wheels") return checkWheels(argc, argv, home, out);
  if (flow == "device") return checkDevice(argc, argv, out);
  if (flow == "playback") return checkPlayback(argc, argv, home, out);
  if (flow == "network") return checkNetwork(argc, argv, out);
  if (flow == "general") return checkGeneral(argc, argv, out);
  std::fprintf(stderr, "usage: %s alarm|wheels|device|playback|network|general [--out DIR]\n", kWho);
  return 2;
}
