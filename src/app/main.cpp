// The orvalo program: the Qt application, its window, and the one place where Qt's event loop
// drives the platform main queue. `orvalo [FILE|FOLDER]...` imports the given audio files into
// the library; while a player runs, a second start hands its files to it and ends.
#include <QApplication>
#include <QByteArrayList>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <memory>

#include "app/BluetoothAccessories.h"
#include "app/LiveShellServices.h"
#include "app/MainWindow.h"
#include "app/OvAppDelegate.h"
#include "app/SignalQuitter.h"
#include "app/SingleInstance.h"
#include "app/startup/InboxMover.h"
#include "earphones/ui/EarphoneScreens.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/quick/QuickScreens.h"
#include "extras/watch/WatchCompanion.h"
#include "shell/quick/StoredQuickFunction.h"
#include "platform/DispatchQueue.h"
#include "platform/IdleTimer.h"
#include "platform/UserNotificationCenter.h"
#include "platform/freedesktop/FreedesktopNotifications.h"
#include "platform/freedesktop/ScreenSaverInhibitor.h"
#include "platform/freedesktop/SleepWatcher.h"
#include "platform/mpris/MprisService.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/ui/PlaybackScreens.h"
#include "screens/ScreenRegistry.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/list/OvTableViewController.h"
#include "storage/manager/LiveStorageManager.h"
#include "storage/ui/StorageScreens.h"
#include "streaming/ui/StreamingScreens.h"
#include "stores/StoreShutdown.h"
#include "stores/ui/StoreScreens.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/MainLoopWatchdog.h"
#include "ui/kit/MainQueuePump.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvalo [FILE|FOLDER]...\n"
    "Plays music; the audio files given (and those in the folders given) are imported into the\n"
    "library. While the player runs, a second start hands its files to it.\n";

