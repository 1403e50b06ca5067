// Screens only Settings leads to, in the program's own window at the desktop's default size and
// at full HD, each reached as a user reaches it: the home bar's settings button, then rows and
// buttons clicked. The settings list with its General and Library rows, the general settings,
// the alarm sounding with its Stop button, Connected Device without an earphone, the one-of-two
// choice of the play balance, and the firmware check without an update server.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <deque>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/AlarmManager.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/FakeAudioRoute.h"
#include "fakes/ManualAlarmClock.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

using namespace std::chrono;

// The song plays nowhere: these are pictures.
struct QuietAlarmPlayer : AlarmAudioPlayer {
  bool playing = false;
  bool setDataSource(const platform::Url&, platform::Error*) override { return true; }
  bool play() override { return playing = true; }
  bool stop() override { return !(playing = false); }
  bool isPlaying() override { return playing; }
  double currentPosition() override { return 0; }
  void setLooping(bool) override {}
  void setAnalyze(bool) override {}
};

// An earphone that says it is attached, for Connected Device's rows.
class ShotEarphone final : public OvEarphoneLibrary {
 public:
  bool isConnected() const override { return true; }
  std::optional<std::string> currentConnectedAccessory() const override { return std::string("VX-C58"); }
};

// 06:59 on a winter morning in Tokyo: the alarm's 7:00 is a minute ahead.
struct ReachAlarm {
  ManualAlarmClock clock{sys_days(2027y / 1 / 9) + 21h + 59min, "Asia/Tokyo"};
  std::shared_ptr<BaseMediaItem> song = std::make_shared<BaseMediaItem>();
  std::unique_ptr<AlarmManager> manager;
};

ReachAlarm& reachAlarm(Stage& stage) {
  static ReachAlarm shared;
  shared.song->setTitle(stage.text("Morning Light", "朝の光").toStdString());
  shared.song->setSongID(12);
  shared.song->setAssetURL(platform::Url::fileUrl("/music/morning-light.flac"));
  AlarmManager::Environment env;
  env.clock = &shared.clock;
  env.makePlayer = [] { return std::make_unique<QuietAlarmPlayer>(); };
  env.musicIsPlaying = [] { return false; };
  env.pauseMusic = [] {};
  env.loadSong = [](int64_t, uint64_t) { return shared.song; };
  shared.manager.reset();
  shared.manager = std::make_unique<AlarmManager>(std::move(env));
  alarmui::registerAlarmScreens();
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, [] {
    return static_cast<shell::ContentScreen*>(new alarmui::OvManageAlarmViewController(shared.manager.get()));
  });
  // The song chosen earlier; the alarm off until switched on.
  AlarmItemData::store(PreferenceManager::sharedManager(), AlarmItemData(7, 0, 1, 12, false));
  OffTimerItemData::store(PreferenceManager::sharedManager(), std::nullopt);
  return shared;
}

// The program's window as the program makes it, at `size`, over an empty home.
MainWindow* programWindow(Stage& stage, QSize size) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  qunsetenv("ORVALO_FIRMWARE_BASE_URL");
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  OvEarphoneLibrary::setSharedLibrary(std::make_shared<OvEarphoneLibrary>());
  MusicPlayManager& manager = samplePlaying(stage);
  return reach::showProgramWindow(stage, size, manager);
}

template <typename List>
List* clickSettingRow(int64_t settingRow) {
  auto* list = reach::shownWidget<List>();
  if (!list) return nullptr;
  if (const auto path = list->indexPathFromSettingRow(settingRow)) reach::clickRow(list, *path);
  return list;
}

void settingsList(Stage& stage, QSize size) {
  auto* list = reach::openSettings(programWindow(stage, size));
  if (!list) return;
  // Scrolled as far as the Share Text row, so the General and Library rows above it show.
  if (const auto path = list->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowShareText)) {
    QAbstractItemView* view = list->tableView()->view();
    view->scrollTo(list->tableView()->model()->indexFor(*path), QAbstractItemView::PositionAtCenter);
    ui::settle();
  }
}

void generalSettings(Stage& stage, QSize size) {
  reach::openSettings(programWindow(stage, size));
  clickSettingRow<settingsui::OvUIUXSettingViewController>(settingsui::OvUIUXSettingViewController::kRowGeneral);
}

