// The orvalo program: the Qt application, its window, and the one place where Qt's event loop
// drives the platform main queue.
#include <QApplication>

#include <memory>

#include "app/LiveShellServices.h"
#include "app/MainWindow.h"
#include "app/SignalQuitter.h"
#include "platform/mpris/MprisService.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "shell/library/MediaQuerySource.h"
#include "ui/kit/MainQueuePump.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvalo"));
  QApplication::setOrganizationName(QStringLiteral("Orvalo"));

  // Everything queued on the main queue (timers, completions, notifications) runs inside
  // Qt's loop from here on.
  ui::MainQueuePump pump;
  SignalQuitter quitter;
  QObject::connect(&quitter, &SignalQuitter::quitRequested, &app, [] { QApplication::quit(); });

  LiveShellServices services;
  shell::ShellServices::install(&services);
  screens::registerScreens();
  // The library tab opens on a source with songs.
  shell::resetLibrarySourceAtLaunch();

  // The desktop (media keys, panel applets, playerctl) sees and steers what plays; without a
  // session bus the player runs without it.
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  std::unique_ptr<platform::MprisService> mpris = platform::MprisService::create(&player, {});
  if (mpris) player.setNowPlayingCenter(mpris.get());

  MainWindow window;
  window.show();
  const int status = QApplication::exec();
  window.close();
  player.setNowPlayingCenter(nullptr);
  mpris.reset();
  shell::ShellServices::install(nullptr);
  return status;
}
