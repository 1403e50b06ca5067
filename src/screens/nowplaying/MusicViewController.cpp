/*
 * Keeps the now-playing screen in step with the player: notifications about the song, output,
 * device and artwork each lead to small update methods, which mostly read the current state back
 * from manager_. User input goes the other way, to the manager, largely through free helpers in
 * the nowplaying namespace. The views have to be built before anything is observed or filled,
 * because the updates use the view pointers without checking them. visible_ and popView_ decide
 * together whether the end of the queue closes the screen now or on its next appearance. Whatever
 * can outlive the screen, such as a timer or a closing slide, reaches it through a QPointer.
 */
#include "screens/nowplaying/MusicViewController.h"

#include <QContextMenuEvent>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <functional>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/HeldSkipButtons.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "screens/nowplaying/NowPlayingControls.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/VolumeView.h"
#include "shell/FormFactor.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "shell/title/NaviTitleView.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "streaming/urls/OvSpotifyUtil.h"
#include "ui/analytics/OVUtilityAnalytics.h"
#include "ui/controls/TickerLabel.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/kit/Anim.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Scheduler.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

using namespace nowplaying;

MusicViewController::MusicViewController(MusicPlayManager& manager, QWidget* parent, ui::Scheduler* scheduler)
    : shell::ContentScreen(parent), manager_(manager), scheduler_(scheduler) {
  setObjectName(QStringLiteral("MusicViewController"));
  setViewType(ViewTypeMusic);
  // Qt no longer erases the background before painting, so paintEvent() has to cover the whole
  // screen or old pixels stay visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // This comes first because the view pointers are null until it has run, and both the handlers
  // and the updates below dereference them.
  buildViews();
  observe();
  // willAppear() calls active() too, so two calls can follow each other with no inactive() between
  // them.
  seekView_->active();
  // The screen is filled once; notifications keep it current.
  updateVisualizerVisible();
  updateArtAndInfoVisible();
  updateDeviceInfo();
  updateInput();
  updateOutputSamplingRate(manager_.outputSamplingRate());
  updatePlayPauseButtonImage();
  updatePlayMusicInfo();
  updateSongInfo();
  // The repeat mode is applied to the players again (the repeat notification follows).
  manager_.setRepeatMode(manager_.repeatMode());
  updateRepeatButton();
  updateShuffleButton();
  updateVolumeAreaVisible();
  updateLyrics();
  switchVisualizerView();
  switchVolumeView();
  updateQuickSettingBtn();
  progressView_->setVisible(manager_.isProccessing());
  // Makes the first showLyrics() start at the top. That call clears the flag, so reopening the
  // same lyrics keeps the place the reader had scrolled to.
  lyricsScrollTop_ = true;
}

MusicViewController::~MusicViewController() {
  endLongPresses();
  // The handlers hold a bare `this`, so their tokens are dropped while the child views still
  // exist; the QWidget base deletes those only after this body has ended.
  observers_.clear();
  seekView_->inactive();
}

