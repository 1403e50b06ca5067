/*
 * Joins the launch, lifecycle and inbox logic to the shared managers and dialogs that carry it
 * out: OvAppLaunch, OvAppLifecycle and InboxImport are handed this object and call back through
 * its port methods, many of them one-line forwards. didFinishLaunching runs the launch; from then
 * on the window's events reach eventFilter, which turns them into lifecycle calls and starts the
 * postponed disk work at the first paint. Notifications registered in registerObservers bring in
 * track, output, library and damaged-file changes. Dialogs are held by QPointer, so one that has
 * closed itself reads as null. Work done on other threads comes back through the main queue before
 * it touches a member.
 */
#include "app/OvAppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>

#include "app/BluetoothAccessories.h"
#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "app/OutputRouteSheet.h"
#include "app/PassingNotice.h"
#include "platform/AudioSession.h"
#include "app/startup/LaterSubsystems.h"
#include "app/startup/DamagedFileMessages.h"
#include "app/startup/InboxRefusalMessages.h"
#include "app/startup/OvAppLaunch.h"
#include "app/startup/PlaybackErrorMessages.h"
#include "app/startup/TrackAnalyticsLabels.h"
#include "earphones/events/EarphoneEventManager.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "extras/alarm/AlarmManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/watch/WatchCompanion.h"
#include "earphones/lhdc/LHDCLib.h"
#include "engine/output/OvLHDC.h"
#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/playlist/M3UPlaylist.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/DamagedFiles.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/mpris/MprisService.h"
#include "platform/UserDefaults.h"
#include "platform/accessory/AccessoryManager.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/renderer/DLNAAudioPlayer.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/OVUtilityDevice.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "screens/home/StartupDialogs.h"
#include "settings/dac/DACInfo.h"
#include "shell/library/MediaQuerySource.h"
#include "storage/facade/OvFileManager.h"
#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/remote/OvSpotifyAudioPlayer.h"
#include "ui/analytics/FirebaseAnalyticsManager.h"
#include "ui/analytics/OVUtilityAnalytics.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

namespace {
constexpr const char* iTunesMediaDidChangeNotification = "iTunesMediaDidChangeNotification";
// Compared with the output device's type in sendDACNameEvent; other types are reported there
// without a device name.
constexpr int kOutputDeviceTypeUSB = 4;
}  // namespace

// The inbox exists from construction on, so files can be handed over before there is a window. The
// casts are needed because the two interfaces are private bases: the conversion is allowed here,
// but not inside make_unique.
OvAppDelegate::OvAppDelegate(Options options) : options_(options) {
  inbox_ = std::make_unique<InboxImport>(static_cast<InboxLibrary&>(*this), static_cast<InboxImportView&>(*this));
  // A missing key reads as -1, which falls outside the range and leaves the import's own limit in
  // force. Accepted values run from one second to one hour: 30000 sets thirty seconds, while 500
  // is ignored.
  if (const int64_t stallMs = platform::UserDefaults::standard().integerForKey(InboxImport::kStallLimitKey, -1);
      stallMs >= 1000 && stallMs <= 3600000)
    inbox_->setStallLimit(std::chrono::milliseconds(stallMs));
  // importRunning_ is set when the move brought in at least one path, and showUpdatedDialog uses
  // it up. A hand-over whose files were all refused therefore still emits importMoved, but leads
  // to no importFinished of its own.
  inbox_->setReportHandler([this](const InboxImportReport& report) {
    if (!report.move.paths.empty()) importRunning_ = true;
    trace(QStringLiteral("import-moved %1 %2").arg(report.move.moved).arg(report.handOver.refused.size()));
    emit importMoved(report);
  });
  shell::ApplicationHooks::install(this);
}

// The order matters. The wait cannot block for good, because the worker fulfils its promise before
// it queues anything for the main thread. The hooks and observers go next, so that no call from
// outside arrives while the dialogs, the inbox and the window are taken down.
OvAppDelegate::~OvAppDelegate() {
  bluetooth_.reset();
  // The check reads the library file: it ends before the program does.
  if (libraryCheck_.valid()) libraryCheck_.wait();
  shell::ApplicationHooks::install(nullptr);
  observers_.clear();
  dismissRatingRequest();
  if (airdropUpdateDialog_) airdropUpdateDialog_->dismissWithAnimated(false);
  if (airdropFinishDialog_) airdropFinishDialog_->dismissWithAnimated(false);
  inbox_.reset();
  // The delegate set in showWindow is the root screen, which goes away with the window, so the
  // remote has to let go of it first.
  if (auto remote = OvSpotifyRemoteManager::sharedManager(); remote && window_) remote->setEventDelegate(nullptr);
  // Taking the window down can send it further events, such as Hide, which would otherwise run
  // lifecycle code on a half-ended delegate.
  if (window_) window_->removeEventFilter(this);
  window_.reset();
}

