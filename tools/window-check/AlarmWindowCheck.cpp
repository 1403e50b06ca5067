// alarm-window: the alarm and the off timer run in the program's real window on a clock of the
// check's own, with the desktop's notification server and screen saver as fakes on a private
// session bus. A fresh home's imported library holds a long quiet song and a short tone. The
// quiet song plays; the alarm screen is opened as the general settings' alarm row opens it, the
// off timer (00:05) switched on and started: the screen is kept awake and the alarm screen
// shows; five minutes of the clock later the music is paused, the capture holds the song's
// start and then only silence, the screen may sleep and the alarm screen has closed by itself.
// Started again and the window minimised, the off timer pauses and a notification reaches the
// fake server. Then the tone is chosen as the alarm's song through the library's alarm-song
// mode, its time set in the picker, the alarm started and the clock moved on to it: the capture
// is the tone's file decoded, from its first frame. A slide on the alarm screen stops it. Last, an
// MP3 of the Music folder (read by the system's decoder) chosen the same way sounds at its time.
//   alarm-window [--out DIR]   (ctest runs it with xvfb-run under dbus-run-session)
// Exit status 0 when every step holds, 77 without a private session bus.
#include <algorithm>
#include <QDir>
#include <QLabel>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "engine/player/OvAudioPlayer.h"
#include "extras/alarm/AlarmManager.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/AlarmTimePicker.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/ManualAlarmClock.h"
#include "fakes/desktop/FakeDesktopBus.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "platform/IdleTimer.h"
#include "platform/UserNotificationCenter.h"
#include "platform/freedesktop/FreedesktopNotifications.h"
#include "platform/freedesktop/ScreenSaverInhibitor.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

using namespace std::chrono;
using windowcheck::waitFor;

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "alarm_capture";
constexpr const char* kNightTitle = "Night Walk";
constexpr const char* kWakeTitle = "Wake Up";
// A song of the Music folder, an MP3 the system's decoder reads, as a user's own alarm song.
constexpr const char* kBellTitle = "Morning Bell";
constexpr uint32_t kNightSeconds = 30;
constexpr uint32_t kWakeFrames = kRateHz * 3 / 2;
constexpr int kSkip = 77;

int fail(const char* what) {
  std::fprintf(stderr, "alarm-window: FAILED: %s\n", what);
  return 1;
}