void MusicViewController::observe() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Wraps a handler that needs nothing from the notification and keeps its token in observers_.
  // The handler is copied into the inner lambda, so it outlives this call. The two observers that
  // read userInfo are registered directly instead.
  auto on = [&](const char* name, std::function<void()> handler) {
    observers_.push_back(center.addObserver(name, nullptr, [handler](const platform::Notification&) { handler(); }));
  };
  // Among the handlers this is the one that renews the titles and the lyrics; the did-change
  // handler below only repeats the format, the rates and the information panel.
  on(MusicPlayManagerWillChangeMusicNotification, [this] {
    updateSongInfo();
    updatePlayMusicInfo();
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    switchVisualizerView();
    updateLyrics();
  });
  on(MusicPlayManagerDidChangeMusicNotification, [this] {
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    updatePlayMusicInfo();
  });
  // A song that did not start shows nothing of the one before it: no rates, no levels.
  on(MusicPlayManagerDidFailToStartMusicNotification, [this] {
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    updatePlayMusicInfo();
    visualizerView_->clear();
    dsdVisualizerView_->clear();
  });
  on(MusicPlayManagerDidChangePlayingNotification, [this] { updatePlayPauseButtonImage(); });
  // The title sizes belong to the layout: laid out again when the window changes it.
  on(shell::FormFactorDidChangeNotification, [this] { layoutViews(); });
  on(MusicPlayManagerDidFinishPlayingNotification, [this] { musicPlayManagerDidFinishPlaying(); });
  observers_.push_back(center.addObserver(MusicPlayManagerDidUpdateOutputSamplingrateNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(MusicPlayManagerPlayingSamplingrateInfoKey);
                                            const int64_t rate = it == n.userInfo.end() ? 0 : it->second.toInt();
                                            // A report without the key counts as 0. The clamp
                                            // comes before the narrowing cast because a negative
                                            // value would wrap: -1 would turn into 4294967295
                                            // instead of 0.
                                            updateOutputSamplingRate(uint32_t(std::clamp<int64_t>(rate, 0, UINT32_MAX)));
                                          }));
  on(MusicPlayManagerDidUpdateOutputModeNotification, [this] {
    switchVisualizerView();
    updateOutputSamplingRate(manager_.outputSamplingRate());
  });
  // While a song opens its rates are not known yet (the badges say so): the rate meter no longer
  // lights the song before's, which it kept from that song's last report.
  on(MusicPlayManagerDidChangeProccessingNotification, [this] {
    progressView_->setVisible(manager_.isProccessing());
    if (manager_.isProccessing()) dsdVisualizerView_->clear();
  });
  on(MusicPlayManagerDidChangePlayOutputModeNotification, [this] {
    updateVolumeAreaVisible();
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    updatePlayMusicInfo();
    updateDeviceInfo();
    switchVolumeView();
    switchVisualizerView();
  });
  on(MusicPlayManagerDidChangeRepeatModeNotification, [this] { updateRepeatButton(); });
  on(MusicPlayManagerDidChangeShuffleModeNotification, [this] { updateShuffleButton(); });
  on(OvAudioDeviceManagerDeviceChangeNotification, [this] {
    updateDeviceInfo();
    updateVolumeAreaVisible();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    switchVisualizerView();
  });
  on(OvAudioPlayerEnginePlaysWithoutSoundCardNotification, [this] { switchVisualizerView(); });
  observers_.push_back(center.addObserver(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
                                            // An identifier of 0 means that no load is awaited.
                                            // Reports about other images, which other screens may
                                            // have asked for, are passed over.
                                            if (artworkIdentifier_ == 0 || it == n.userInfo.end() ||
                                                uint64_t(it->second.toInt()) != artworkIdentifier_)
                                              return;
                                            // Cleared before the update, so a second report of the
                                            // same load does nothing. The update then looks in the
                                            // cache only; if the image is not there, no new load
                                            // starts and the two cannot chase each other.
                                            artworkIdentifier_ = 0;
                                            updateArtwork(true);
                                          }));
}

// ---- Appearance ---------------------------------------------------------------------------------

void MusicViewController::willAppear(bool) {
  visible_ = true;
  updateQuickSettingBtn();
  updateTickerAnimation();
  infoView_->reloadData();
  seekView_->active();
  layoutViews();
  OVUtility::fbSendScreenName("GA_SCREEN_PLAY");
}

void MusicViewController::didAppear(bool) {
  if (!popView_) return;
  // Cleared before the timer is set, so one queue end causes one pop at most.
  popView_ = false;
  // The queue ended while the screen was covered: it leaves now, without animation.
  QPointer<MusicViewController> self(this);
  // The pop waits for the next turn of the event loop, so the stack is not changed from inside its
  // own appearance callback. The stack is looked up again then, as the screen may have left it.
  QTimer::singleShot(0, this, [self] {
    if (self && self->navStack()) self->navStack()->pop(false);
  });
}

void MusicViewController::willDisappear(bool) {
  // From here on the end of the queue sets popView_ instead of closing the screen.
  visible_ = false;
  endLongPresses();
  seekView_->inactive();
}