// Null until showWindow has run. Several notices below use that as their test for whether there is
// a window to show them over.
ContentsViewController* OvAppDelegate::rootViewController() const {
  return window_ ? window_->rootViewController() : nullptr;
}

void OvAppDelegate::didFinishLaunching(const QByteArrayList& files) {
  // Before the launch asks for an earphone or the transmitter: a paired one already connected
  // attaches as soon as BlueZ hands its channel over.
  bluetooth_ = std::make_unique<BluetoothAccessories>(platform::AccessoryManager::sharedAccessoryManager());
  // The launch calls back into this object through LaunchPorts. The two steps that use the window,
  // the table's refusal and the handing over of files, come after it so that they find the window
  // it has made.
  OvAppLaunch::didFinishLaunching(*this);
  tellRefusedAccessoryTable();
  startWatchCompanionIfEnabled();
  if (!files.isEmpty()) handOverFiles(files);
}

// An empty list still brings the window forward, which is what a second start without files
// amounts to; the inbox is then left alone.
void OvAppDelegate::handOverFiles(const QByteArrayList& files) {
  std::vector<std::filesystem::path> paths;
  // The bytes go into the path unchanged, with no detour through QString, so a name that is not
  // valid UTF-8 still finds its file.
  for (const QByteArray& file : files) paths.emplace_back(file.toStdString());
  if (window_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
  }
  trace(QStringLiteral("handed-over %1").arg(files.size()));
  if (!paths.empty()) inbox_->handOver(std::move(paths));
}

void OvAppDelegate::tellRefusedAccessoryTable() {
  const std::string refusal = platform::AccessoryManager::userTableRefusal();
  // An empty refusal means there is nothing to tell. The notice is laid over the window, so
  // without one it is left out.
  if (refusal.empty() || !window_) return;
  PassingNotice::show(window_.get(), ui::Strings::formatIds("IDS_MSG_ACCESSORY_TABLE_REFUSED", {QString::fromStdString(refusal)}));
}

void OvAppDelegate::tellAnotherPlayerMayRun(const QString& why) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_TTL_ANOTHER_PLAYER_MAY_RUN"),
                                    ui::Strings::formatIds("IDS_MSG_ANOTHER_PLAYER_MAY_RUN", {why}),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
  trace(QStringLiteral("another-player-may-run"));
}

// ---------------------------------------------------------------------------------------------
// Launch steps

void OvAppDelegate::configureAppearance() {
  // Qt's busy indicators and table headers follow the window's palette and style: nothing to set.
}

void OvAppDelegate::configureAnalytics() { FirebaseAnalyticsManager::sharedManager(); }

void OvAppDelegate::resetLibrarySelectedDeviceType() { shell::resetLibrarySourceAtLaunch(); }

void OvAppDelegate::setUPnPDiscoveryEnabled(bool enabled) { UPnPAVTransportManager::sharedManager().setEnabled(enabled); }

void OvAppDelegate::createLibraryDatabase() {
  // SQLite's quick check reads the whole library file (a tenth of a second for a large one):
  // it runs once the window is painted (checkLibraryAfterPaint).
  DatabaseManager::deferQuickCheckOfSharedManager();
  // Has to follow the deferral above, which is a request about how this shared manager is opened.
  // The check put off here is run by runDeferredCheck in checkLibraryAfterPaint.
  DatabaseManager::sharedManager();
  // The other kept files are checked before any screen reads them, and what a kill during a
  // save left beside them is removed (this is the only instance running).
  MusicPlayManager::checkLastPlayedRecord();
  M3UPlaylist::removeInterruptedWrites(platform::Paths::documents());
}

void OvAppDelegate::createQuickFunctionDatabase() {
  // Made now, so the file exists before any screen reads it.
  QFDatabaseManager::sharedManager();
  LaterSubsystems::current().createQuickFunctionDatabase();
}

void OvAppDelegate::createDocumentLibrary() { DocumentDataManager::sharedManager(); }

void OvAppDelegate::signOutStreamingRemote() {
  // There may be no remote at all. The empty completion means that the launch goes on without
  // waiting for the outcome.
  if (auto remote = OvSpotifyRemoteManager::sharedManager()) remote->logout([] {});
}

// The column is looked for before it is added, and that earlier state is what is returned. Asked
// afterwards, the question could no longer tell an old song table from a current one.
bool OvAppDelegate::migrateSongTable() {
  SongItemDataManager& songs = SongItemDataManager::sharedManager();
  const bool lyricsColumnExisted = songs.existLyricsColumn();
  songs.addLyricsColumnIfNeeds();
  songs.addFavoriteColumnIfNeeds();
  return lyricsColumnExisted;
}