void capture(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  ui::settle({.finishAnimations = false});
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

void clickWidget(QWidget* widget) {
  ui::settle();
  windowcheck::click(widget, widget->rect().center());
  ui::settle();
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

// The capture's samples after its leading silence.
std::vector<int32_t> afterLeadingSilence(const std::vector<int32_t>& captured) {
  size_t at = 0;
  while (at + 1 < captured.size() && captured[at] == 0 && captured[at + 1] == 0) at += 2;
  return {captured.begin() + static_cast<std::ptrdiff_t>(at), captured.end()};
}

// The heard samples without the silences a busy machine's device inserted inside the song:
// a silent run after which the song goes on where it stopped is the decoder falling behind, as
// the shared hearing check counts it, not sound of its own. `gaps` counts them.
std::vector<int32_t> withoutUnderruns(const std::vector<int32_t>& heard, const std::vector<int32_t>& song, size_t* gaps) {
  std::vector<int32_t> kept;
  kept.reserve(heard.size());
  size_t i = 0, n = 0;
  const auto songAt = [&](size_t h) {
    return h + 1 < heard.size() && n + 1 < song.size() && heard[h] == song[n] && heard[h + 1] == song[n + 1];
  };
  while (i + 1 < heard.size()) {
    if (songAt(i)) {
      kept.insert(kept.end(), {heard[i], heard[i + 1]});
      i += 2;
      n += 2;
      continue;
    }
    size_t j = i;
    while (j + 1 < heard.size() && heard[j] == 0 && heard[j + 1] == 0) j += 2;
    if (j > i && n > 0 && songAt(j)) {
      ++*gaps;
      i = j;
      continue;
    }
    break;
  }
  kept.insert(kept.end(), heard.begin() + static_cast<std::ptrdiff_t>(i), heard.end());
  return kept;
}

// Whether the heard samples are the song's start followed by nothing but silence.
bool songStartThenSilence(const std::vector<int32_t>& heard, const std::vector<int32_t>& song, size_t* songSamples) {
  size_t end = heard.size();
  while (end >= 2 && heard[end - 1] == 0 && heard[end - 2] == 0) end -= 2;
  *songSamples = end;
  if (end > song.size()) return false;
  return std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(end), song.begin());
}

alarmui::OvManageAlarmViewController* openManageScreen(MainWindow& window) {
  auto* tabs = windowcheck::visible<shell::TopTabViewController>(window);
  if (!tabs || !tabs->currentStack()) return nullptr;
  // As the general settings' alarm row opens it: a container of its screen type, titled by the row.
  auto* container = new shell::ListContainerViewController(ViewTypeManageAlarm);
  container->setHeaderTitle(ui::Strings::ids("IDS_LBL_SETTING_ROW_ALARM"));
  tabs->currentStack()->push(container, false);
  alarmui::OvManageAlarmViewController* manage = nullptr;
  waitFor([&] {
    manage = windowcheck::visible<alarmui::OvManageAlarmViewController>(window);
    return manage != nullptr;
  });
  return manage;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS")) {
    std::fprintf(stderr, "alarm-window: SKIPPED: needs a private session bus (run under dbus-run-session)\n");
    return kSkip;
  }
  auto desktop = fakes::FakeDesktopBus::start();
  if (!desktop) {
    std::fprintf(stderr, "alarm-window: SKIPPED: the fake notification server could not take its name\n");
    return kSkip;
  }

  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto folder = home.documents() / "Alarm Songs";
  std::filesystem::create_directories(folder);
  const auto nightPath = folder / "night.flac";
  const auto wakePath = folder / "wake.flac";
  if (!windowcheck::writeFlac(nightPath, {{"TITLE", kNightTitle}, {"ALBUM", "Alarm Songs"}, {"TRACKNUMBER", "1"}},
                              kRateHz, 16, kNightSeconds * kRateHz,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(220, kRateHz, frame, channel); }) ||
      !windowcheck::writeFlac(wakePath, {{"TITLE", kWakeTitle}, {"ALBUM", "Alarm Songs"}, {"TRACKNUMBER", "2"}}, kRateHz,
                              16, kWakeFrames,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(880, kRateHz, frame, channel); }))
    return fail("cannot write the songs");
  // Three seconds of a 660 Hz tone as an MP3 in the Music folder.
  std::filesystem::create_directories(home.music());
  const auto bellPath = home.music() / "bell.mp3";
  // ffmpeg writes it; without ffmpeg that last step is left out and said so.
  const bool withBell = windowcheck::onPath("ffmpeg");
  const std::string makeBell = "ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=660:duration=3' -ac 2 -ar 44100 "
                               "-b:a 192k -metadata title='" + std::string(kBellTitle) + "' '" + bellPath.string() + "'";
  if (withBell && std::system(makeBell.c_str()) != 0) return fail("cannot write the Music folder's MP3");
  if (!withBell) std::fprintf(stderr, "alarm-window: no ffmpeg on the search path: the Music folder's MP3 is not tried\n");
  const auto night = windowcheck::decodeFlac(nightPath);
  const auto wake = windowcheck::decodeFlac(wakePath);
  if (!night || !wake) return fail("cannot decode the songs' files");

  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!device.ok()) return fail("cannot open the capture pipe");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  alarmui::registerAlarmScreens();
  platform::IdleTimer::install(std::make_shared<platform::ScreenSaverInhibitor>("Orvalo", "Alarm or off timer running"));
  platform::UserNotificationCenter::install(std::make_shared<platform::FreedesktopNotifications>("Orvalo", "orvalo"));
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();

  // 06:00 in Berlin on the check's own clock; the alarm's own player plays into the capture too.
  ManualAlarmClock clock(sys_days(year(2027) / 1 / 10) + hours(5), "Europe/Berlin");
  AlarmManager::Environment env;
  env.clock = &clock;
  env.makePlayer = [] {
    OvAudioPlayer::DeviceRoute route;
    route.pcmName = kPcmName;
    route.formats = {platform::AudioDevice::SampleFormat::S32LE};
    return AlarmAudioPlayer::wrap(
        std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kRateHz}; }, route));
  };
  env.musicIsPlaying = [&player] { return player.isPlaying(); };
  env.pauseMusic = [&player] { player.pause(); };
  AlarmManager manager(std::move(env));
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, [&manager] {
    return static_cast<shell::ContentScreen*>(new alarmui::OvManageAlarmViewController(&manager));
  });

  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    if (!waitFor([] { return importedSong(kNightTitle) && importedSong(kWakeTitle); }))
      return fail("the songs were never imported");
    const auto nightItem = importedSong(kNightTitle);
    const auto wakeItem = importedSong(kWakeTitle);

    // 1. Music plays; the off timer of five minutes pauses it.
    device.restart();
    std::atomic<int> ticks{0};
    auto tick = platform::NotificationCenter::defaultCenter().addObserver(
        MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr, [&](const platform::Notification&) { ++ticks; });
    if (!player.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {nightItem}, nightItem))
      return fail("the quiet song did not start");
    if (!waitFor([&] { return ticks.load() >= 4; })) return fail("the engine never reported its levels");
    tick.remove();
    device.setOpen(true);
    if (!waitFor([&] { return device.soundFrames() >= kRateHz / 4; }))
      return fail("the quiet song was not heard");

    auto* manage = openManageScreen(*window);
    if (!manage) return fail("the alarm screen's settings did not open");
    if (manage->oTimerTimeLbl()->text() != "00:05" || manage->oAlarmTimeLbl()->text() != "7:00" ||
        manage->oStartBtn()->isEnabled())
      return fail("a first start does not show 7:00 and 00:05, both off, start disabled");
    clickWidget(manage->oTimerSwitch());
    if (!manage->oStartBtn()->isEnabled()) return fail("the off timer's switch did not enable start");
    clickWidget(manage->oStartBtn());
    auto* alarmScreen = windowcheck::visible<alarmui::AlarmViewController>(*window);
    if (!alarmScreen) return fail("start did not show the alarm screen");
    if (!desktop->waitForInhibitions(1)) return fail("the screen saver was not inhibited while the off timer runs");
    capture(out, "1-off-timer");
    clock.advance(minutes(5));
    if (!waitFor([&] { return !player.isPlaying(); })) return fail("the off timer did not pause the music");
    if (!waitFor([&] { return !windowcheck::visible<alarmui::AlarmViewController>(*window); }))
      return fail("the alarm screen did not close when the off timer ended");
    if (!desktop->waitForInhibitions(0)) return fail("the screen saver stayed inhibited after the off timer ended");
    // What the device got: the song's start, then silence only.
    const auto heardBefore = device.samples();
    size_t songSamples = 0, underruns = 0;
    const auto paused = withoutUnderruns(afterLeadingSilence(heardBefore), *night, &underruns);
    if (underruns > 0)
      std::fprintf(stderr, "alarm-window: the decoder fell behind the device %zu times before the pause; the samples heard were the song's\n",
                   underruns);
    if (!songStartThenSilence(paused, *night, &songSamples)) {
      // Where it parts from the song says whether a gap, other sound or too much came.
      const size_t common = std::min(songSamples, night->size());
      const size_t differs = size_t(std::mismatch(paused.begin(), paused.begin() + std::ptrdiff_t(common), night->begin()).first -
                                    paused.begin());
      std::fprintf(stderr, "alarm-window: heard %zu samples (%zu before the trailing silence), the song has %zu; first difference at %zu\n",
                   paused.size(), songSamples, night->size(), differs);
      // Whether the rest is a later or earlier part of the song (a period lost or repeated) or other sound.
      if (differs + 64 <= paused.size()) {
        const auto from = paused.begin() + std::ptrdiff_t(differs);
        const auto at = std::search(night->begin(), night->end(), from, from + 64);
        if (at == night->end())
          std::fprintf(stderr, "alarm-window: what follows is not in the song\n");
        else
          std::fprintf(stderr, "alarm-window: what follows is the song from sample %td\n", at - night->begin());
      }
      return fail("the capture holds more than the song's start and silence");
    }
    if (songSamples / 2 < kRateHz / 4) return fail("the capture lost the song heard before the pause");
    // From here on the device must hear nothing: what it still held is drained, then it listens.
    device.restart();
    device.setOpen(true);

    // 2. Started again and the window minimised: the off timer pauses and the desktop is told.
    clickWidget(manage->oStartBtn());
    if (!windowcheck::visible<alarmui::AlarmViewController>(*window)) return fail("start did not show the alarm screen again");
    window->showMinimized();
    if (!desktop->waitForNotifications(1)) return fail("no notification reached the desktop's server");
    const auto notified = desktop->notifications().front();
    if (QString::fromStdString(notified.body).isEmpty() || notified.appName != "Orvalo")
      return fail("the notification lacks its text or the program's name");
    if (!waitFor([&] { return manager.isPause(); })) return fail("minimising did not pause the off timer");
    window->showNormal();
    if (!waitFor([&] { return !windowcheck::visible<alarmui::AlarmViewController>(*window) && manage->oResumeBtn()->isVisible(); }))
      return fail("the alarm screen did not close, or resume is not offered");
    capture(out, "2-paused");

    // The music stays paused all along: nothing but silence came meanwhile.
    for (int32_t sample : device.samples())
      if (sample != 0) return fail("sound came through while the music was paused");
    player.stop();
    ui::settle();

    // 3. The tone chosen as the alarm's song through the library's alarm-song mode.
    clickWidget(manage->oAlarmSetTimeBtn());
    alarmui::OvEditAlermViewController* edit = nullptr;
    if (!waitFor([&] { return (edit = windowcheck::visible<alarmui::OvEditAlermViewController>(*window)) != nullptr; }))
      return fail("the alarm's edit screen did not open");
    clickWidget(edit->oMusicSelectBtn());
    if (!waitFor([&] { return !host->presented().empty(); })) return fail("the song choice did not open");
    shell::OvTableViewController* chooser = nullptr;
    waitFor([&] {
      for (auto* list : host->presented().back()->findChildren<shell::OvTableViewController*>())
        if (list->vcMode() == VCModeAlarmSong) chooser = list;
      return chooser != nullptr;
    });
    if (!chooser) return fail("the library did not open in its alarm-song mode");
    // A row's tap in that mode hands the song over instead of playing it.
    chooser->playMusicWithMediaItems({wakeItem}, wakeItem, MusicPlayModeNormal);
    if (!waitFor([&] { return host->presented().empty(); })) return fail("the song choice did not close");
    if (edit->oMusicLbl()->text() != QString::fromLatin1(kWakeTitle)) return fail("the edit screen does not show the chosen song");
    // 06:10 in the picker, as a user picks it.
    edit->oPickerView()->column(0)->setCurrentRow(edit->oPickerView()->column(0)->currentRow() - 1);  // 7 → 6
    for (int step = 0; step < 10; ++step)
      edit->oPickerView()->column(2)->setCurrentRow(edit->oPickerView()->column(2)->currentRow() + 1);
    ui::settle();  // the song choice has slid away
    capture(out, "3-edit");
    if (auto* tabs = windowcheck::visible<shell::TopTabViewController>(*window); tabs && tabs->currentStack())
      tabs->currentStack()->pop(false);
    if (!waitFor([&] { return manage->isVisible(); })) return fail("back did not return to the alarm settings");
    if (manage->oAlarmTimeLbl()->text() != "6:10") return fail("the alarm's time was not stored as picked");
    clickWidget(manage->oAlarmSwitch());
    clickWidget(manage->oTimerSwitch());  // the alarm alone
    device.restart();
    device.setOpen(true);
    clickWidget(manage->oStartBtn());
    alarmScreen = windowcheck::visible<alarmui::AlarmViewController>(*window);
    if (!alarmScreen || alarmScreen->oAlarmTimeLbl()->text() != "6:10") return fail("the alarm screen does not show 6:10");
    capture(out, "3-alarm");
    clock.advanceTo(*manager.alarmDate());
    if (!waitFor([&] { return manager.isAlarmPlaying(); })) return fail("the alarm did not sound");
    if (!waitFor([&] { return device.soundFrames() >= kWakeFrames; }))
      return fail("the alarm's song did not come through");
    auto heard = afterLeadingSilence(device.samples());
    heard.resize(wake->size());
    const windowcheck::Heard verdict = windowcheck::hear(heard, {*wake}, "alarm-window");
    if (verdict == windowcheck::Heard::Wrong) return fail("the capture is not the alarm song's file decoded");
    if (verdict == windowcheck::Heard::Underrun)
      std::fprintf(stderr, "alarm-window: the decoder fell behind the device; the samples heard were the song's\n");

    // A slide to the right stops it.
    const QPoint from(20, alarmScreen->height() / 2);
    windowcheck::mouse(alarmScreen, QEvent::MouseButtonPress, from);
    windowcheck::mouse(alarmScreen, QEvent::MouseMove, from + QPoint(alarmScreen->width() / 3, 0));
    windowcheck::mouse(alarmScreen, QEvent::MouseButtonRelease, from + QPoint(alarmScreen->width() * 2 / 3, 0));
    if (!waitFor([&] { return !manager.isAlarmPlaying() && !windowcheck::visible<alarmui::AlarmViewController>(*window); }))
      return fail("the slide did not stop the alarm");
    capture(out, "4-stopped");

    // 5. The Music folder's MP3 as the alarm's song, chosen the same way: it sounds at its time.
    if (withBell) {
      if (!waitFor([] { return musicFolderSong(kBellTitle) != nullptr; })) return fail("the Music folder's MP3 was never listed");
      const auto bellItem = musicFolderSong(kBellTitle);
      clickWidget(manage->oAlarmSetTimeBtn());
      if (!waitFor([&] { return (edit = windowcheck::visible<alarmui::OvEditAlermViewController>(*window)) != nullptr; }))
        return fail("the alarm's edit screen did not open again");
      clickWidget(edit->oMusicSelectBtn());
      if (!waitFor([&] { return !host->presented().empty(); })) return fail("the song choice did not open again");
      chooser = nullptr;
      waitFor([&] {
        for (auto* list : host->presented().back()->findChildren<shell::OvTableViewController*>())
          if (list->vcMode() == VCModeAlarmSong) chooser = list;
        return chooser != nullptr;
      });
      if (!chooser) return fail("the library did not open in its alarm-song mode again");
      chooser->playMusicWithMediaItems({bellItem}, bellItem, MusicPlayModeNormal);
      if (!waitFor([&] { return host->presented().empty(); })) return fail("the song choice did not close again");
      if (edit->oMusicLbl()->text() != QString::fromLatin1(kBellTitle))
        return fail("the edit screen does not show the Music folder's song");
      ui::settle();
      if (auto* tabs = windowcheck::visible<shell::TopTabViewController>(*window); tabs && tabs->currentStack())
        tabs->currentStack()->pop(false);
      if (!waitFor([&] { return manage->isVisible(); })) return fail("back did not return to the alarm settings again");
      device.restart();
      device.setOpen(true);
      clickWidget(manage->oStartBtn());
      alarmScreen = windowcheck::visible<alarmui::AlarmViewController>(*window);
      if (!alarmScreen) return fail("the alarm with the Music folder's song did not start");
      clock.advanceTo(*manager.alarmDate());
      if (!waitFor([&] { return manager.isAlarmPlaying(); })) return fail("the alarm with the Music folder's song did not sound");
      // A second of the tone, loud: the MP3 decoded through the alarm's own output.
      if (!waitFor([&] { return device.soundFrames() >= kRateHz; })) return fail("the Music folder's alarm song did not come through");
      int32_t peak = 0;
      for (int32_t sample : afterLeadingSilence(device.samples())) peak = std::max(peak, sample < 0 ? -sample : sample);
      if (peak < (1 << 25)) return fail("the Music folder's alarm song came through near silent");
      capture(out, "5-music-folder-alarm");
      windowcheck::mouse(alarmScreen, QEvent::MouseButtonPress, from);
      windowcheck::mouse(alarmScreen, QEvent::MouseMove, from + QPoint(alarmScreen->width() / 3, 0));
      windowcheck::mouse(alarmScreen, QEvent::MouseButtonRelease, from + QPoint(alarmScreen->width() * 2 / 3, 0));
      if (!waitFor([&] { return !manager.isAlarmPlaying() && !windowcheck::visible<alarmui::AlarmViewController>(*window); }))
        return fail("the slide did not stop the Music folder's alarm");
    }
    std::fprintf(stderr, "alarm-window: every step held (%zu frames of the quiet song before the pause)\n", songSamples / 2);
    // The window's screens go before the manager they show.
    program.quit();
  }
  shell::overrideContentScreenMaker(ViewTypeManageAlarm, nullptr);
  platform::IdleTimer::install(nullptr);
  platform::UserNotificationCenter::install(nullptr);
  return 0;
}
