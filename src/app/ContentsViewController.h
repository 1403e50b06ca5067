// The window's root screen for the whole run: the presentation host that holds the frame of
// tabs and navigation stacks (and the modal presentations over it), the wide layout's player
// panel docked beside it and, at launch, the splash over it. After the splash's wait it shows
// the first-start dialog unless the user turned it off, and the splash stays until that dialog
// is answered. It forwards the keyboard's media keys to the play controller as remote-control
// events, and follows the window's shape as the orientation: portrait while the window is not
// wider than it is tall.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "screens/home/StartupDialogs.h"
#include "streaming/services/OvSpotifyRemoteManager.h"

namespace ui {
class PresentationHost;
class Scheduler;
}  // namespace ui
namespace shell {
class PlayerPanelDock;
class TopTabViewController;
}
class DialogBaseView;

class ContentsViewController : public QWidget,
                               public OvSpotifyAppEventDelegate,
                               private screens::SplashViewControllerDelegate {
  Q_OBJECT
 public:
  // The remote-control event of a key (platform::RemoteCommand's value); none for other keys.
  static std::optional<int64_t> remoteControlEventOfKey(int key);

  // `withSplash`: the launch's splash covers the frame until the after-splash dialogs end it.
  // The splash waits on `scheduler` (the kit's main scheduler when none).
  explicit ContentsViewController(QWidget* parent = nullptr, bool withSplash = true,
                                  ui::Scheduler* scheduler = nullptr);
  ~ContentsViewController() override;

  ui::PresentationHost* host() const { return host_; }
  shell::TopTabViewController* tabs() const { return tabs_; }
  screens::SplashViewController* splashVC() const { return splashVC_; }
  screens::StartUpDialogView* startUpDlg() const { return startUpDlg_; }

  bool appStartupLandscape() const { return appStartupLandscape_; }
  bool isPortrait() const;
  // Media keys are handled here, so they work whichever child has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Hands `subtype` to the play controller (remoteControlReceivedWithEvent:); tests replace
  // where it goes.
  using RemoteControlSink = std::function<void(int64_t subtype)>;
  void setRemoteControlSink(RemoteControlSink sink) { remoteSink_ = std::move(sink); }
  void remoteControlReceivedWithEvent(int64_t subtype);

  // The streaming service's account events: each shows a notice with one OK button. The first
  // two may come on any thread and are shown from the main queue.
  void detectedLoginFailedWithUnexpectedError() override;
  void detectedNonPremiumAccount() override;
  void detectedSpotifyAppNotInstalled() override;

 signals:
  // The window changed between portrait and landscape.
  void orientationChanged(bool portrait);
  // The splash is gone.
  void splashFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void splashViewControllerDidFinishWait(screens::SplashViewController& splash) override;
  void splashViewControllerWillFinish(screens::SplashViewController& splash, bool animated) override;
  void splashViewControllerDidFinish(screens::SplashViewController& splash) override;
  void endSplash();
  void installDialogHooks();
  void showAccountNotice(const char* titleKey);

  shell::PlayerPanelDock* dock_;
  ui::PresentationHost* host_;
  shell::TopTabViewController* tabs_;
  QPointer<screens::SplashViewController> splashVC_;
  QPointer<screens::StartUpDialogView> startUpDlg_;
  bool isFirstShowFirmDialog_ = false;
  bool appStartupLandscape_ = false;
  std::optional<bool> lastPortrait_;
  RemoteControlSink remoteSink_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