void MusicViewController::musicPlayManagerDidFinishPlaying() {
  manager_.stop();
  updatePlayPauseButtonImage();
  // A screen that is covered, or in no stack, cannot be popped now; the flag hands the closing
  // over to didAppear().
  if (visible_ && navStack())
    navStack()->pop(true);
  else
    popView_ = true;
}

void MusicViewController::popViewControllerAnimated() {
  ui::NavStack* stack = navStack();
  if (!stack) return;
  // Reveal: the screen moves down off the window, then leaves without the stack's own slide.
  QPointer<MusicViewController> self(this);
  QPointer<ui::NavStack> owner(stack);
  ui::Anim::run(
      this, kCloseTransitionMs, 0, height(),
      [self](const QVariant& y) {
        if (self) self->move(self->x(), y.toInt());
      },
      [self, owner](bool) {
        // Another screen may have been pushed, or this one removed, during the 280 ms slide, so it
        // pops only while it is still on top. The finished flag is not looked at: an interrupted
        // slide closes the screen as well.
        if (self && owner && owner->topScreen() == self) owner->pop(false);
      },
      QEasingCurve::InQuad);
}

void MusicViewController::swipeDown(double dx, double dy) {
  // The drag must be steeper than 45 degrees and longer than 10 points downward. (5, 40) has a
  // ratio of 8 and closes; (40, 30) has 0.75 and does not; (0, 10) does not either, as the limit
  // itself is excluded. The test on dx avoids a division by zero.
  if (std::abs(dx) > 0 ? std::abs(dy) / std::abs(dx) > 1 && dy > kSwipeCloseDistance : dy > kSwipeCloseDistance)
    popViewControllerAnimated();
}

void MusicViewController::mousePressEvent(QMouseEvent* event) {
  pressPoint_ = event->position().toPoint();
  pressed_ = true;
  // An accepted press makes this widget the receiver of the matching release; QWidget's own
  // handler would ignore it and pass it to the parent.
  event->accept();
}

void MusicViewController::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  // Only the two end points count, not the path between them: dragging down and back up again
  // closes nothing.
  const QPoint d = event->position().toPoint() - pressPoint_;
  swipeDown(d.x(), d.y());
}

