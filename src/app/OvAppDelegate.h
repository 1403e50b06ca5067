// The application's delegate: runs the launch (OvAppLaunch) against the live subsystems, owns
// the window with its root screen, reacts to the application's lifecycle (becoming active or
// inactive, going to and coming back from the background), imports handed-over files through
// the Inbox (and tells which were not added, and why), shows playback errors as alerts, relays
// the Music folder's changes to the screens, and reports track and output changes to analytics.
//
// Desktop lifecycle: the application becoming active or inactive is the window gaining or losing
// the focus; minimising the window is entering the background, restoring it is returning to the
// foreground.
#pragma once

#include <QObject>
#include <QPointer>
#include <QByteArrayList>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "app/startup/InboxImport.h"
#include "app/startup/LaunchPorts.h"
#include "app/startup/OvAppLifecycle.h"
#include "app/startup/RendererChooser.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/AlertView.h"  // after DialogBaseView.h, which it needs whole


class BluetoothAccessories;
class ContentsViewController;
class DialogBaseView;
class MainWindow;
class OKCancelDialogView;
class ProgressDialogView;
namespace screens {
class AppEvaluateDialogView;
}

class OvAppDelegate : public QObject,
                      public shell::ApplicationHooks,
                      private LaunchPorts,
                      private LifecyclePorts,
                      private InboxImportView,
                      private InboxLibrary,
                      public AlertViewDelegate {
  Q_OBJECT
 public:
  struct Options {
    bool withSplash = true;
    // Prints a line on standard output at the window's first paint, at the end of each import
    // and of the library check after the paint, and for each damaged-file notice shown (its
    // message key and arguments) ($ORVALO_STARTUP_TRACE): what scripts and the start-up
    // benchmark wait for.
    bool trace = false;
  };

  explicit OvAppDelegate(Options options);
  ~OvAppDelegate() override;

  // application:didFinishLaunchingWithOptions:; `files` are the command line's.
  void didFinishLaunching(const QByteArrayList& files);

  MainWindow* window() const { return window_.get(); }
  ContentsViewController* rootViewController() const;
  InboxImport& inboxImport() { return *inbox_; }

  // Files from the command line, another start or a drop (paths as the file system spells
  // them); the window is brought forward.
  void handOverFiles(const QByteArrayList& files);
  // Nothing could tell whether another player runs on this home (`why`): two would save over
  // each other's changes, so the user is told.
  void tellAnotherPlayerMayRun(const QString& why);

  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationDidBecomeActive();

  // shell::ApplicationHooks.
  void showAlert(const std::string& message) override;
  void showSelectDLNADevice(QWidget* anchor) override;
  void showSelectOutputRoute(QWidget* anchor) override;
  // The renderer chooser's answer (0 cancel, 1 this computer, 2 onwards the renderers).
  void actionSheeDidClickedButtonAtIndex(int index);

  // The playback-error alert on screen, if any.
  std::shared_ptr<AlertView> errorAlert() const { return errorAlert_.lock(); }

 signals:
  // Each import's move has ended (files handed over, moved and refused).
  void importMoved(const InboxImportReport& report);
  // The library has read what an import moved in.
  void importFinished();
  // The window has been painted for the first time, `ms` after this delegate was made.
  void windowPainted(qint64 ms);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A user's accessory table that could not be read, told over the window (standard error has it).
  void tellRefusedAccessoryTable();
  // LaunchPorts.
  void configureAppearance() override;
  void configureAnalytics() override;
  void resetLibrarySelectedDeviceType() override;
  void setUPnPDiscoveryEnabled(bool enabled) override;
  void createLibraryDatabase() override;
  void createQuickFunctionDatabase() override;
  void createDocumentLibrary() override;
  void signOutStreamingRemote() override;
  bool migrateSongTable() override;
  bool songFileExists() override;
  void reloadDocumentLibraryInBackground() override;
  void setStorageAccessoryProtocols(const std::vector<std::string>& protocols) override;
  void setTransmitterAutoConnect(const std::string& accessoryProtocol) override;
  std::optional<std::string> outputDeviceModelName() override;
  void startEarphoneEventManager() override;
  void registerObservers() override;
  void beginMusicLibraryChangeNotifications() override;
  void showWindow() override;
  void showLaunchProgressDialog() override;
  int64_t appleMusicAuthorizationStatus() override;

  // LifecyclePorts.
  bool isPlaying() override;
  size_t mediaServerCount() override;
  int64_t playOutputMode() override;
  void clearRendererSelection() override;
  bool isUPnPDiscoveryEnabled() override;
  void setNeedUPnPMgrInit(bool need) override;
  void searchUPnPDevices() override;
  void startWirelessStorageDiscovery() override;
  void stopWirelessStorageDiscovery() override;
  void dismissRatingRequest() override;
  void showRatingRequest() override;
  void attemptInboxImport() override;
  bool isProgressDialogShown() override;
  void notifyStreamingRemote(bool active) override;

  // InboxImportView.
  void showProgressDialog() override;
  void dismissProgressDialog(bool animated) override;
  void showUpdatedDialog() override;
  void dismissUpdatedDialog() override;
  void showRefused(const std::vector<InboxRefusal>& refused) override;

  // InboxLibrary.
  std::filesystem::path documents() override;
  bool isLoading() override;
  void reloadWithPaths(const std::vector<std::string>& paths) override;
  bool readsAsSong(const std::filesystem::path& file) override;
  bool startMayBeSong(const std::filesystem::path& name, std::string_view start) override;

  // AlertViewDelegate: the playback-error alert was closed.
  void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) override;

  void musicPlayManagerDidOccurError(const platform::Notification& notification);
  // Tells the files set aside as damaged since the last time, in one alert.
  void showDamagedFiles();
  // Tells that the preferences could not be read and are not saved this session.
  void showUnreadablePreferences(const platform::Notification& notification);
  void showUnsavedPreferences(const platform::Notification& notification);
  void musicPlayManagerDidChangeMusic();
  void sendDACNameEvent();
  void documentDataDidUpdate();
  // The library check the launch left for after the first paint, on a worker; a damaged
  // library found then is replaced and built again, as one found at launch.
  void checkLibraryAfterPaint();
  // What killed runs left behind, removed on a worker after the first paint.
  void removeLeftoversAfterPaint();
  void trace(const QString& line);

  Options options_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<InboxImport> inbox_;
  // From the start to the quit: the Bluetooth stack's accessories.
  std::unique_ptr<BluetoothAccessories> bluetooth_;
  QPointer<ProgressDialogView> airdropUpdateDialog_;
  QPointer<OKCancelDialogView> airdropFinishDialog_;
  QPointer<screens::AppEvaluateDialogView> appEvaluateDialog_;
  // The "not added" dialog while it stands unanswered, and what it tells: later refusals join it.
  QPointer<OKCancelDialogView> refusedDialog_;
  std::vector<InboxRefusal> refusedTold_;
  std::weak_ptr<AlertView> errorAlert_;
  std::vector<RendererEntry> avTransportDevices_;
  std::vector<platform::ObserverToken> observers_;
  bool minimised_ = false;
  bool painted_ = false;
  bool importRunning_ = false;
  bool libraryRebuilding_ = false;  // after the check that followed the first paint replaced it
  std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
  // The library check after the first paint; the delegate ends only after it.
  std::shared_future<void> libraryCheck_;
};
