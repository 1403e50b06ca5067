#include "app/ContentsViewController.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include "library/prefs/PreferenceManager.h"
#include "platform/MainQueue.h"
#include "platform/mpris/RemoteCommand.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/ui/AboutNetworkPlayDialogView.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "settings/ui/external/FirmwareStartUpAlert.h"
#include "shell/FormFactor.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

std::optional<int64_t> ContentsViewController::remoteControlEventOfKey(int key) {
  using platform::RemoteCommand;
  switch (key) {
    case Qt::Key_MediaPlay: return int64_t(RemoteCommand::Play);
    case Qt::Key_MediaPause: return int64_t(RemoteCommand::Pause);
    case Qt::Key_MediaTogglePlayPause: return int64_t(RemoteCommand::TogglePlayPause);
    case Qt::Key_MediaStop: return int64_t(RemoteCommand::Stop);
    case Qt::Key_MediaNext: return int64_t(RemoteCommand::NextTrack);
    case Qt::Key_MediaPrevious: return int64_t(RemoteCommand::PreviousTrack);
    default: return std::nullopt;
  }
}

ContentsViewController::ContentsViewController(QWidget* parent, bool withSplash, ui::Scheduler* scheduler)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ContentsViewController"));
  appStartupLandscape_ = parent && parent->window()->width() > parent->window()->height();
  // Every screen and presentation of the wide layout has the one player panel beside it.
  dock_ = new shell::PlayerPanelDock(this);
  host_ = new ui::PresentationHost(dock_);
  dock_->setHost(host_);
  tabs_ = shell::ShellFrame::install(host_);
  remoteSink_ = [](int64_t subtype) { MusicPlayManager::sharedManager().remoteControlReceivedWithEvent(subtype); };
  if (withSplash) {
    splashVC_ = new screens::SplashViewController(this, scheduler);
    splashVC_->setObjectName(QStringLiteral("splashVC"));
    splashVC_->setDelegate(this);
    splashVC_->raise();
  }
  installDialogHooks();
  setFocusPolicy(Qt::StrongFocus);
}

ContentsViewController::~ContentsViewController() {
  *alive_ = false;
  if (splashVC_) splashVC_->setDelegate(nullptr);
  // The layout belongs to this window; a later one starts from the phone's. The frame goes
  // first: its screens would lay themselves out again inside a window being torn down.
  delete dock_;
  shell::setPad(false);
}

bool ContentsViewController::isPortrait() const { return width() <= height(); }

void ContentsViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dock_->setGeometry(rect());
  if (splashVC_) splashVC_->setGeometry(rect());
  // Before the orientation: screens that follow it read the layout too.
  shell::setPad(shell::padLayoutFits(width(), height()));
  const bool portrait = isPortrait();
  if (lastPortrait_ && *lastPortrait_ != portrait) emit orientationChanged(portrait);
  lastPortrait_ = portrait;
}

void ContentsViewController::remoteControlReceivedWithEvent(int64_t subtype) {
  if (remoteSink_) remoteSink_(subtype);
}

void ContentsViewController::keyPressEvent(QKeyEvent* event) {
  if (auto subtype = remoteControlEventOfKey(event->key())) {
    remoteControlReceivedWithEvent(*subtype);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ContentsViewController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (auto subtype = remoteControlEventOfKey(key->key())) {
      remoteControlReceivedWithEvent(*subtype);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ContentsViewController::splashViewControllerDidFinishWait(screens::SplashViewController&) {
  if (isFirstShowFirmDialog_) return;
  isFirstShowFirmDialog_ = true;
  // The output device decides: a maker's DAC its sheet, a network output the network-playback
  // notice, anything else the first-start dialog (unless the user asked not to see it again).
  settingsui::DACConnectDialogs::shared().showStartUpDialog();
}

// From the start: a device change while the splash waits runs the firmware check too.
void ContentsViewController::installDialogHooks() {
  const auto ifAlive = [alive = alive_](std::function<void()> run) {
    return [alive, run = std::move(run)] {
      if (*alive) run();
    };
  };
  settingsui::DACConnectDialogs& dialogs = settingsui::DACConnectDialogs::shared();
  dialogs.setHooks({
      // The check ends the splash once it is over: the notice of new firmware shows over it.
      .runFirmwareAlert = ifAlive([this] {
        // Of the device the dialogs' decision read.
        OvAudioDeviceManager* devices = settingsui::DACConnectDialogs::shared().deviceManager();
        settingsui::runFirmwareStartUpAlert(devices, [this, alive = alive_] {
          if (*alive) endSplash();
        });
      }),
      .endSplash = ifAlive([this] { endSplash(); }),
      .showStartUpGeneral = ifAlive([this] {
        // Every start greets until the user ticks its do-not-show box (the start-up preference
        // the rule above reads, also a switch of the general settings).
        startUpDlg_ = screens::StartUpDialogView::showWithHandler([this](DialogBaseView&, int64_t) {
          endSplash();
          startUpDlg_ = nullptr;
        });
      }),
      .showNetworkDevice = ifAlive([this] {
        using Notice = playbackui::AboutNetworkPlayDialogView;
        Notice::showWithAnimated(true, [this, alive = alive_](DialogBaseView&, int64_t result) {
          if (!*alive) return;
          // Any answer but the settings goes on: the splash never waits on a stray one.
          if (result != Notice::kSettingsButtonTag || !tabs_) {
            endSplash();
            return;
          }
          tabs_->showSettingViewCompletion([this, alive] {
            if (*alive && splashVC_) splashVC_->finishSplash(false);
          });
        });
      }),
  });
}

void ContentsViewController::splashViewControllerWillFinish(screens::SplashViewController&, bool) {
  if (splashVC_) dock_->stackUnder(splashVC_);
}

void ContentsViewController::splashViewControllerDidFinish(screens::SplashViewController& splash) {
  splash.hide();
  splash.deleteLater();
  splashVC_ = nullptr;
  emit splashFinished();
}

void ContentsViewController::endSplash() {
  if (splashVC_) splashVC_->finishSplash(true);
}

void ContentsViewController::showAccountNotice(const char* titleKey) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    [](DialogBaseView&, int64_t) {});
}

void ContentsViewController::detectedLoginFailedWithUnexpectedError() {
  platform::MainQueue::async([this, alive = alive_] {
    if (*alive) showAccountNotice("IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR");
  });
}

void ContentsViewController::detectedNonPremiumAccount() {
  platform::MainQueue::async([this, alive = alive_] {
    if (*alive) showAccountNotice("IDS_LBL_DIALOG_NON_PREMIUM");
  });
}

void ContentsViewController::detectedSpotifyAppNotInstalled() { showAccountNotice("IDS_LBL_SPOTIFY_WELCOM_MESSAGE"); }