// Whether any song is there, not how many: a count reads the whole song table.
bool OvAppDelegate::songFileExists() { return SongItemDataManager::sharedManager().songExists(); }

void OvAppDelegate::reloadDocumentLibraryInBackground() { DocumentDataManager::sharedManager().reloadInBackground(); }

void OvAppDelegate::setStorageAccessoryProtocols(const std::vector<std::string>& protocols) {
  OvFileManager::defaultManager().setSupportedProtocols(protocols);
}

void OvAppDelegate::setTransmitterAutoConnect(const std::string& accessoryProtocol) {
  // The transmitter's link lives above the engine; the adaptor gets it here, before it may connect.
  OvLHDC::sharedManager().setLink(&LHDCLib::sharedInstance());
  OvLHDC::sharedManager().setAutoConnect(accessoryProtocol);
}

// Empty in two cases: no DACInfo matches the current device's name, or the matching one carries no
// model name.
std::optional<std::string> OvAppDelegate::outputDeviceModelName() {
  const std::unique_ptr<DACInfo> info = DACInfo::DACInfoWithModelName(OvAudioDeviceManager::sharedManager().deviceName());
  return info ? info->modelName() : std::nullopt;
}

void OvAppDelegate::startEarphoneEventManager() { EarphoneEventManager::sharedManager(); }

// The callbacks hold a bare this, so their tokens are kept in observers_ and dropped by the
// destructor before the members they use. sendDACNameEvent is tied to three notifications, the
// coming track change, the play state and the output device, and decides for itself whether there
// is anything to send.
void OvAppDelegate::registerObservers() {
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(MusicPlayManagerWillChangeMusicNotification, nullptr,
                                          [this](const platform::Notification&) { sendDACNameEvent(); }));
  observers_.push_back(center.addObserver(MusicPlayManagerDidChangeMusicNotification, nullptr,
                                          [this](const platform::Notification&) { musicPlayManagerDidChangeMusic(); }));
  observers_.push_back(center.addObserver(MusicPlayManagerDidChangePlayingNotification, nullptr,
                                          [this](const platform::Notification&) { sendDACNameEvent(); }));
  observers_.push_back(center.addObserver(
      MusicPlayManagerDidOccurErrorNotification, nullptr,
      [this](const platform::Notification& notification) { musicPlayManagerDidOccurError(notification); }));
  observers_.push_back(center.addObserver(OvAudioDeviceManagerDeviceChangeNotification, nullptr,
                                          [this](const platform::Notification&) { sendDACNameEvent(); }));
  observers_.push_back(center.addObserver(DocumentDataDidUpdateNotification, nullptr,
                                          [this](const platform::Notification&) { documentDataDidUpdate(); }));
  // Files set aside before the window was there are told as soon as the main queue runs.
  observers_.push_back(center.addObserver(platform::DamagedFileSetAsideNotification, nullptr,
                                          [this](const platform::Notification&) { showDamagedFiles(); }));
  observers_.push_back(center.addObserver(
      platform::UserDefaultsUnreadableNotification, nullptr,
      [this](const platform::Notification& notification) { showUnreadablePreferences(notification); }));
  observers_.push_back(center.addObserver(
      platform::UserDefaultsSaveFailedNotification, nullptr,
      [this](const platform::Notification& notification) { showUnsavedPreferences(notification); }));
  // Passes the Music folder's change on under the application's own notification name. It needs
  // nothing from the delegate, hence the empty capture.
  observers_.push_back(center.addObserver(MPMediaLibraryDidChangeNotification, nullptr, [](const platform::Notification&) {
    platform::NotificationCenter::defaultCenter().post(iTunesMediaDidChangeNotification);
  }));
}

void OvAppDelegate::beginMusicLibraryChangeNotifications() {
  MusicFolderLibrary& music = MusicFolderLibrary::sharedManager();
  music.beginGeneratingLibraryChangeNotifications();
  // The index catches up with what changed in the folder while the player was not running.
  music.reloadInBackground();
}

void OvAppDelegate::showWindow() {
  window_ = std::make_unique<MainWindow>(options_.withSplash);
  // Installed before show(), so that the first activation and the first UpdateRequest are seen.
  // The latter starts the library check and the removal of leftovers.
  window_->installEventFilter(this);
  connect(window_.get(), &MainWindow::filesDropped, this, [this](const QByteArrayList& files) { handOverFiles(files); });
  if (auto remote = OvSpotifyRemoteManager::sharedManager()) {
    // Set again to null in the destructor, before the window and this screen go.
    remote->setEventDelegate(window_->rootViewController());
    // Spotify items play in the service's desktop app, reached over MPRIS when first played.
    if (!remote->appRemote()) remote->setAppRemote(std::make_shared<SpotifyDesktopAppRemote>());
  }
  MusicPlayManager::setDefaultStreamingPlayerFactory([] { return std::make_unique<OvSpotifyAudioPlayer>(); });
  window_->show();
}

