#include "screens/nowplaying/MusicViewController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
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

namespace {

constexpr double kArtworkPixels = 640;
constexpr int kLongPressMs = 500;
const QColor kBackground(18, 18, 22);
const QColor kSecondaryText(174, 174, 178);

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The design's dark-on-light images drawn in a light colour for the dark screen.
QPixmap tinted(const QString& name, int side, const QColor& color) {
  QPixmap pixmap = ui::ImageStore::named(name, QSize(side, side));
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

QPushButton* flatButton(QWidget* parent, const char* objectName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  return button;
}

QLabel* label(QWidget* parent, const char* objectName, double size, bool bold = false) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(objectName));
  l->setFont(ui::Fonts::system(size, bold));
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The artwork as a button's face, filling its square.
class ArtworkButton final : public QPushButton {
 public:
  explicit ArtworkButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("oArtworkBtn"));
    setFocusPolicy(Qt::NoFocus);
  }
  void setImage(const QPixmap& image) {
    image_ = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (image_.isNull()) return;
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setClipRect(rect());
    painter.drawPixmap(target, image_);
  }

 private:
  QPixmap image_;
};

}  // namespace

MusicViewController::MusicViewController(MusicPlayManager& manager, QWidget* parent, ui::Scheduler* scheduler)
    : shell::ContentScreen(parent), manager_(manager), scheduler_(scheduler) {
  setObjectName(QStringLiteral("MusicViewController"));
  setViewType(ViewTypeMusic);
  setAttribute(Qt::WA_OpaquePaintEvent);
  buildViews();
  observe();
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
  lyricsScrollTop_ = true;
}

MusicViewController::~MusicViewController() {
  observers_.clear();
  seekView_->inactive();
}