void alarmSounding(Stage& stage, QSize size) {
  ReachAlarm& alarm = reachAlarm(stage);
  generalSettings(stage, size);
  clickSettingRow<settingsui::OvSettingGeneralViewController>(settingsui::OvSettingGeneralViewController::kRowAlarm);
  auto* manage = reach::shownWidget<alarmui::OvManageAlarmViewController>();
  if (!manage) return;
  reach::click(manage->oAlarmSwitch());
  reach::click(manage->oStartBtn());
  if (alarm.manager->alarmDate()) alarm.clock.advanceTo(*alarm.manager->alarmDate());
  ui::settle();
}

void connectedDevice(Stage& stage, QSize size) {
  reach::openSettings(programWindow(stage, size));
  clickSettingRow<settingsui::OvUIUXSettingViewController>(settingsui::OvUIUXSettingViewController::kRowExternalDevice);
}

// The playback settings as now playing's settings menu opens them.
void playBalanceChoice(Stage& stage, QSize size) {
  programWindow(stage, size)->tabs()->showMusicView();
  ui::settle();
  auto* music = reach::shownWidget<MusicViewController>();
  if (!music) return;
  music->showPlaybackSetting(DeviceTypeDocument);
  ui::settle();
  clickSettingRow<settingsui::OvSettingPlaybackViewController>(
      settingsui::OvSettingPlaybackViewController::SettingRowPCMPlayBalance);
}

// The maker's DAC on the output and its earphone attached, no update server set up: the
// firmware row clicked.
void firmwareNotConfigured(Stage& stage, QSize size) {
  static FakeAudioRoute route;
  route.session->accessoryDidConnect({"VX-C58", "brevant", "1.0.0", "1"});
  platform::AudioPort port;
  port.type = platform::AudioPortType::Headphones;
  port.name = "Headphones";
  port.uid = "headphones:VX-C58";
  port.pcmName = "null";
  route.backend->setPorts({port});
  route.backend->emitChange();
  route.manager->updateDeviceInfo(OvAudioDeviceManager::RouteChangeReason::NewDeviceAvailable);
  MainWindow* window = programWindow(stage, size);
  OvEarphoneLibrary::setSharedLibrary(std::make_shared<ShotEarphone>());
  reach::openSettings(window);
  clickSettingRow<settingsui::OvUIUXSettingViewController>(settingsui::OvUIUXSettingViewController::kRowExternalDevice);
  auto* devices = reach::shownWidget<settingsui::OvSettingExternalDeviceViewController>();
  if (!devices) return;
  devices->setDeviceManager(route.manager.get());
  clickSettingRow<settingsui::OvSettingExternalDeviceViewController>(
      settingsui::OvSettingExternalDeviceViewController::kRowFirmwareCheck);
}

}  // namespace

void addSettingsReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  for (const Size& s : sizes) {
    const QSize size = s.size;
    auto name = [&s](const char* screen) {
      // A deque keeps the names where they are as it grows.
      static std::deque<std::string> names;
      names.push_back(std::string("reach-") + screen + "-" + s.suffix);
      return names.back().c_str();
    };
    list.push_back({name("settings"), "Settings opened from the home bar: the General and Library rows",
                    [size](Stage& st) { settingsList(st, size); }});
    list.push_back({name("general"), "Settings, General: the alarm's row among the general settings",
                    [size](Stage& st) { generalSettings(st, size); }});
    list.push_back({name("alarm-sounding"), "Settings, General, Alarm switched on and started: sounding, with Stop",
                    [size](Stage& st) { alarmSounding(st, size); }});
    list.push_back({name("connected-device-empty"), "Settings, Connected Device without an earphone",
                    [size](Stage& st) { connectedDevice(st, size); }});
    list.push_back({name("radio-choice"), "Now playing's menu, Playback settings, the play balance: one of two radio buttons",
                    [size](Stage& st) { playBalanceChoice(st, size); }});
    list.push_back({name("firmware-not-configured"), "Settings, Connected Device, the firmware row without an update server",
                    [size](Stage& st) { firmwareNotConfigured(st, size); }});
  }
}

}  // namespace shots