void OvAppDelegate::showLaunchProgressDialog() {
  // Has no cancel button, unlike the dialog of showProgressDialog. It is kept in the same pointer,
  // so dismissProgressDialog closes either one, and the inbox is told because it did not ask for
  // this dialog itself.
  airdropUpdateDialog_ = ProgressDialogView::showWithAnimated(false);
  inbox_->launchProgressDialogShown();
}

int64_t OvAppDelegate::appleMusicAuthorizationStatus() { return LaterSubsystems::current().appleMusicAuthorizationStatus(); }

// ---------------------------------------------------------------------------------------------
// Lifecycle

void OvAppDelegate::applicationWillResignActive() { OvAppLifecycle::applicationWillResignActive(*this); }

void OvAppDelegate::applicationDidEnterBackground() {
  OvAppLifecycle::applicationDidEnterBackground(*this);
  // The same notification goes out from eventFilter when the window is hidden without being
  // minimised, but there the lifecycle steps above are not run.
  platform::NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
}

void OvAppDelegate::applicationWillEnterForeground() {
  OvAppLifecycle::applicationWillEnterForeground(*this);
  // Announced after the steps above: discovery is switched back on by then, so the searches its
  // observers start go out.
  platform::NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification);
}

void OvAppDelegate::applicationDidBecomeActive() { OvAppLifecycle::applicationDidBecomeActive(*this); }

bool OvAppDelegate::isPlaying() { return MusicPlayManager::sharedManager().isPlaying(); }

size_t OvAppDelegate::mediaServerCount() { return UPnPContentDirectoryManager::sharedManager().numberOfDevices(); }

int64_t OvAppDelegate::playOutputMode() { return MusicPlayManager::sharedManager().playOutputMode(); }

// No udn means that this computer plays, the same state as choosing it in the renderer sheet.
void OvAppDelegate::clearRendererSelection() { MusicPlayManager::sharedManager().setUdn(std::nullopt); }

bool OvAppDelegate::isUPnPDiscoveryEnabled() { return UPnPAVTransportManager::sharedManager().enabled(); }

void OvAppDelegate::setNeedUPnPMgrInit(bool need) { playbackui::setNeedUPnPMgrInit(need); }

void OvAppDelegate::searchUPnPDevices() { UPnPAVTransportManager::sharedManager().search(); }

void OvAppDelegate::startWirelessStorageDiscovery() { OvFileManager::defaultManager().startDiscoverService(); }

void OvAppDelegate::stopWirelessStorageDiscovery() { OvFileManager::defaultManager().stopDiscoverService(); }

void OvAppDelegate::attemptInboxImport() { inbox_->updateAirdrop(); }

// Answers from the import's state and not from the dialog pointer, so it does not depend on
// whether the dialog object still exists.
bool OvAppDelegate::isProgressDialogShown() { return inbox_->isBusy(); }

void OvAppDelegate::notifyStreamingRemote(bool active) {
  auto remote = OvSpotifyRemoteManager::sharedManager();
  if (!remote) return;
  if (active) {
    remote->applicationDidBecomeActive();
  } else {
    remote->applicationWillResignActive();
  }
}

// Watches without taking anything away: the base call at the end returns false, so the window
// still handles each event itself.
bool OvAppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get()) {
    switch (event->type()) {
      case QEvent::WindowActivate: applicationDidBecomeActive(); break;
      case QEvent::WindowDeactivate: applicationWillResignActive(); break;
      case QEvent::Hide:
        // Hidden without being minimised (a desktop that hides windows to a tray): the alarm's
        // background rule holds all the same.
        if (!minimised_) platform::NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
        break;
      case QEvent::WindowStateChange: {
        // A state change also comes for maximising or going full screen, so the new state is
        // compared with minimised_ and only a real change acts. Normal to maximised does nothing,
        // normal to minimised enters the background once, and minimised to normal or maximised
        // returns to the foreground.
        const bool minimised = window_->isMinimized();
        if (minimised && !minimised_) {
          minimised_ = true;
          applicationDidEnterBackground();
        } else if (!minimised && minimised_) {
          minimised_ = false;
          applicationWillEnterForeground();
        }
        break;
      }
      case QEvent::UpdateRequest:
        // UpdateRequest comes for every repaint. The flag is set at once, not in the queued step,
        // so a second request arriving before the timer fires does not start the checks twice.
        if (!painted_) {
          painted_ = true;
          // Queued behind this update, so it runs once the window has been painted.
          QTimer::singleShot(0, this, [this] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - created_);
            trace(QStringLiteral("window-painted %1").arg(ms.count()));
            emit windowPainted(ms.count());
            checkLibraryAfterPaint();
            removeLeftoversAfterPaint();
          });
        }
        break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Rating request