void MusicViewController::buildViews() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Text, Qt::white);
  setPalette(palette);

  closeBtn_ = flatButton(this, "oCloseBtn");
  closeBtn_->setIcon(QIcon(tinted(QStringLiteral("btn_close_portrait"), 28, Qt::white)));
  closeBtn_->setIconSize(QSize(28, 28));
  connect(closeBtn_, &QPushButton::clicked, this, [this] { popViewControllerAnimated(); });
  auto* title = new shell::NaviTitleView(this);
  title->setObjectName(QStringLiteral("oTitleView"));
  titleView_ = title;
  settingBtn_ = flatButton(this, "oSettingBtn");
  settingBtn_->setIcon(QIcon(tinted(QStringLiteral("btn_h_setting_on"), 28, Qt::white)));
  settingBtn_->setIconSize(QSize(28, 28));
  connect(settingBtn_, &QPushButton::clicked, this, [this] { settingMode(); });

  visualizerArea_ = new QWidget(this);
  visualizerArea_->setObjectName(QStringLiteral("oVisualizerArea"));
  visualizerView_ = new meters::VisualizerView(shell::isPad(), visualizerArea_);
  visualizerView_->setObjectName(QStringLiteral("oVisualizerView"));
  dsdVisualizerView_ = new meters::RateMeterView(shell::isPad(), visualizerArea_);
  dsdVisualizerView_->setObjectName(QStringLiteral("oDSDVisualizerView"));
  streamingLbl_ = label(visualizerArea_, "oStreamingLbl", 15, true);
  streamingLbl_->setAlignment(Qt::AlignCenter);
  breadCrumbsLbl_ = new TickerLabel(this, scheduler_);
  breadCrumbsLbl_->setObjectName(QStringLiteral("oBreadCrumbsLbl"));
  breadCrumbsLbl_->setFont(ui::Fonts::system(12));
  breadCrumbsLbl_->setTextColor(kSecondaryText);
  breadCrumbsLbl_->setTextAlignment(1);
  breadCrumbsBtn_ = flatButton(this, "obreadCrumbsBtn");
  connect(breadCrumbsBtn_, &QPushButton::clicked, this, [this] { hideVisualizer(); });
  visualizerArea_->installEventFilter(this);
  showVisualizerIcon_ = flatButton(this, "oShowVisualizerIcon");
  showVisualizerIcon_->setIcon(QIcon(tinted(QStringLiteral("icon_show_visualizer"), 24, kSecondaryText)));
  showVisualizerIcon_->setIconSize(QSize(24, 24));
  connect(showVisualizerIcon_, &QPushButton::clicked, this, [this] { showVisualizer(); });

  artworkArea_ = new QWidget(this);
  artworkArea_->setObjectName(QStringLiteral("oArtworkArea"));
  auto* artwork = new ArtworkButton(artworkArea_);
  artworkBtn_ = artwork;
  connect(artworkBtn_, &QPushButton::clicked, this, [this] { switchArtworkOrInfo(); });
  infoView_ = new PlayMusicInfoView(manager_, artworkArea_);
  infoView_->setDelegate(this);
  lyricsArea_ = new QWidget(artworkArea_);
  lyricsArea_->setObjectName(QStringLiteral("oLyricsArea"));
  lyricsArea_->setAutoFillBackground(true);
  QPalette lyricsPalette = lyricsArea_->palette();
  lyricsPalette.setColor(QPalette::Window, QColor(0, 0, 0, 200));
  lyricsArea_->setPalette(lyricsPalette);
  lyricsTV_ = new QTextEdit(lyricsArea_);
  lyricsTV_->setObjectName(QStringLiteral("oLyricsTV"));
  lyricsTV_->setReadOnly(true);
  lyricsTV_->setFrameShape(QFrame::NoFrame);
  lyricsTV_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: white; }"));
  auto* closeLyricsBtn = flatButton(lyricsArea_, "oCloseLyricsBtn");
  closeLyricsBtn->setIcon(QIcon(tinted(QStringLiteral("btn_close_portrait"), 22, Qt::white)));
  closeLyricsBtn->setIconSize(QSize(22, 22));
  connect(closeLyricsBtn, &QPushButton::clicked, this, [this] { closeLyrics(true); });
  auto* lyricsLayout = new QVBoxLayout(lyricsArea_);
  lyricsLayout->setContentsMargins(8, 4, 8, 8);
  lyricsLayout->addWidget(closeLyricsBtn, 0, Qt::AlignRight);
  lyricsLayout->addWidget(lyricsTV_, 1);
  lyricsArea_->hide();
  showLyricsBtn_ = flatButton(this, "oShowLyricsBtn");
  showLyricsBtn_->setIcon(QIcon(tinted(QStringLiteral("btn_lyrics"), 26, Qt::white)));
  showLyricsBtn_->setIconSize(QSize(26, 26));
  connect(showLyricsBtn_, &QPushButton::clicked, this, [this] { showLyrics(true); });
  favoriteView_ = label(this, "oFavoriteView", 12);

  formatLbl_ = label(this, "oFormatLbl", 11, true);
  outputLbl_ = label(this, "oOutputLbl", 11, true);
  for (QLabel* badge : {formatLbl_, outputLbl_}) {
    badge->setAlignment(Qt::AlignCenter);
    badge->setAutoFillBackground(true);
  }
  inputSamplingLbl_ = label(this, "oInputSamplingLbl", 17, true);
  inputUnionLbl_ = label(this, "oInputUnionLbl", 11);
  outputSamplingLbl_ = label(this, "oOutputSamplingLbl", 17, true);
  outputUnionLbl_ = label(this, "oOutputUnionLbl", 11);
  formatArrowLbl_ = label(this, "oFormatArrowLbl", 14);
  formatArrowLbl_->setText(QStringLiteral("\u25B8"));
  formatArrowLbl_->setStyleSheet(QStringLiteral("color: rgb(174, 174, 178);"));

  seekView_ = new MusicPlaySeekView(manager_, this, scheduler_);
  for (QLabel* l : {seekView_->currentPosLabel(), seekView_->remainDurationLabel()})
    l->setStyleSheet(QStringLiteral("color: rgb(174, 174, 178);"));
  songTitleLbl_ = new TickerLabel(this, scheduler_);
  songTitleLbl_->setObjectName(QStringLiteral("oSongTitleLbl"));
  songTitleLbl_->setFont(ui::Fonts::bold(shell::isPad() ? 32 : 21));
  songTitleLbl_->setTextColor(Qt::white);
  songTitleLbl_->setTextAlignment(1);
  albumTitleLbl_ = new TickerLabel(this, scheduler_);
  albumTitleLbl_->setObjectName(QStringLiteral("oAlbumTitleLbl"));
  albumTitleLbl_->setFont(ui::Fonts::system(shell::isPad() ? 23 : 16));
  albumTitleLbl_->setTextColor(kSecondaryText);
  albumTitleLbl_->setTextAlignment(1);

  playPauseBtn_ = flatButton(this, "oPlayPauseBtn");
  goBackBtn_ = flatButton(this, "oGoBackBtn");
  goForwardBtn_ = flatButton(this, "oGoForwardBtn");
  repeatBtn_ = flatButton(this, "oRepeatBtn");
  shuffleBtn_ = flatButton(this, "oShuffleBtn");
  quickPlayBtn_ = flatButton(this, "oQuickPlayBtn");
  setButtonImage(goBackBtn_, QStringLiteral("btn_playback_back_off"));
  setButtonImage(goForwardBtn_, QStringLiteral("btn_playback_next_off"));
  setButtonImage(quickPlayBtn_, QStringLiteral("btn_quick_play"));
  connect(playPauseBtn_, &QPushButton::clicked, this, [this] { playAndPause(); });
  connect(goBackBtn_, &QPushButton::clicked, this, [this] { goBack(); });
  connect(goForwardBtn_, &QPushButton::clicked, this, [this] { goForward(); });
  connect(repeatBtn_, &QPushButton::clicked, this, [this] { switchRepeatMode(); });
  connect(shuffleBtn_, &QPushButton::clicked, this, [this] { switchPlayMode(); });
  connect(quickPlayBtn_, &QPushButton::clicked, this, [this] {
    OvQuickPlayManager quick(manager_);
    const int64_t type = quick.currentQuickPlayType();
    const bool streaming = manager_.isStreamingPlay();
    if (quick.quickPlayEnabled()) {
      if (type == OvQuickPlayTypeShowNextMusicList && !streaming)
        showMusicTapped();
      else if ((type == OvQuickPlayTypeEQSW || type == OvQuickPlayTypeSurroundSW) && !streaming)
        quick.toggleQuickPlay();
      else if (type == OvQuickPlayTypeUpSamplingSW || type == OvQuickPlayTypeIntegerMultipleSW ||
               type == OvQuickPlayTypeDoPSW)
        quick.toggleQuickPlay();
    }
    updateQuickSettingBtn();
  });
  for (QPushButton* b : {goBackBtn_, goForwardBtn_}) b->installEventFilter(this);

  volumeArea_ = new QWidget(this);
  volumeArea_->setObjectName(QStringLiteral("oVolumeArea"));
  volumeView_ = new VolumeView(manager_, volumeArea_);
  dlnaVolumeSlider_ = new DLNAVolumeSlider(manager_, volumeArea_);
  auto* volumeLayout = new QHBoxLayout(volumeArea_);
  volumeLayout->setContentsMargins(20, 0, 20, 0);
  auto* low = new QLabel(volumeArea_);
  low->setPixmap(tinted(QStringLiteral("icon_volume_low"), 16, kSecondaryText));
  auto* high = new QLabel(volumeArea_);
  high->setPixmap(tinted(QStringLiteral("icon_volume_high"), 16, kSecondaryText));
  volumeLayout->addWidget(low);
  volumeLayout->addWidget(volumeView_, 1);
  volumeLayout->addWidget(dlnaVolumeSlider_, 1);
  volumeLayout->addWidget(high);

  progressView_ = label(this, "oProgressView", 13);
  progressView_->setText(QStringLiteral("\u2026"));
  progressView_->setAlignment(Qt::AlignCenter);
  progressView_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,160); color: white; border-radius: 6px;"));
}

