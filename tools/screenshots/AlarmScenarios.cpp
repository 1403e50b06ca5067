// The alarm screens: the management screen on a first start and while paused, the edit screen
// of the alarm (with its song) and of the off timer, and the alarm screen counting down, with
// and without the alarm beside the off timer. The alarm runs on a clock of the scenario's own.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "extras/alarm/AlarmManager.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/ManualAlarmClock.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/prefs/PreferenceManager.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

using namespace std::chrono;

// The song plays nowhere: these are pictures.
struct SilentAlarmPlayer : AlarmAudioPlayer {
  bool playing = false;
  bool setDataSource(const platform::Url&, platform::Error*) override { return true; }
  bool play() override { return playing = true; }
  // The assignment clears the flag and yields false, so the negation makes a stop report success,
  // just as play() returns the true it stores.
  bool stop() override { return !(playing = false); }
  bool isPlaying() override { return playing; }
  double currentPosition() override { return 0; }
  void setLooping(bool) override {}
  void setAnalyze(bool) override {}
};

// 06:40 on a winter morning, Tokyo time.
const system_clock::time_point kMorning = sys_days(2027y / 1 / 9) + 21h + 40min;

// One stage serves the alarm scenarios of the process. The manager is declared after the clock it
// holds a pointer to, so it is destroyed first and never outlives that clock.
struct AlarmStage {
  // kMorning is given in UTC: 21:40 on 9 January plus the nine hours of Tokyo gives 06:40 on the
  // 10th.
  ManualAlarmClock clock{kMorning, "Asia/Tokyo"};
  std::shared_ptr<BaseMediaItem> song = std::make_shared<BaseMediaItem>();
  std::unique_ptr<AlarmManager> manager;
};

// Each call hands back the shared stage with a new manager and no stored alarm or off timer. A
// scenario that needs stored items must therefore store them after this call, or they are wiped.
AlarmStage& alarmStage(Stage& stage) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // Static because the lambdas below use it without capturing it, and they run long after this
  // function has returned.
  static AlarmStage shared;
  shared.song->setTitle(stage.text("Morning Light", "朝の光").toStdString());
  // The scenarios pass the same 12 to AlarmItemData. The loaders ignore their arguments and hand
  // out this song for whatever they are asked.
  shared.song->setSongID(12);
  shared.song->setAssetURL(platform::Url::fileUrl("/music/morning-light.flac"));
  AlarmManager::Environment env;
  env.clock = &shared.clock;
  env.makePlayer = [] { return std::make_unique<SilentAlarmPlayer>(); };
  env.musicIsPlaying = [] { return false; };
  env.pauseMusic = [] {};
  env.loadSong = [](int64_t, uint64_t) { return shared.song; };
  // The old manager goes before the new one is built. Without this line make_unique would run
  // first, and two managers would share the clock for a moment.
  shared.manager.reset();
  shared.manager = std::make_unique<AlarmManager>(std::move(env));
  alarmui::registerAlarmScreens();
  // This follows registerAlarmScreens() so that the maker given here is the one in force. It reads
  // shared.manager when a screen is made, so a screen gets the manager of the current scenario.
  // The cast fixes the return type of the lambda to the base pointer.
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, [] {
    return static_cast<shell::ContentScreen*>(new alarmui::OvManageAlarmViewController(shared.manager.get()));
  });
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  AlarmItemData::store(prefs, std::nullopt);
  OffTimerItemData::store(prefs, std::nullopt);
  return shared;
}

// The host belongs to the stage window and fills it. A widget takes only one layout, so call this
// once per window.
ui::PresentationHost* hostFor(Stage& stage, ui::Screen* root) {
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(root);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  return host;
}

// The title and the filter are set before the list is presented, so its content never appears
// without them. A null filter leaves the list as it was made.
shell::ListContainerViewController* showList(Stage& stage, int64_t viewType, const char* titleKey,
                                             std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
  auto* list = new shell::ListContainerViewController(viewType);
  list->setHeaderTitle(ui::Strings::ids(titleKey));
  if (filter) list->setFilter(filter);
  presentInNavigation(stage, list);
  return list;
}