void OvAppDelegate::showRatingRequest() {
  appEvaluateDialog_ = screens::AppEvaluateDialogView::show(false, [this](DialogBaseView&, int64_t result) {
    appEvaluateDialog_ = nullptr;
    // Both answers settle the matter for good and set the preference. Any other way of closing the
    // dialog leaves the preference as it was.
    if (result == screens::AppEvaluateDialogView::kResultRateNow || result == screens::AppEvaluateDialogView::kResultNever)
      PreferenceManager::sharedManager().setNotEvaluateApp(true);
  });
}

void OvAppDelegate::dismissRatingRequest() {
  if (appEvaluateDialog_) appEvaluateDialog_->dismissWithAnimated(false);
  appEvaluateDialog_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Inbox import

void OvAppDelegate::showProgressDialog() {
  airdropUpdateDialog_ = ProgressDialogView::showWithAnimated(false);
  // A copy from a share that stopped answering may wait a long time: the user can call it off.
  airdropUpdateDialog_->addCancelButton(ui::Strings::ids("IDS_BTN_CANCEL"), [this] {
    // The handler asks the import to stop and does not close the dialog itself; the import does
    // that through dismissProgressDialog. The line is printed only when cancel() reports that it
    // took effect.
    if (inbox_->cancel()) trace(QStringLiteral("import-called-off"));
  });
  trace(QStringLiteral("import-started"));
}

void OvAppDelegate::dismissProgressDialog(bool animated) {
  if (airdropUpdateDialog_) airdropUpdateDialog_->dismissWithAnimated(animated);
  airdropUpdateDialog_ = nullptr;
}

void OvAppDelegate::showUpdatedDialog() {
  // An earlier notice still standing is replaced, so repeated updates do not pile up.
  dismissUpdatedDialog();
  airdropFinishDialog_ = OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"), QString(),
                                                           ui::Strings::ids("IDS_BTN_OK"), QString(),
                                                           [this](DialogBaseView&, int64_t) { airdropFinishDialog_ = nullptr; });
  // Uses up the flag set by the report handler, so importFinished comes once for what has been
  // moved in since the last time: two moves followed by one update give one signal. A call with no
  // such move before it shows the dialog and emits nothing.
  if (importRunning_) {
    importRunning_ = false;
    trace(QStringLiteral("import-finished"));
    emit importFinished();
  }
}

void OvAppDelegate::dismissUpdatedDialog() {
  if (airdropFinishDialog_) airdropFinishDialog_->dismissWithAnimated(false);
  airdropFinishDialog_ = nullptr;
}