void MusicViewController::observe() {
  auto& center = platform::NotificationCenter::defaultCenter();
  auto on = [&](const char* name, std::function<void()> handler) {
    observers_.push_back(center.addObserver(name, nullptr, [handler](const platform::Notification&) { handler(); }));
  };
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
  on(MusicPlayManagerDidChangePlayingNotification, [this] { updatePlayPauseButtonImage(); });
  on(MusicPlayManagerDidFinishPlayingNotification, [this] { musicPlayManagerDidFinishPlaying(); });
  observers_.push_back(center.addObserver(MusicPlayManagerDidUpdateOutputSamplingrateNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(MusicPlayManagerPlayingSamplingrateInfoKey);
                                            const int64_t rate = it == n.userInfo.end() ? 0 : it->second.toInt();
                                            updateOutputSamplingRate(uint32_t(std::clamp<int64_t>(rate, 0, UINT32_MAX)));
                                          }));
  on(MusicPlayManagerDidUpdateOutputModeNotification, [this] {
    switchVisualizerView();
    updateOutputSamplingRate(manager_.outputSamplingRate());
  });
  on(MusicPlayManagerDidChangeProccessingNotification, [this] { progressView_->setVisible(manager_.isProccessing()); });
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
  });
  observers_.push_back(center.addObserver(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
                                            if (artworkIdentifier_ == 0 || it == n.userInfo.end() ||
                                                uint64_t(it->second.toInt()) != artworkIdentifier_)
                                              return;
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
  popView_ = false;
  // The queue ended while the screen was covered: it leaves now, without animation.
  QPointer<MusicViewController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->navStack()) self->navStack()->pop(false);
  });
}

void MusicViewController::willDisappear(bool) {
  visible_ = false;
  seekView_->inactive();
}

void MusicViewController::musicPlayManagerDidFinishPlaying() {
  manager_.stop();
  updatePlayPauseButtonImage();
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
        if (self && owner && owner->topScreen() == self) owner->pop(false);
      },
      QEasingCurve::InQuad);
}

void MusicViewController::swipeDown(double dx, double dy) {
  if (std::abs(dx) > 0 ? std::abs(dy) / std::abs(dx) > 1 && dy > kSwipeCloseDistance : dy > kSwipeCloseDistance)
    popViewControllerAnimated();
}

void MusicViewController::mousePressEvent(QMouseEvent* event) {
  pressPoint_ = event->position().toPoint();
  pressed_ = true;
  event->accept();
}

void MusicViewController::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  const QPoint d = event->position().toPoint() - pressPoint_;
  swipeDown(d.x(), d.y());
}