// The command line's files as absolute paths (the running player may have another working
// folder), byte for byte: a name need not be valid UTF-8, and QApplication::arguments() would
// replace what is not; false on an option it does not know.
bool filesOfArguments(int argc, char** argv, QByteArrayList* files, bool* help) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      *help = true;
    } else if (options && argument.starts_with('-')) {
      std::fprintf(stderr, "orvalo: unknown option %s\n%s", argv[i], kUsage);
      return false;
    } else if (!argument.empty()) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(argv[i], error);
      *files << QByteArray::fromStdString(error ? std::string(argument) : absolute.string());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvalo"));
  QApplication::setOrganizationName(QStringLiteral("Orvalo"));
  QApplication::setDesktopFileName(QStringLiteral("orvalo"));
  ui::Appearance::apply(app, platform::preferredLanguage());

  // QApplication has taken its own options out of argv.
  QByteArrayList files;
  bool help = false;
  if (!filesOfArguments(argc, argv, &files, &help)) return 2;
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  SingleInstance instance;
  const SingleInstance::Role role = instance.start(files);
  switch (role) {
    case SingleInstance::Role::HandedOver: return 0;
    case SingleInstance::Role::Unanswered:
      std::fprintf(stderr, "orvalo: a player is running but %s; try again once it answers\n",
                   instance.errorString().toLocal8Bit().constData());
      return 1;
    case SingleInstance::Role::Failed:
      std::fprintf(stderr, "orvalo: running without hand-over from later starts: %s\n",
                   instance.errorString().toLocal8Bit().constData());
      break;
    case SingleInstance::Role::AnotherMayRun:
      std::fprintf(stderr, "orvalo: another player may be running on this home: %s\n",
                   instance.errorString().toLocal8Bit().constData());
      break;
    case SingleInstance::Role::Primary: break;
  }

  // Everything queued on the main queue (timers, completions, notifications) runs inside
  // Qt's loop from here on.
  ui::MainQueuePump pump;
  SignalQuitter quitter;
  QObject::connect(&quitter, &SignalQuitter::quitRequested, &app, [] { QApplication::quit(); });

  LiveShellServices services;
  shell::ShellServices::install(&services);
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  playbackui::registerPlaybackScreens();
  // After the playback screens: the external storage tab's own top screen replaces their stand-in.
  storageui::registerStorageScreens();
  alarmui::registerAlarmScreens();
  quickui::registerQuickScreens();
  storesui::registerStoreScreens();
  streamingui::registerStreamingScreens();
  earphonesui::registerEarphoneScreens();
  // The earphone library over this machine's accessories, before the launch asks for an earphone.
  earphonesui::LiveEarphones earphones;
  // The stored quick functions take the in-memory store's place.
  shell::StoredQuickFunctionStore quickFunctions;
  shell::QuickFunctionStore::install(&quickFunctions);

  // The alarm and the demo downloads keep the screen awake, and the alarm tells of a pause,
  // through the desktop's services on the session bus; without them all runs the same.
  platform::IdleTimer::install(std::make_shared<platform::ScreenSaverInhibitor>("Orvalo", "Alarm, off timer or download running"));
  platform::UserNotificationCenter::install(std::make_shared<platform::FreedesktopNotifications>("Orvalo", "orvalo"));
  // The computer going to sleep pauses what plays, and its wake plays it again when Settings ›
  // Playback says so; without a system bus or logind nothing changes.
  auto sleepWatcher = std::make_unique<platform::SleepWatcher>("Orvalo");

  // The desktop (media keys, panel applets, playerctl) sees and steers what plays; without a
  // session bus the player runs without it.
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  std::unique_ptr<platform::MprisService> mpris = platform::MprisService::create(&player, {});
  if (mpris) player.setNowPlayingCenter(mpris.get());

  // The storages every screen and edit action works on, from here to the end.
  // A song of a storage that goes away stops in the controller the lists play through.
  std::shared_ptr<AppStorageFileManager> storage =
      storagemanager::installLiveStorageManager([]() -> MusicPlayManager& { return shell::listPlayManager(); });

  int status = 0;
  bool storeWorkEnded = true;
  {
    OvAppDelegate delegate({.withSplash = true, .trace = !qEnvironmentVariableIsEmpty("ORVALO_STARTUP_TRACE")});
    QObject::connect(&instance, &SingleInstance::filesReceived, &delegate,
                     [&delegate](const QByteArrayList& received) { delegate.handOverFiles(received); });
    // Asked for by tools that drive the window: a main loop that stands still is told, from the
    // first paint (the start has its own measure) to the end of the loop.
    std::unique_ptr<ui::MainLoopWatchdog> watchdog = ui::MainLoopWatchdog::fromEnvironment();
    if (watchdog) QObject::connect(&delegate, &OvAppDelegate::windowPainted, watchdog.get(), &ui::MainLoopWatchdog::start);
    delegate.didFinishLaunching(files);
    if (role == SingleInstance::Role::AnotherMayRun) delegate.tellAnotherPlayerMayRun(instance.errorString());
    status = QApplication::exec();
    watchdog.reset();
    // A Wi-Fi storage device that stopped answering holds neither the storage's close nor the
    // workers waiting on it (a copy, a listing): their calls end now.
    storagemanager::endStorageCallsForQuit();
    // Store work ends before the screens and the services it reports to go.
    storeWorkEnded = stores::stopStoreWork();
    if (delegate.window()) delegate.window()->close();
  }
  // Settings are saved on their own thread as they change; the last ones are written here, as
  // the end may come without the statics' destructors.
  platform::UserDefaults::standard().synchronize();
  stopWatchCompanion();
  storagemanager::uninstallLiveStorageManager(storage);
  player.setNowPlayingCenter(nullptr);
  mpris.reset();
  shell::ShellServices::install(nullptr);
  shell::QuickFunctionStore::install(nullptr);
  sleepWatcher.reset();
  platform::IdleTimer::install(nullptr);
  platform::UserNotificationCenter::install(nullptr);
  // Last, the shared worker threads end, so none runs while statics are destroyed. Should one
  // not end, the statics are not destroyed at all: it may still be using them. A read of a
  // handed-over file on a share that stopped answering was left behind by the import: the exit
  // handlers are not run either (one stops every thread, and that one cannot stop), and the
  // thread ends with the process. So does a connection to a system bus that took it and never
  // answered, which the sleep watcher's stop and the Bluetooth accessories' end did not wait for.
  if (!platform::shutdownWorkers(stores::kQuitWait) || !storeWorkEnded || InboxMover::callsLeftBehind() > 0 ||
      platform::SleepWatcher::connectionsUnderway() > 0 || BluetoothAccessories::startsUnderway() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