void OvAppDelegate::showRefused(const std::vector<InboxRefusal>& refused) {
  if (!rootViewController()) return;
  // Refusals that come while the dialog stands join it: many starts at once made a dialog each,
  // stacked for the user to close one by one. The import leaves out those told already.
  if (!refusedDialog_) refusedTold_.clear();
  // The list grows while one dialog stands: with two refusals told and three more arriving, the
  // message is built anew for all five. The clear above also covers a dialog that went away
  // without running its answer callback.
  refusedTold_.insert(refusedTold_.end(), refused.begin(), refused.end());
  const InboxRefusalMessage message = InboxRefusalMessages::messageFor(refusedTold_);
  if (message.lines.empty()) return;
  QStringList lines;
  for (const InboxRefusalLine& line : message.lines) {
    QStringList arguments;
    for (const std::string& argument : line.reasonArguments) arguments << QString::fromStdString(argument);
    // Formatted in two steps: the reason's text takes its own arguments first, and the result is
    // then set beside the file's name in the line's text.
    lines << ui::Strings::formatIds(InboxRefusalMessages::kLineKey,
                                    {QString::fromStdString(line.name), ui::Strings::formatIds(line.reasonKey.c_str(), arguments)});
  }
  // Refusals without a line of their own are given as a count. The trace at the end adds that
  // count to the lines, so three lines and two more print 5.
  if (message.more > 0) lines << ui::Strings::pluralIds(InboxRefusalMessages::kMoreKey, {message.more});
  const QString text = lines.join(QStringLiteral("\n\n"));
  if (refusedDialog_) {
    refusedDialog_->setMessage(text);
  } else {
    // Stays until read: unlike the library's update, it tells of files the user expects to find.
    refusedDialog_ = OKCancelDialogView::showWithTitle(ui::Strings::ids(InboxRefusalMessages::kTitleKey), text,
                                                       ui::Strings::ids("IDS_BTN_OK"), QString(),
                                                       [this](DialogBaseView&, int64_t) {
                                                         // Answered: what comes next is told anew.
                                                         refusedDialog_ = nullptr;
                                                         refusedTold_.clear();
                                                         // The pointer is tested because inbox_ is already
                                                         // null if this runs while the destructor takes the
                                                         // window down. Otherwise the import learns that its
                                                         // refusals have been read.
                                                         if (inbox_) inbox_->refusalsAnswered();
                                                       });
    // A list reads down its left edge.
    refusedDialog_->setMessageAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  trace(QStringLiteral("import-refused %1").arg(message.lines.size() + message.more));
}

std::filesystem::path OvAppDelegate::documents() { return platform::Paths::documents(); }

bool OvAppDelegate::isLoading() { return DocumentDataManager::sharedManager().isLoading(); }

void OvAppDelegate::reloadWithPaths(const std::vector<std::string>& paths) {
  DocumentDataManager::sharedManager().reloadInBackgroundWithDatas(paths);
}

bool OvAppDelegate::readsAsSong(const std::filesystem::path& file) { return DocumentDataManager::readsAsSong(file.string()); }

// Judges by the name and the bytes passed in, without opening anything, whereas readsAsSong is
// given the file itself.
bool OvAppDelegate::startMayBeSong(const std::filesystem::path& name, std::string_view start) {
  return InboxMover::startMayBeAudio(name, start);
}

// The inbox hears of every library update and works out for itself what it means for an import.
// The flag limits the second trace line to the first update after the check replaced the library.
void OvAppDelegate::documentDataDidUpdate() {
  inbox_->documentDataDidUpdate();
  if (libraryRebuilding_) {
    libraryRebuilding_ = false;
    trace(QStringLiteral("library-rebuilt"));
  }
}

void OvAppDelegate::checkLibraryAfterPaint() {
  // The delegate may be gone when the worker ends. The QPointer tells, and it is tested on the
  // main thread, where the delegate lives and dies.
  QPointer<OvAppDelegate> self(this);
  // Shared because a promise cannot be copied, and holding it by pointer keeps the queued callback
  // copyable.
  auto done = std::make_shared<std::promise<void>>();
  libraryCheck_ = done->get_future().share();
  platform::DispatchQueue::globalAsync([self, done] {
    const bool replaced = DatabaseManager::sharedManager().runDeferredCheck();
    // Fulfilled as soon as the file is no longer read and before the hop to the main queue. The
    // destructor waits for this on the main thread, so a promise fulfilled in the queued part
    // below would never be reached.
    done->set_value();
    platform::MainQueue::async([self, replaced] {
      // The fresh library is filled from Documents, as after a damaged one found at launch;
      // the user is told by the set-aside notice.
      if (replaced) DocumentDataManager::sharedManager().reloadInBackground();
      if (!self) return;
      // Makes the next documentDataDidUpdate report the rebuilt library; a library that was kept
      // leaves the flag false.
      self->libraryRebuilding_ = replaced;
      self->trace(QStringLiteral("library-checked %1").arg(replaced ? "replaced" : "kept"));
    });
  });
}

// What runs of this user killed before they could clean up left behind: the folders handed to
// renderers and the now-playing pictures. Only names that carry a process id that has ended go
// (a second player beside this one keeps its own), on a worker, after the first paint.
void OvAppDelegate::removeLeftoversAfterPaint() {
  QPointer<OvAppDelegate> self(this);
  // Nothing waits for this work, unlike the library check: it calls static functions and uses the
  // delegate for the trace line alone.
  platform::DispatchQueue::globalAsync([self] {
    // Folders and pictures are reported as one sum: three folders and two pictures print 5.
    const size_t removed = DLNAAudioPlayer::removeLeftoverFolders() + platform::MprisService::removeLeftoverArtwork();
    platform::MainQueue::async([self, removed] {
      if (self) self->trace(QStringLiteral("leftovers-removed %1").arg(removed));
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Playback errors and analytics

void OvAppDelegate::showDamagedFiles() {
  // Tested before take(), so that files set aside while there is no window stay in the list for a
  // later call.
  if (!rootViewController()) return;
  const std::vector<platform::DamagedFile> files = platform::DamagedFiles::take();
  // One call tells all the files waiting at that moment, so the notifications of the others may
  // find the list empty and show nothing.
  if (files.empty()) return;
  QStringList messages;
  for (const platform::DamagedFile& file : files) {
    const DamagedFileMessage message = DamagedFileMessages::messageFor(file);
    QStringList arguments;
    for (const std::string& argument : message.arguments) arguments << QString::fromStdString(argument);
    messages << ui::Strings::formatIds(message.messageKey.c_str(), arguments);
    trace(QStringLiteral("damaged-file-told %1 %2").arg(QString::fromStdString(message.messageKey), arguments.join(' ')));
  }
  // A notice that grows with its text: several files may be told at once.
  OKCancelDialogView::showWithTitle(ui::Strings::ids(DamagedFileMessages::kTitleKey), messages.join(QStringLiteral("\n\n")),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
}

void OvAppDelegate::showUnreadablePreferences(const platform::Notification& notification) {
  if (!rootViewController()) return;
  auto path = notification.userInfo.find("path");
  // A notification without a text path names no file, so there is nothing to tell. Of the path,
  // only the last part is shown.
  if (path == notification.userInfo.end() || !path->second.isString()) return;
  const std::string name = std::filesystem::path(path->second.stringValue()).filename().string();
  // Only the settings' own file leaves the defaults in use; the last-played list's leaves the
  // settings as they are.
  auto key = notification.userInfo.find("key");
  // A missing key, or one that is not text, counts as the settings' own file.
  const bool lastPlayed = key != notification.userInfo.end() && key->second.isString() &&
                          key->second.stringValue() == MusicPlayManager::kStartItemKey;
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids(lastPlayed ? "IDS_TTL_LAST_PLAYED_UNREADABLE" : DamagedFileMessages::kUnreadablePreferencesTitleKey),
      ui::Strings::formatIds(lastPlayed ? "IDS_MSG_LAST_PLAYED_UNREADABLE" : DamagedFileMessages::kUnreadablePreferencesMessageKey,
                             {QString::fromStdString(name)}),
      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
  trace(QStringLiteral("preferences-unreadable %1 %2")
            .arg(QString::fromStdString(name), lastPlayed ? QStringLiteral("last-played") : QStringLiteral("settings")));
}

void OvAppDelegate::showUnsavedPreferences(const platform::Notification& notification) {
  if (!rootViewController()) return;
  auto path = notification.userInfo.find("path");
  auto reason = notification.userInfo.find("reason");
  // Both the path and the reason have to be there as text, since the message is made of the two.
  if (path == notification.userInfo.end() || !path->second.isString() || reason == notification.userInfo.end() ||
      !reason->second.isString())
    return;
  const QString name = QString::fromStdString(std::filesystem::path(path->second.stringValue()).filename().string());
  // The system's own words ("No space left on device") end the reason; the path before them is
  // in the file's name already.
  QString why = QString::fromStdString(reason->second.stringValue());
  // Cuts after the last colon and space: "cannot write /a/b: No space left on device" becomes "No
  // space left on device". With no such mark lastIndexOf gives -1, the cut starts at 0 and the
  // whole reason is kept.
  why = why.mid(why.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_TTL_PREFERENCES_NOT_SAVED"),
                                    ui::Strings::formatIds("IDS_MSG_PREFERENCES_NOT_SAVED", {name, why}),
      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
  trace(QStringLiteral("preferences-not-saved %1").arg(name));
}

void OvAppDelegate::musicPlayManagerDidOccurError(const platform::Notification& notification) {
  std::optional<platform::Error> error;
  if (auto it = notification.userInfo.find(MusicPlayManagerErrorUserInfoKey); it != notification.userInfo.end())
    error = musicPlayManagerErrorFromValue(it->second);
  // The error stays empty when the notification carries none, and the chooser of messages is asked
  // all the same, so an alert still has a text.
  const std::string key = PlaybackErrorMessages::messageKeyForError(error);
  const QString message = ui::Strings::ids(key.c_str());
  // A burst of the same failure (every song of a list that cannot play) shows one alert.
  if (auto shown = errorAlert_.lock(); shown && shown->isShown() && shown->message() == message) return;
  // This object is passed as the alert's delegate, so closing it reaches
  // alertViewClickedButtonAtIndex. errorAlert_ refers to it weakly and does not keep a closed
  // alert alive.
  auto alert = std::make_shared<AlertView>(QString(), message, this, ui::Strings::ids("IDS_ERROR_OK_BTN"), QStringList{});
  errorAlert_ = alert;
  alert->showInViewController(rootViewController());
}

// Which button was pressed makes no difference: observers of the media servers are notified in
// either case. Alerts from showAlert do not come here, as they are made without a delegate.
void OvAppDelegate::alertViewClickedButtonAtIndex(AlertView&, int64_t) {
  platform::NotificationCenter::defaultCenter().post(UPnPContentDirectoryDeviceDidChangeNotification);
}

void OvAppDelegate::showAlert(const std::string& message) {
  auto alert = std::make_shared<AlertView>(QString(), QString::fromStdString(message), nullptr,
                                           ui::Strings::ids("IDS_ERROR_OK_BTN"), QStringList{});
  alert->showInViewController(rootViewController());
}

void OvAppDelegate::showSelectDLNADevice(QWidget* anchor) {
  // The list is kept as a snapshot until the sheet is answered, so the chosen index still means
  // the row the user saw, even if renderers come or go meanwhile. With rows 0 for cancel and 1 for
  // this computer, index 3 is the second entry here.
  avTransportDevices_.clear();
  for (const auto& device : UPnPAVTransportManager::sharedManager().devices()) {
    if (!device) continue;
    const std::string title =
        OVUtility::isBrevantDLNADACDevice(*device) ? OVUtility::nameOfBrevantDLNADACDevice(*device) : device->friendlyName();
    avTransportDevices_.push_back({device->udn(), title});
  }
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  const auto rows = RendererChooser::rows(avTransportDevices_, shell::ShellServices::current().deviceModelName(),
                                          player.playOutputMode(), player.udn());
  std::vector<ui::ActionSheet::Action> actions;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The cancel row takes its title from the string table; the other rows bring their own.
    const QString title = i == size_t(RendererChooser::kCancelIndex) ? ui::Strings::ids("IDS_BTN_CANCEL")
                                                                      : QString::fromStdString(rows[i].title);
    actions.push_back({title, true, rows[i].current});
  }
  ui::ActionSheet sheet(QString(), std::move(actions), [this](int index) { actionSheeDidClickedButtonAtIndex(index); });
  sheet.showFrom(anchor ? anchor : rootViewController());
}

void OvAppDelegate::showSelectOutputRoute(QWidget* anchor) {
  outputroute::sheet(platform::AudioSession::shared()).showFrom(anchor ? anchor : rootViewController());
}

void OvAppDelegate::actionSheeDidClickedButtonAtIndex(int index) {
  // Whether the renderer is still there is asked now, at the time of the answer, since it may have
  // left the network while the sheet was open.
  const auto choice = RendererChooser::choose(index, avTransportDevices_, [](const std::string& udn) {
    return UPnPAVTransportManager::sharedManager().deviceOfUdn(udn) != nullptr;
  });
  // Cleared for every outcome, cancelling included. choice.udn is read after this, so the choice
  // has to carry its own copy and not refer into the list.
  avTransportDevices_.clear();
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  switch (choice.outcome) {
    // Leaves the player's present output as it is, whereas the Device case moves playback back to
    // this computer.
    case RendererChooser::Outcome::Cancelled: return;
    case RendererChooser::Outcome::Device: player.setUdn(std::nullopt); return;
    case RendererChooser::Outcome::Renderer:
      player.setUdn(choice.udn);
      OVUtility::fbSendSelectedDLNADACEvent();
      return;
    case RendererChooser::Outcome::Vanished:
      // Falls back to this computer, so the player is not left pointing at a renderer that is
      // gone, and then tells the user why.
      player.setUdn(std::nullopt);
      showAlert(ui::Strings::ids("IDS_LBL_DIALOG_CANTSELECT_DLNADEVICE").toStdString());
      return;
  }
}

void OvAppDelegate::sendDACNameEvent() {
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  // Nothing is sent while paused or stopped; the notification of a change in the play state brings
  // another call.
  if (!player.isPlaying()) return;
  OvAudioDeviceManager& device = OvAudioDeviceManager::sharedManager();
  if (int(device.deviceType()) == kOutputDeviceTypeUSB) {
    OVUtility::fbSendEventWithDACName(device.deviceName());
  } else {
    // An output of another type is reported without a name, so the event still counts the
    // playback.
    OVUtility::fbSendEventWithDACName(std::nullopt);
  }
}

void OvAppDelegate::musicPlayManagerDidChangeMusic() {
  auto item = MusicPlayManager::sharedManager().selectedMediaItem();
  if (!item) return;
  // An absent format and a format of 0 both send nothing.
  if (auto format = item->formatID(); format && *format != 0)
    OVUtility::fbSendEventWithFormat(TrackAnalyticsLabels::formatLabel(int32_t(*format)));
  // One known value is enough: 16 bits with a rate of 0 is still sent, and only 0 with 0 is left
  // out.
  if (item->bitCount() != 0 || item->samplingRate() != 0) {
    OVUtility::fbSendEventWithSamplingRate(TrackAnalyticsLabels::samplingRateLabel(item->bitCount(), item->samplingRate()));
  }
}

void OvAppDelegate::trace(const QString& line) {
  if (!options_.trace) return;
  std::printf("orvalo: %s\n", line.toUtf8().constData());
  // Standard output is buffered when it goes to a pipe, so without the flush a script waiting for
  // the line would see it late.
  std::fflush(stdout);
}