bool MusicViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == visualizerArea_ && event->type() == QEvent::MouseButtonRelease) {
    hideVisualizer();
    return true;
  }
  auto* button = qobject_cast<QPushButton*>(watched);
  if (button == goBackBtn_ || button == goForwardBtn_) {
    const bool back = button == goBackBtn_;
    const char* held = "longPressHeld";
    if (event->type() == QEvent::MouseButtonPress) {
      button->setProperty(held, false);
      QPointer<QPushButton> guard(button);
      QTimer* timer = new QTimer(button);
      timer->setObjectName(QStringLiteral("longPressTimer"));
      timer->setSingleShot(true);
      connect(timer, &QTimer::timeout, this, [this, guard, back, timer] {
        timer->deleteLater();
        if (!guard || !guard->isDown()) return;
        guard->setProperty("longPressHeld", true);
        back ? longPressGoBack(true) : longPressGoForward(true);
      });
      timer->start(kLongPressMs);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      for (QTimer* t : button->findChildren<QTimer*>(QStringLiteral("longPressTimer"), Qt::FindDirectChildrenOnly))
        t->deleteLater(), t->stop();
      if (button->property(held).toBool()) {
        button->setProperty(held, false);
        button->setDown(false);
        back ? longPressGoBack(false) : longPressGoForward(false);
        return true;  // the release of a hold is not a tap
      }
    }
  }
  return shell::ContentScreen::eventFilter(watched, event);
}

// ---- Transport ----------------------------------------------------------------------------------

void MusicViewController::playAndPause() {
  if (manager_.isPlaying())
    manager_.pause();
  else
    manager_.play();
}

void MusicViewController::goBack() { manager_.goBack(); }

void MusicViewController::goForward() {
  if (manager_.goForward() || manager_.repeatMode() == MusicRepeatModeAll) return;
  manager_.pause();
  manager_.seekTo(0);
  updatePlayPauseButtonImage();
}

void MusicViewController::longPressGoBack(bool began) { began ? manager_.startRewind() : manager_.stopRewind(); }

void MusicViewController::longPressGoForward(bool began) { began ? manager_.startForward() : manager_.stopForward(); }

void MusicViewController::switchPlayMode() {
  const int64_t mode = manager_.playMode();
  manager_.setPlayMode(mode < 1 ? mode + 1 : 0);
  updateShuffleButton();
}

void MusicViewController::switchRepeatMode() {
  const int64_t mode = manager_.repeatMode();
  manager_.setRepeatMode(mode < 2 ? mode + 1 : 0);
  updateRepeatButton();
}

void MusicViewController::setButtonImage(QPushButton* button, const QString& name) {
  button->setProperty("imageName", name);
  const int side = button == playPauseBtn_ ? std::max(32, geometry_.playSide) : std::max(24, geometry_.buttonSide - 8);
  button->setIcon(QIcon(tinted(name, side, Qt::white)));
  button->setIconSize(QSize(side, side));
}

void MusicViewController::updatePlayPauseButtonImage() {
  setButtonImage(playPauseBtn_, manager_.isPlaying() ? QStringLiteral("btn_playback_stop_off")
                                                     : QStringLiteral("btn_playback_play_off"));
}

void MusicViewController::updateRepeatButton() {
  static const char* const kImages[] = {"btn_playback_repeat_off", "btn_playback_repeat_one", "btn_playback_repeat_all"};
  const int64_t mode = manager_.repeatMode();
  if (mode >= 0 && mode <= 2) setButtonImage(repeatBtn_, QString::fromLatin1(kImages[mode]));
}

void MusicViewController::updateShuffleButton() {
  const int64_t mode = manager_.playMode();
  if (mode == 0 || mode == 1)
    setButtonImage(shuffleBtn_, mode ? QStringLiteral("btn_playback_shuffle_on") : QStringLiteral("btn_playback_shuffle_off"));
}

void MusicViewController::updateQuickSettingBtn() {
  OvQuickPlayManager quick(manager_);
  const int64_t type = quick.currentQuickPlayType();
  double alpha = 1.0;
  bool selected = false;
  if (!quick.quickPlayEnabled()) {
    alpha = 0.5;
  } else if ((type >= 6 && type <= 9) || type > 10) {
    selected = quick.isQuickPlayON();
  } else if (manager_.isStreamingPlay()) {
    alpha = 0.5;
  } else {
    selected = quick.isQuickPlayON();
  }
  quickPlayBtn_->setProperty("alpha", alpha);
  quickPlayBtn_->setCheckable(true);
  quickPlayBtn_->setChecked(selected);
  // The button's own colours, faded while it cannot act; a ring marks it on.
  const QPixmap face = ui::ImageStore::named(QStringLiteral("btn_quick_play"), QSize(28, 28));
  QPixmap shown(face.size());
  shown.fill(Qt::transparent);
  QPainter painter(&shown);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(alpha);
  painter.drawPixmap(0, 0, face);
  if (selected) {
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(QRectF(shown.rect()).adjusted(1, 1, -1, -1));
  }
  painter.end();
  quickPlayBtn_->setIcon(QIcon(shown));
  quickPlayBtn_->setIconSize(QSize(28, 28));
}

// ---- Volume and visualiser areas ------------------------------------------------------------------

void MusicViewController::switchVolumeView() {
  volumeView_->hide();
  dlnaVolumeSlider_->hide();
  if (manager_.playOutputMode() == MusicPlayOutputModeRenderer) {
    dlnaVolumeSlider_->show();
    dlnaVolumeSlider_->update();
  } else if (manager_.playOutputMode() == MusicPlayOutputModeDevice) {
    volumeView_->show();
    volumeView_->update();
  }
}