bool MusicViewController::eventFilter(QObject* watched, QEvent* event) {
  // A tap on the meters closes them; a right click or a lone release (its press on a screen that
  // closed meanwhile) is none.
  if (watched == visualizerArea_ && event->type() == QEvent::MouseButtonPress) {
    // The press only updates the tap state, so its result is dropped and the event goes on to the
    // base filter. The release below is consumed whether or not it completes a tap.
    nowplaying::endsTap(*event, *visualizerArea_, meterPressed_);
  } else if (watched == visualizerArea_ && event->type() == QEvent::MouseButtonRelease) {
    if (nowplaying::endsTap(*event, *visualizerArea_, meterPressed_)) hideVisualizer();
    return true;
  }
  // The artwork, or the information panel in its place, passes its context menu up to here.
  if (watched == artworkArea_ && event->type() == QEvent::ContextMenu) {
    showEditView(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return shell::ContentScreen::eventFilter(watched, event);
}

void MusicViewController::endLongPresses() { heldSkip_->cancel(); }

// ---- Transport ----------------------------------------------------------------------------------

void MusicViewController::playAndPause() {
  // The button is not redrawn here; the playing notification does that.
  nowplaying::playOrPause(manager_);
}

void MusicViewController::goBack() { manager_.goBack(); }

void MusicViewController::goForward() {
  if (nowplaying::goForwardOrRewind(manager_)) updatePlayPauseButtonImage();
}

void MusicViewController::longPressGoBack(bool began) { nowplaying::windBack(manager_, began); }

void MusicViewController::longPressGoForward(bool began) { nowplaying::windForward(manager_, began); }

void MusicViewController::switchPlayMode() {
  nowplaying::cyclePlayMode(manager_);
  updateShuffleButton();
}

void MusicViewController::switchRepeatMode() {
  nowplaying::cycleRepeatMode(manager_);
  updateRepeatButton();
}

void MusicViewController::setButtonImage(QPushButton* button, const QString& name, const QString& highlighted) {
  // The names are kept on the button itself, so showButtonImage() can redraw it for a new size or
  // press state without being told them again. An omitted highlighted name overwrites an earlier
  // one.
  button->setProperty("imageName", name);
  button->setProperty("highlightedImageName", highlighted);
  showButtonImage(button);
}

void MusicViewController::showButtonImage(QPushButton* button) {
  // Icons follow the laid-out sizes but have a floor: a buttonSide of 44 gives 36, while 30 would
  // give 22 and is raised to 24. A geometry still at zero therefore gives a usable icon too.
  const int side = button == playPauseBtn_ ? std::max(32, geometry_.playSide) : std::max(24, geometry_.buttonSide - 8);
  const QString highlighted = button->property("highlightedImageName").toString();
  const QString name = button->isDown() && !highlighted.isEmpty() ? highlighted : button->property("imageName").toString();
  button->setIcon(QIcon(tinted(name, side, Qt::white)));
  button->setIconSize(QSize(side, side));
}

void MusicViewController::updatePlayPauseButtonImage() {
  setButtonImage(playPauseBtn_, nowplaying::playPauseImage(manager_), nowplaying::playPauseHighlightedImage(manager_));
}

void MusicViewController::updateRepeatButton() {
  // A mode for which the helper has no image leaves the button as it was.
  if (auto image = nowplaying::repeatImage(manager_.repeatMode())) setButtonImage(repeatBtn_, *image);
}

void MusicViewController::updateShuffleButton() {
  if (auto image = nowplaying::shuffleImage(manager_.playMode())) setButtonImage(shuffleBtn_, *image);
}

// ---- Volume and visualiser areas ------------------------------------------------------------------

void MusicViewController::switchVolumeView() { nowplaying::switchVolumeView(manager_, volumeView_, dlnaVolumeSlider_); }

void MusicViewController::updateVolumeAreaVisible() {
  const nowplaying::OutputDevice device = nowplaying::NowPlayingEnvironment::current().outputDevice();
  // A USB audio device playing directly hides the area without asking the manager. When a renderer
  // plays, an attached USB device does not matter and canChangeVolume() decides.
  if (device.deviceType == OvDeviceTypeUSBAudio && manager_.playOutputMode() == MusicPlayOutputModeDevice)
    volumeArea_->hide();
  else
    volumeArea_->setVisible(manager_.canChangeVolume());
}

void MusicViewController::updateVisualizerVisible() {
  visualizerArea_->setVisible(!closeVisualizer_);
  breadCrumbsLbl_->setVisible(!closeVisualizer_);
  breadCrumbsBtn_->setVisible(!closeVisualizer_);
  // The icon is the way back once the meters are closed, so it shows exactly when they do not.
  showVisualizerIcon_->setVisible(closeVisualizer_);
}

void MusicViewController::hideVisualizer() {
  // Set before the two calls below, because updateVisualizerVisible() reads it.
  closeVisualizer_ = true;
  updateVisualizerVisible();
  layoutViews();
}

void MusicViewController::showVisualizer() {
  closeVisualizer_ = false;
  updateVisualizerVisible();
  layoutViews();
}

void MusicViewController::visulalizerSetting() { closeVisualizer_ ? showVisualizer() : hideVisualizer(); }

void MusicViewController::switchVisualizerView() {
  nowplaying::switchVisualizerView(manager_, {visualizerView_, dsdVisualizerView_, streamingLbl_, noSoundCardLbl_});
}

namespace screens {

void registerNowPlayingScreens() {
  // The play manager is fetched anew for each screen and held by reference, so it must outlive the
  // screen. The screen is made without a parent, which leaves its ownership to the caller.
  shell::registerContentScreenMaker(ViewTypeMusic, [] { return new MusicViewController(shell::listPlayManager()); });
}

}  // namespace screens