// Both items are stored whichever screen is wanted; the flag only picks the query item in the
// filter and the title, and the filter tells the edit screen which of the two to edit.
void editScreen(Stage& stage, bool alarm) {
  AlarmStage& a = alarmStage(stage);
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  AlarmItemData::store(prefs, AlarmItemData(6, 45, 1, 12, true));
  OffTimerItemData::store(prefs, OffTimerItemData(1, 15, true));
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(alarm ? QueryItemTypeAlarm : QueryItemTypeOffTimer, platform::Value(true)));
  auto* list = showList(stage, ViewTypeEditAlarm, alarm ? "IDS_LBL_EDITALARM_TITLE" : "IDS_LBL_EDITTIMER_TITLE", filter);
  // If the list holds some other content, or none, the cast gives null and the song is left alone.
  if (auto* edit = dynamic_cast<alarmui::OvEditAlermViewController*>(list->contentVC())) {
    // The loader goes in before the refresh, so that updateMusicView() can find the stage's song
    // instead of looking in a library. Capturing the stage by reference holds because it is
    // static.
    edit->setSongLoader([&a](int64_t, uint64_t) { return a.song; });
    edit->updateMusicView();
  }
  ui::settle();
}

void alarmScreen(Stage& stage, bool withAlarm) {
  AlarmStage& a = alarmStage(stage);
  // The items go straight to the manager, so the preferences stay empty here. The missing alarm is
  // passed as nullopt, which leaves the off timer alone.
  a.manager->startWithAlarmItemData(withAlarm ? std::optional(AlarmItemData(7, 0, 1, 12, true)) : std::nullopt,
                                    OffTimerItemData(1, 5, true));
  // The off timer runs 1 h 5 min, or 3900 s. Moving the clock by 174.8 s leaves 3725.2 s, which is
  // 1:02:05.2 and counts as 01:02:06 when rounded up to whole seconds.
  a.clock.advance(milliseconds(3900'000 - 3725'200));  // 01:02:06 left
  auto* host = hostFor(stage, new shell::RotateNavigationController(new shell::ListContainerViewController(ViewTypeManageAlarm)));
  auto* view = new alarmui::AlarmViewController(*a.manager);
  host->present(view, false);
  ui::settle();
}

}  // namespace

void addAlarmScenarios(std::vector<Scenario>& list) {
  list.push_back({"alarm-manage", "the alarm management screen on a first start: 7:00 and 00:05, both off, start disabled",
                  [](Stage& s) {
                    // Called for its effects alone: the emptied preferences and the screen maker
                    // must be in place before the list is made.
                    alarmStage(s);
                    showList(s, ViewTypeManageAlarm, "IDS_LBL_SETTING_ROW_ALARM");
                  }});
  list.push_back({"alarm-manage-paused", "the alarm management screen while paused: both on, start and resume",
                  [](Stage& s) {
                    AlarmStage& a = alarmStage(s);
                    PreferenceManager& prefs = PreferenceManager::sharedManager();
                    AlarmItemData::store(prefs, AlarmItemData(6, 45, 1, 12, true));
                    OffTimerItemData::store(prefs, OffTimerItemData(1, 15, true));
                    // The items are read back from the preferences, so the manager runs on the
                    // same values the management screen finds there.
                    a.manager->startWithAlarmItemData(AlarmItemData::stored(prefs), OffTimerItemData::stored(prefs));
                    // Pausing comes after the start, since the picture needs a running alarm that
                    // was halted, not one that never ran.
                    a.manager->pause();
                    showList(s, ViewTypeManageAlarm, "IDS_LBL_SETTING_ROW_ALARM");
                  }});
  list.push_back({"alarm-edit", "the alarm's edit screen: its song and the time picker at 6:45",
                  [](Stage& s) { editScreen(s, true); }});
  list.push_back({"alarm-edit-timer", "the off timer's edit screen: the picker at 1 hour 15 minutes",
                  [](Stage& s) { editScreen(s, false); }});
  list.push_back({"alarm-screen", "the alarm screen: the alarm at 7:00 beside the off timer at 01:02:06",
                  [](Stage& s) { alarmScreen(s, true); }});
  list.push_back({"alarm-screen-timer", "the alarm screen with the off timer alone at 01:02:06",
                  [](Stage& s) { alarmScreen(s, false); }});
}

}  // namespace shots