void MusicViewController::updateVolumeAreaVisible() {
  const nowplaying::OutputDevice device = nowplaying::NowPlayingEnvironment::current().outputDevice();
  if (device.deviceType == OvDeviceTypeUSBAudio && manager_.playOutputMode() == MusicPlayOutputModeDevice)
    volumeArea_->hide();
  else
    volumeArea_->setVisible(manager_.canChangeVolume());
}

void MusicViewController::updateVisualizerVisible() {
  visualizerArea_->setVisible(!closeVisualizer_);
  breadCrumbsLbl_->setVisible(!closeVisualizer_);
  breadCrumbsBtn_->setVisible(!closeVisualizer_);
  showVisualizerIcon_->setVisible(closeVisualizer_);
}

void MusicViewController::hideVisualizer() {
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
  visualizerView_->hide();
  dsdVisualizerView_->hide();
  auto item = manager_.selectedMediaItem();
  const platform::Url url = item ? item->assetURL() : platform::Url();
  const bool streamingURL = item && (OvAppleMusicUtil::isAppleMusicURL(url) || OvSpotifyUtil::isSpotifyURL(url));
  const int storage = item ? nowplaying::NowPlayingEnvironment::current().storageType(url) : 0;
  const auto choice = nowplaying::visualizerChoice(
      streamingURL, manager_.playOutputMode() == MusicPlayOutputModeRenderer, item && OVUtility::isNASURL(url), storage,
      manager_.DSDPlaying(), manager_.currentOutputMode());
  const bool unused = choice == nowplaying::VisualizerChoice::Streaming;
  streamingLbl_->setVisible(unused);
  if (unused) streamingLbl_->setText(ui::Strings::ids("IDS_LBL_STREAMING"));
  visualizerView_->model().setUnused(unused);
  dsdVisualizerView_->model().setUnused(unused);
  if (choice == nowplaying::VisualizerChoice::LevelMeter)
    dsdVisualizerView_->show();
  else if (choice == nowplaying::VisualizerChoice::Spectrum || unused)
    visualizerView_->show();
  visualizerView_->update();
}

// ---- Song -----------------------------------------------------------------------------------------

void MusicViewController::updateSongInfo() {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  updateArtwork(false);
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->stopAnimation();
  setBreadCrumbTitle();
  songTitleLbl_->setText(qs(item->title().value_or(std::string())));
  albumTitleLbl_->setText(qs(item->artist().value_or(std::string())) + QStringLiteral("/") +
                          qs(item->albumTitle().value_or(std::string())));
  isFavorite_ = item->favorite() > 0;
  updateFavoriteIcon();
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->startAnimation();
}

void MusicViewController::updateFavoriteIcon() {
  favoriteView_->setPixmap(isFavorite_ ? tinted(QStringLiteral("icon_play_favorite"), 18, QColor(255, 80, 110)) : QPixmap());
}

void MusicViewController::setBreadCrumbTitle() {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  breadCrumbsLbl_->setText(qs(nowplaying::breadcrumbText(*item, OVUtility::deviceTypeOfMediaItem(item.get()))));
}

void MusicViewController::updateTickerAnimation() {
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->stopAnimation();
  songTitleLbl_->startAnimation();
  albumTitleLbl_->startAnimation();
}

void MusicViewController::updateArtwork(bool cacheOnly) {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  const double side = nowplaying::artworkSide(item.get(), kArtworkPixels);
  ArtworkImageCacheManager::Image image = cache.cacheImageWithMediaItem(*item, side, side);
  if (!image && !cacheOnly) {
    // Decoded on the cache's queue; a later track's request replaces this one.
    artworkIdentifier_ = cache.asyncLoadImageWithMediaItem(item, side, side, platform::kOperationQueuePriorityHigh);
  }
  artworkItem_ = item;
  noArtwork_ = !image;
  artwork_ = image ? mediacell::pixmapFromImage(*image, devicePixelRatioF())
                   : ui::ImageStore::named(QStringLiteral("noimage_l"), QSize(320, 320));
  static_cast<ArtworkButton*>(artworkBtn_)->setImage(artwork_);
}

void MusicViewController::updateArtAndInfoVisible() {
  artworkBtn_->show();
  infoView_->setVisible(showInfo_);
}

void MusicViewController::switchArtworkOrInfo() {
  showInfo_ = !showInfo_;
  if (showInfo_) updatePlayMusicInfo();
  // The flip: the panel turns in over the artwork or away from it.
  infoView_->show();
  artworkBtn_->show();
  auto* effect = new QGraphicsOpacityEffect(infoView_);
  infoView_->setGraphicsEffect(effect);
  QPointer<MusicViewController> self(this);
  const bool showing = showInfo_;
  ui::Anim::run(
      infoView_, kFlipMs, showing ? 0.0 : 1.0, showing ? 1.0 : 0.0,
      [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); },
      [self](bool) {
        if (!self) return;
        self->infoView_->setGraphicsEffect(nullptr);
        self->updateArtAndInfoVisible();
      });
}

void MusicViewController::updatePlayMusicInfo() {
  infoView_->setMediaItem(manager_.selectedMediaItem());
  infoView_->setAudioFormatType(manager_.selectedMediaItemAudioFormatType());
  const bool streaming = manager_.isStreamingPlay();
  infoView_->setInputSamplingRate(streaming ? 0 : manager_.selectedMediaItemSamplingrate());
  infoView_->setBitCount(streaming ? 0 : manager_.selectedMediaItemBitCount());
}

void MusicViewController::updateLyrics() {
  auto item = manager_.selectedMediaItem();
  const std::string lyrics = item ? item->lyrics().value_or(std::string()) : std::string();
  lyricsTV_->clear();
  if (!lyrics.empty()) {
    lyricsTV_->setPlainText(QStringLiteral("\n") + qs(lyrics));
    QTextCursor cursor(lyricsTV_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(shell::isPad() ? 30 : 22, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat chars;
    chars.setFont(ui::Fonts::system(shell::isPad() ? 18 : 16));
    chars.setForeground(Qt::white);
    cursor.mergeCharFormat(chars);
    showLyricsBtn_->show();
    lyricsTV_->moveCursor(QTextCursor::Start);
  } else {
    showLyricsBtn_->hide();
    closeLyrics(false);
  }
}

void MusicViewController::showLyrics(bool animated) {
  if (lyricsScrollTop_) {
    lyricsTV_->moveCursor(QTextCursor::Start);
    lyricsScrollTop_ = false;
  }
  auto* effect = new QGraphicsOpacityEffect(lyricsArea_);
  effect->setOpacity(0);
  lyricsArea_->setGraphicsEffect(effect);
  lyricsArea_->show();
  lyricsArea_->raise();
  QPointer<QWidget> area(lyricsArea_);
  ui::Anim::run(
      lyricsArea_, animated ? kLyricsFadeMs : 0, 0.0, 1.0, [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); },
      [area](bool) {
        if (area) area->setGraphicsEffect(nullptr);
      });
}

void MusicViewController::closeLyrics(bool animated) {
  if (!lyricsArea_->isVisible()) return lyricsArea_->hide();
  auto* effect = new QGraphicsOpacityEffect(lyricsArea_);
  lyricsArea_->setGraphicsEffect(effect);
  QPointer<QWidget> area(lyricsArea_);
  ui::Anim::run(
      lyricsArea_, animated ? kLyricsFadeMs : 0, 1.0, 0.0, [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); },
      [area](bool) {
        if (!area) return;
        area->hide();
        area->setGraphicsEffect(nullptr);
      });
}

// ---- Format and output --------------------------------------------------------------------------

void MusicViewController::setSamplingText(QLabel* value, QLabel* unit, const std::string& text) {
  // "96kHz" shows as a large number and a small unit.
  QString number = qs(text), suffix;
  for (const QString& u : {QStringLiteral("MHz"), QStringLiteral("kHz"), QStringLiteral("Hz")}) {
    if (number.endsWith(u)) {
      suffix = u;
      number.chop(u.size());
      break;
    }
  }
  value->setText(number);
  unit->setText(suffix);
}

void MusicViewController::updateInput() {
  const bool streaming = manager_.isStreamingPlay();
  const auto input = nowplaying::inputDisplay(streaming, manager_.selectedMediaItemAudioFormatType(),
                                              manager_.selectedMediaItemSamplingrate(),
                                              manager_.selectedMediaItemBitCount());
  inputHiRes_ = input.hiRes;
  formatLbl_->setText(qs(input.formatText));
  const QColor background = ui::ColorStore::named(input.hiRes ? QStringLiteral("FormatLbl_BG_HighRes")
                                                              : QStringLiteral("FormatLbl_BG_NotHR"));
  formatLbl_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 1px; padding: 0 4px; }")
                                .arg(background.name()));
  const QColor color = ui::ColorStore::named(input.hiRes ? QStringLiteral("InputSamplingLbl_TXT_HR")
                                                         : QStringLiteral("InputSamplingLbl_TXT_NotHR"));
  for (QLabel* l : {inputSamplingLbl_, inputUnionLbl_})
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name()));
  setSamplingText(inputSamplingLbl_, inputUnionLbl_, input.samplingText);
}

void MusicViewController::updateOutputSamplingRate(uint32_t rate) {
  rate = nowplaying::displayedOutputRate(manager_.currentOutputMode(), rate, manager_.selectedMediaItemSamplingrate());
  visualizerView_->model().setOutputSamplingRate(rate);
  if (manager_.isStreamingPlay()) {
    setSamplingText(outputSamplingLbl_, outputUnionLbl_, "-----");
    rate = 0;
  } else {
    setSamplingText(outputSamplingLbl_, outputUnionLbl_, OVUtility::stringFromSamplingRate(rate));
  }
  infoView_->setOutputSamplingRate(rate);

  nowplaying::NowPlayingEnvironment& environment = nowplaying::NowPlayingEnvironment::current();
  nowplaying::OutputFacts facts;
  facts.onRenderer = manager_.playOutputMode() == MusicPlayOutputModeRenderer;
  if (manager_.udn()) facts.renderer = environment.renderer(*manager_.udn());
  facts.device = environment.outputDevice();
  facts.dacModelName2 = environment.dacModelName2(facts.device.deviceName);
  facts.lhdcPlaying = manager_.isLHDCPlaying();
  const nowplaying::OutputBadge badge = nowplaying::outputBadge(facts);
  outputKnown_ = badge.known;
  outputLbl_->setText(qs(badge.text));
  const QColor background = ui::ColorStore::named(badge.known ? QStringLiteral("FormatLbl_BG_HighRes")
                                                              : QStringLiteral("FormatLbl_BG_NotHR"));
  outputLbl_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 1px; padding: 0 4px; }")
                                .arg(background.name()));
  const QColor color = ui::ColorStore::named(badge.known ? QStringLiteral("InputSamplingLbl_TXT_HR")
                                                         : QStringLiteral("InputSamplingLbl_TXT_NotHR"));
  for (QLabel* l : {outputSamplingLbl_, outputUnionLbl_})
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name()));
  visualizerView_->model().setOtherDAC(badge.otherDAC);
  dsdVisualizerView_->model().setOtherDAC(badge.otherDAC);

  auto item = manager_.selectedMediaItem();
  const bool mediaServer = nowplaying::isMediaServerItem(item.get());
  const int storage = item ? environment.storageType(item->assetURL()) : 0;
  dsdVisualizerView_->model().setSourceType(nowplaying::dsdSourceType(item != nullptr, mediaServer, storage, facts.onRenderer));
  layoutViews();
}

void MusicViewController::updateDeviceInfo() {
  nowplaying::NowPlayingEnvironment& environment = nowplaying::NowPlayingEnvironment::current();
  nowplaying::OutputFacts facts;
  facts.onRenderer = manager_.playOutputMode() == MusicPlayOutputModeRenderer;
  if (manager_.udn()) facts.renderer = environment.renderer(*manager_.udn());
  facts.device = environment.outputDevice();
  const nowplaying::PanelDevice device = nowplaying::panelDevice(facts);
  infoView_->setDeviceName(device.deviceName);
  infoView_->setDeviceDacName(device.deviceDacName);
}

QString MusicViewController::inputSamplingText() const { return inputSamplingLbl_->text() + inputUnionLbl_->text(); }
QString MusicViewController::outputSamplingText() const { return outputSamplingLbl_->text() + outputUnionLbl_->text(); }
QString MusicViewController::outputBadgeText() const { return outputLbl_->text(); }
QString MusicViewController::formatBadgeText() const { return formatLbl_->text(); }

// ---- Menus ----------------------------------------------------------------------------------------

void MusicViewController::settingMode() {
  auto item = manager_.selectedMediaItem();
  const int64_t source = item ? OVUtility::deviceTypeOfMediaItem(item.get()) : -1;
  const bool streaming = source == DeviceTypeSpotify || source == DeviceTypeAppleMusic;
  // Only the up-next list is offered yet; the other entries follow with their screens.
  std::vector<ui::ActionSheet::Action> actions = {
      {ui::Strings::ids(isFavorite_ && !streaming ? "IDS_LBL_DELETE_FAVORITE" : "IDS_LBL_ADD_FAVORITE"), false},
      {ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"), false},
      {ui::Strings::ids("IDS_LBL_NEXTPLAY_MUSIC"), !streaming},
      {ui::Strings::ids("IDS_LBL_SHARE_MUSIC"), false},
      {ui::Strings::ids("IDS_LBL_SETTING_PLAYSETTING"), false},
      {ui::Strings::ids("IDS_LBL_EQUALIZER_SETTING"), false},
      {ui::Strings::ids("IDS_LBL_SURROUND_SETTING"), false},
      {ui::Strings::ids("IDS_LBL_MENU_QUICK_PLAY_SETTING"), false},
      {ui::Strings::ids("IDS_BTN_CANCEL"), true},
  };
  QPointer<MusicViewController> self(this);
  ui::ActionSheet sheet(item ? qs(item->title().value_or(std::string())) : QString(), std::move(actions),
                        [self](int index) {
                          if (self && index == 2) self->showMusicTapped();
                        });
  sheet.showFrom(settingBtn_);
}

void MusicViewController::showMusicTapped() {
  nextMusicDialog_ = NextMusicDialogView::showWithHandler(manager_, [](DialogBaseView&, int64_t) {});
}

// ---- Layout ---------------------------------------------------------------------------------------

void MusicViewController::resizeEvent(QResizeEvent* event) {
  shell::ContentScreen::resizeEvent(event);
  layoutViews();
}

void MusicViewController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
}

void MusicViewController::layoutViews() {
  if (!seekView_) return;
  geometry_ = nowplaying::musicViewLayout(width(), height(), shell::isPad(), closeVisualizer_);
  const auto& g = geometry_;
  const QRect header = g.header;
  closeBtn_->setGeometry(header.x() + 6, header.y() + 6, 32, 32);
  settingBtn_->setGeometry(header.right() - 38, header.y() + 6, 32, 32);
  titleView_->setGeometry(header.x() + 48, header.y() + 4, std::max(0, header.width() - 96), 36);

  visualizerArea_->setGeometry(g.visualizerArea);
  const QRect inner(0, 0, g.visualizerArea.width(), std::max(0, g.visualizerArea.height() - 18));
  const QSize gauge(int(inner.height() * meters::VisualizerView::kGaugePixelWidth / meters::VisualizerView::kGaugePixelHeight),
                    inner.height());
  const QRect meter(QPoint((inner.width() - std::min(gauge.width(), inner.width())) / 2, 0),
                    QSize(std::min(gauge.width(), inner.width()), inner.height()));
  visualizerView_->setGeometry(meter);
  dsdVisualizerView_->setGeometry(meter);
  streamingLbl_->setGeometry(inner);
  const QRect crumbs(g.visualizerArea.x(), g.visualizerArea.bottom() - 17, g.visualizerArea.width(), 18);
  breadCrumbsLbl_->setGeometry(crumbs);
  breadCrumbsBtn_->setGeometry(crumbs);
  showVisualizerIcon_->setGeometry(g.showVisualizerIcon);

  artworkArea_->setGeometry(g.artworkArea);
  artworkBtn_->setGeometry(artworkArea_->rect());
  infoView_->setGeometry(artworkArea_->rect());
  lyricsArea_->setGeometry(artworkArea_->rect());
  showLyricsBtn_->setGeometry(g.artworkArea.right() - 34, g.artworkArea.bottom() - 34, 30, 30);

  // Format row: badge, rate and unit on the left; the output's on the right.
  const QRect f = g.formatArea;
  const QFont badgeFont = ui::Fonts::bold(g.formatFontSize);
  const QFont rateFont = ui::Fonts::bold(g.formatFontSize + 6);
  const QFont unitFont = ui::Fonts::system(g.formatFontSize);
  for (QLabel* l : {formatLbl_, outputLbl_}) l->setFont(badgeFont);
  for (QLabel* l : {inputSamplingLbl_, outputSamplingLbl_}) l->setFont(rateFont);
  for (QLabel* l : {inputUnionLbl_, outputUnionLbl_}) l->setFont(unitFont);
  auto place = [&f](QLabel* l, int x, int minWidth) {
    const int w = std::max(minWidth, l->sizeHint().width());
    l->setGeometry(x, f.y(), w, f.height());
    return x + w;
  };
  int x = place(formatLbl_, f.x(), int(g.scale * 44)) + 6;
  x = place(inputSamplingLbl_, x, 0) + 2;
  place(inputUnionLbl_, x, 0);
  formatArrowLbl_->setGeometry(f.x() + f.width() / 2 - 6, f.y(), 12, f.height());
  const int outWidth = std::max(int(g.scale * 44), outputLbl_->sizeHint().width());
  const int rightWidth = outWidth + 6 + outputSamplingLbl_->sizeHint().width() + 2 + outputUnionLbl_->sizeHint().width();
  int ox = std::max(f.x() + f.width() / 2 + 10, f.right() + 1 - rightWidth);
  ox = place(outputLbl_, ox, outWidth) + 6;
  ox = place(outputSamplingLbl_, ox, 0) + 2;
  place(outputUnionLbl_, ox, 0);

  seekView_->setGeometry(g.seek);
  favoriteView_->setGeometry(g.songTitle.x(), g.songTitle.y() + (g.songTitle.height() - 18) / 2, 18, 18);
  songTitleLbl_->setGeometry(g.songTitle.adjusted(22, 0, -22, 0));
  albumTitleLbl_->setGeometry(g.albumTitle.adjusted(8, 0, -8, 0));

  // Transport: repeat, previous, play, next, shuffle; quick play at the far left of the row.
  const QRect t = g.transport;
  const int play = g.playSide, side = g.buttonSide;
  const int cx = t.center().x(), cy = t.center().y();
  playPauseBtn_->setGeometry(cx - play / 2, t.y(), play, play);
  const int gap = std::max(8, (t.width() - play - 4 * side) / 6);
  goBackBtn_->setGeometry(cx - play / 2 - gap - side, cy - side / 2, side, side);
  goForwardBtn_->setGeometry(cx + play / 2 + gap, cy - side / 2, side, side);
  repeatBtn_->setGeometry(goBackBtn_->x() - gap - side, cy - side / 2, side, side);
  shuffleBtn_->setGeometry(goForwardBtn_->geometry().right() + 1 + gap, cy - side / 2, side, side);
  quickPlayBtn_->setGeometry(header.right() - 76, header.y() + 6, 32, 32);
  for (QPushButton* b : {goBackBtn_, goForwardBtn_, repeatBtn_, shuffleBtn_, playPauseBtn_})
    if (const QString name = b->property("imageName").toString(); !name.isEmpty()) setButtonImage(b, name);
  volumeArea_->setGeometry(g.volumeArea);
  progressView_->setGeometry(g.artworkArea.center().x() - 60, g.artworkArea.center().y() - 16, 120, 32);
  progressView_->raise();
}

namespace screens {

void registerNowPlayingScreens() {
  shell::registerContentScreenMaker(ViewTypeMusic, [] { return new MusicViewController(shell::listPlayManager()); });
}

}  // namespace screens
