/*
 * Shows the playing song, its format and output rates, meters, a seek bar and the playback
 * controls in a panel docked beside the app's lists, all fed by one MusicPlayManager. The
 * constructor builds the widgets once; panelWillAppear subscribes to notifications and reads each
 * part afresh, and panelDidDisappear ends the subscriptions, so the widgets then keep what they
 * last showed. Taps call the manager or open a screen, and notifications lead back to small update
 * methods that mostly re-read the manager's state instead of trusting the message. Event filters
 * watch the scroll area's viewport and the column inside it, so the artwork shrinks or hides
 * before the column has to scroll.
 */
#include "screens/nowplaying/PlayerPanelView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <algorithm>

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
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/HeldSkipButtons.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "screens/nowplaying/NowPlayingControls.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "screens/nowplaying/VolumeView.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/list/OvTableViewController.h"
#include "platform/UserDefaults.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "streaming/urls/OvSpotifyUtil.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

using nowplaying::qs;

namespace {

// The song's streaming service is signed out (Apple Music without its user token, Spotify's
// account signed out).
bool signedOutStreamingSong(const BaseMediaItem& item) {
  const int64_t source = OVUtility::deviceTypeOfMediaItem(&item);
  // The token is read from the stored defaults on each call, so a sign-out takes effect at the
  // next updateSongInfo without anything being kept here.
  if (source == DeviceTypeAppleMusic)
    return platform::UserDefaults::standard().stringForKey(MusicPlayManager::kAppleMusicUserTokenKey).empty();
  if (source != DeviceTypeSpotify) return false;
  auto account = OvSpotifyRemoteManager::sharedManager();
  // With no account manager the song counts as signed out. The null test must come first, as
  // isLoggedIn is called through the pointer.
  return !account || !account->isLoggedIn();
}

}  // namespace

namespace nowplaying {

// An empty answer means "leave the button as it is", which differs from disabled: applySoundButton
// then changes nothing. For a song from another source than Apple Music, on device output in mode
// 0 with the switch on, the answer is {true, true}; the same song in mode 1 gives {false, false},
// so a lit switch is drawn off while it has no effect.
std::optional<SoundButtonLook> soundButtonLook(bool hasItem, int64_t playOutputMode, int currentOutputMode,
                                               int64_t source, bool switchOn) {
  if (!hasItem) return std::nullopt;
  // A renderer, DoP output and the streaming service's own player take no sound processing.
  if (playOutputMode == MusicPlayOutputModeRenderer) return SoundButtonLook{false, false};
  // The renderer was answered above, so from here on just device output goes further; another play
  // output mode leaves the button untouched.
  if (playOutputMode != MusicPlayOutputModeDevice) return std::nullopt;
  if (currentOutputMode == 1) return SoundButtonLook{false, false};
  // Modes 0 and 1 are the ones with a rule. Another value keeps the last look instead of guessing
  // one.
  if (currentOutputMode != 0) return std::nullopt;
  if (source == DeviceTypeAppleMusic) return SoundButtonLook{false, false};
  return SoundButtonLook{true, switchOn};
}

}  // namespace nowplaying

namespace {

// The function object lives inside the function, so it is built on first use and a registration
// works whatever order static objects start in. It is empty until registerEqualizerScreenMaker
// runs, and calling an empty std::function throws, so callers test it first.
std::function<ui::Screen*(int64_t)>& equalizerMaker() {
  static std::function<ui::Screen*(int64_t)> maker;
  return maker;
}

}  // namespace

// No notification is observed yet: that waits for panelWillAppear. The scheduler is passed on to
// the tickers and the seek view, so it must be set before buildViews runs.
PlayerPanelView::PlayerPanelView(MusicPlayManager& manager, QWidget* parent, ui::Scheduler* scheduler)
    : shell::PlayerPanel(parent), manager_(manager), scheduler_(scheduler) {
  setObjectName(QStringLiteral("PlayerPanelView"));
  buildViews();
}

PlayerPanelView::~PlayerPanelView() {
  // A held skip button is let go first, while the manager and the buttons still exist. The
  // handlers capture this, so they are dropped before the panel comes apart. The child widgets are
  // deleted later, by QWidget's own destructor, which is why seekView_ can still be called here.
  endLongPresses();
  observers_.clear();
  seekView_->inactive();
}

// ---- Views ------------------------------------------------------------------------------------------

void PlayerPanelView::buildViews() {
  QPalette palette = this->palette();
  const QColor text = ui::Appearance::palette().color(QPalette::Text);
  // The colours go into the panel's own palette, from which child widgets without colours of their
  // own inherit them.
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  setPalette(palette);
  // The parts stand in a column the panel's height cannot squeeze: the artwork gives up room
  // first (fitArtwork), and a window too short even without it scrolls the column.
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setObjectName(QStringLiteral("oPanelScrollArea"));
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A resizable column follows the viewport's size but is not made smaller than its minimum, and
  // that minimum is what makes the scroll bar appear in a short window.
  scrollArea_->setWidgetResizable(true);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->viewport()->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scrollArea_);
  // Made without a parent because setWidget, at the end of this method, hands it to the scroll
  // area. Widgets created below with the panel as parent move under the column when they are added
  // to its layout.
  columnWidget_ = new QWidget;
  columnWidget_->setObjectName(QStringLiteral("oPanelColumn"));
  columnWidget_->setAutoFillBackground(false);
  columnWidget_->installEventFilter(this);
  auto* column = new QVBoxLayout(columnWidget_);
  column->setContentsMargins(16, 16, 16, 12);
  column->setSpacing(6);

  auto* artwork = new nowplaying::ArtworkButton(this);
  artworkBtn_ = artwork;
  artworkBtn_->setObjectName(QStringLiteral("oArtworkIV"));
  // The fixed size also sets the minimum height, which fitArtwork reads back to learn how much of
  // the column the artwork takes.
  artworkBtn_->setFixedSize(kArtworkSide, kArtworkSide);
  artwork->setImage(ui::ImageStore::named(QStringLiteral("noimage_s"), QSize(kArtworkSide, kArtworkSide)));
  // The artwork opens the full now-playing screen through the window that docks the panel (or
  // the container's tab).
  connect(artworkBtn_, &QPushButton::clicked, this, [this] {
    // The parents are searched at the tap, not when the button is built, so the answer fits
    // wherever the panel sits by then. The nearest dock or container wins, and with neither above
    // it the tap does nothing.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (auto* dock = qobject_cast<shell::PlayerPanelDock*>(w)) return dock->showNowPlaying();
      if (auto* container = qobject_cast<shell::ListContainerViewController*>(w)) return container->showPlayMusic();
    }
  });
  column->addWidget(artworkBtn_, 0, Qt::AlignHCenter);

  auto ticker = [this](const char* name, QFont font, QColor color) {
    auto* t = new TickerLabel(this, scheduler_);
    t->setObjectName(QString::fromLatin1(name));
    t->setFont(font);
    t->setTextColor(color);
    t->setTextAlignment(1);
    // The height comes from the font, not from the text, so a song with no artist or an emptied
    // queue leaves the line's room in place and the parts below do not jump.
    t->setFixedHeight(QFontMetrics(font).height() + 4);
    return t;
  };
  songTitleLbl_ = ticker("oSongTitleLbl", ui::TypeScale::font(24, true), text);
  artistLbl_ = ticker("oArtistLbl", ui::TypeScale::font(15), ui::Appearance::secondaryText());
  albumTitleLbl_ = ticker("oAlbumTitleLbl", ui::TypeScale::font(15), ui::Appearance::secondaryText());
  for (TickerLabel* t : {songTitleLbl_, artistLbl_, albumTitleLbl_}) column->addWidget(t);

  // The source's format and rate, then the output's.
  auto* formats = new QHBoxLayout;
  formats->setSpacing(4);
  formatLbl_ = new nowplaying::BadgeLabel(this, "oFormatLbl", 11);
  inputSamplingLbl_ = nowplaying::label(this, "oInputSamplingLbl", 17, true);
  inputUnionLbl_ = nowplaying::label(this, "oInputUnionLbl", 11);
  outputLbl_ = new nowplaying::BadgeLabel(this, "oOutputLbl", 11);
  outputSamplingLbl_ = nowplaying::label(this, "oOutputSamplingLbl", 17, true);
  outputUnionLbl_ = nowplaying::label(this, "oOutputUnionLbl", 11);
  auto* arrow = nowplaying::label(this, "oFormatArrowLbl", 14);
  arrow->setText(QStringLiteral("\u25B8"));
  // The format and the rates show whole; the output's name gives way, shortened (a sound
  // server's or a card's name is longer than the panel has room for). An explicit minimum
  // width would let the layout squeeze the format's badge to it.
  for (nowplaying::BadgeLabel* badge : {formatLbl_, outputLbl_}) badge->setLeastWidth(44);
  formatLbl_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  for (QLabel* whole : {inputSamplingLbl_, inputUnionLbl_, outputSamplingLbl_, outputUnionLbl_})
    whole->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The unit right after the number, so the rate reads "96kHz" as the song rows' badges write it.
  auto rate = [](QLabel* number, QLabel* unit) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(number);
    pair->addWidget(unit, 0, Qt::AlignBottom);
    return pair;
  };
  formats->addWidget(formatLbl_);
  formats->addLayout(rate(inputSamplingLbl_, inputUnionLbl_));
  // The equal stretches on both sides of the arrow share the spare width, so it stays midway
  // between the source's group and the output's.
  formats->addStretch(1);
  formats->addWidget(arrow);
  formats->addStretch(1);
  formats->addWidget(outputLbl_);
  formats->addLayout(rate(outputSamplingLbl_, outputUnionLbl_));
  column->addLayout(formats);

  visualizerArea_ = new QWidget(this);
  visualizerArea_->setObjectName(QStringLiteral("oVisualizerArea"));
  // The gauge's 96 px and the room for the meters' caption above it and, centred, below.
  visualizerArea_->setFixedHeight(96 + 2 * meters::kCaptionRoom);
  // Both meters and both labels lie on top of each other in this area without a layout.
  // placeMeters sets their geometry, and switchVisualizerView passes all four on together when the
  // choice between them may have changed.
  visualizerView_ = new meters::VisualizerView(true, visualizerArea_);
  visualizerView_->setPlayManager(&manager_);
  visualizerView_->setObjectName(QStringLiteral("oVisualizerView"));
  dsdVisualizerView_ = new meters::RateMeterView(true, visualizerArea_);
  dsdVisualizerView_->setObjectName(QStringLiteral("oDSDVisualizerView"));
  dsdVisualizerView_->setPlayManager(&manager_);
  // The meters' badge and caption stand on the panel's light ground.
  visualizerView_->setGround(ui::Appearance::panelGround());
  dsdVisualizerView_->setGround(ui::Appearance::panelGround());
  streamingLbl_ = nowplaying::label(visualizerArea_, "oStreamingLbl", 15, true);
  streamingLbl_->setAlignment(Qt::AlignCenter);
  // The visualizer area has the default palette's dark text, and this label sits on the dark screen.
  streamingLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryTextOnDark().name()));
  streamingLbl_->hide();
  // With no sound card the music plays on unheard: left unsaid, the user meets silence with no
  // reason. It is said where the meters would show the sound.
  noSoundCardLbl_ = nowplaying::label(visualizerArea_, "oNoSoundCardLbl", 13, false);
  noSoundCardLbl_->setAlignment(Qt::AlignCenter);
  noSoundCardLbl_->setWordWrap(true);
  noSoundCardLbl_->setText(ui::Strings::ids("IDS_LBL_MUSICPLAY_NO_SOUND_CARD"));
  // With the meters hidden the sentence stands on the panel's own light ground.
  noSoundCardLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::text().name()));
  noSoundCardLbl_->hide();
  // Installed after the four children are made, since the filter's resize branch calls
  // placeMeters, which touches each of them.
  visualizerArea_->installEventFilter(this);
  column->addWidget(visualizerArea_);
  showVisualizerBtn_ = nowplaying::flatButton(this, "oShowVisualizerBtn");
  showVisualizerBtn_->setIcon(QIcon(ui::ImageStore::named(QStringLiteral("icon_show_visualizer"), QSize(24, 24))));
  showVisualizerBtn_->setIconSize(QSize(24, 24));
  showVisualizerBtn_->hide();
  connect(showVisualizerBtn_, &QPushButton::clicked, this, [this] { showVisualizer(); });
  column->addWidget(showVisualizerBtn_, 0, Qt::AlignHCenter);

  seekView_ = new MusicPlaySeekView(manager_, this, scheduler_);
  seekView_->setMinimumHeight(44);
  column->addWidget(seekView_);

  auto button = [this](const char* name) {
    QPushButton* b = nowplaying::flatButton(this, name);
    b->setFixedSize(40, 40);
    return b;
  };
  playPauseBtn_ = button("oPlayPauseBtn");
  // Sizes have to be set before pictures, because setButtonImage takes the icon's side from the
  // button's width: 52 gives a 44 pixel icon here, and the other buttons' 40 gives 32.
  playPauseBtn_->setFixedSize(52, 52);
  goBackBtn_ = button("oGoBackBtn");
  goForwardBtn_ = button("oGoForwardBtn");
  repeatBtn_ = button("oRepeatBtn");
  shuffleBtn_ = button("oShuffleBtn");
  setButtonImage(goBackBtn_, QStringLiteral("btn_playback_back_off"));
  setButtonImage(goForwardBtn_, QStringLiteral("btn_playback_next_off"));
  auto* transport = new QHBoxLayout;
  transport->addStretch(1);
  for (QPushButton* b : {repeatBtn_, goBackBtn_, playPauseBtn_, goForwardBtn_, shuffleBtn_}) {
    transport->addWidget(b);
    transport->addStretch(1);
  }
  column->addLayout(transport);
  connect(playPauseBtn_, &QPushButton::clicked, this, [this] { playAndPause(); });
  connect(goBackBtn_, &QPushButton::clicked, this, [this] { goBack(); });
  connect(goForwardBtn_, &QPushButton::clicked, this, [this] { goForward(); });
  connect(repeatBtn_, &QPushButton::clicked, this, [this] { switchRepeatMode(); });
  connect(shuffleBtn_, &QPushButton::clicked, this, [this] { switchPlayMode(); });
  // The first flag picks the direction and the second tells the start of a hold from its end, so
  // each long press reaches the manager as a pair of calls. A plain click still goes through the
  // clicked connections above.
  heldSkip_ = new nowplaying::HeldSkipButtons(
      goBackBtn_, goForwardBtn_, [this](bool back, bool began) { back ? longPressGoBack(began) : longPressGoForward(began); },
      this);

  equalizerBtn_ = button("oEqualizerBtn");
  surroundBtn_ = button("oSurroundBtn");
  setButtonImage(equalizerBtn_, QStringLiteral("btn_playback_equalizer_off"));
  setButtonImage(surroundBtn_, QStringLiteral("btn_playback_sound_off"));
  connect(equalizerBtn_, &QPushButton::clicked, this, [this] { switchEqualizerOn(); });
  connect(surroundBtn_, &QPushButton::clicked, this, [this] { switchSurroundOn(); });
  auto* sound = new QHBoxLayout;
  sound->addStretch(1);
  sound->addWidget(equalizerBtn_);
  sound->addSpacing(24);
  sound->addWidget(surroundBtn_);
  sound->addStretch(1);
  column->addLayout(sound);

  volumeArea_ = new QWidget(this);
  volumeArea_->setObjectName(QStringLiteral("oVolumeArea"));
  volumeView_ = new VolumeView(manager_, volumeArea_);
  volumeView_->setObjectName(QStringLiteral("oVolumeSlider"));
  dlnaVolumeSlider_ = new DLNAVolumeSlider(manager_, volumeArea_);
  dlnaVolumeSlider_->setObjectName(QStringLiteral("oDLNAVolumeSlider"));
  auto* volume = new QHBoxLayout(volumeArea_);
  volume->setContentsMargins(4, 0, 4, 0);
  auto* low = new QLabel(volumeArea_);
  low->setPixmap(ui::ImageStore::named(QStringLiteral("icon_volume_low"), QSize(16, 16)));
  auto* high = new QLabel(volumeArea_);
  high->setPixmap(ui::ImageStore::named(QStringLiteral("icon_volume_high"), QSize(16, 16)));
  volume->addWidget(low);
  // Both sliders share one place in the row with the same stretch. A hidden widget takes no room
  // in a layout, so when one is hidden the other fills the width between the icons.
  volume->addWidget(volumeView_, 1);
  volume->addWidget(dlnaVolumeSlider_, 1);
  volume->addWidget(high);
  column->addWidget(volumeArea_);
  // The last stretch gathers spare height below the controls; without it the layout would spread
  // it among the rows.
  column->addStretch(1);
  // QScrollArea needs the widget's layout to be in place before setWidget, so this follows the
  // building of the column. From here the scroll area owns the column.
  scrollArea_->setWidget(columnWidget_);

  // Over the artwork while the controller prepares a song.
  progressView_ = nowplaying::busyView(artworkBtn_, "oProgressView");
  progressView_->move(kArtworkSide / 2 - nowplaying::kBusySide / 2, kArtworkSide / 2 - nowplaying::kBusySide / 2);
  progressView_->hide();
}

void PlayerPanelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The viewport and the column do not fill their own backgrounds, so this ground shows through
  // behind the parts. The line at x = 0 marks the panel off from what stands to its left.
  painter.fillRect(rect(), ui::Appearance::panelGround());
  painter.setPen(ui::Appearance::separator());
  painter.drawLine(0, 0, 0, height());
}

void PlayerPanelView::placeMeters() {
  // The gauge keeps its proportions, centred in the area below the meters' caption.
  const QRect inner = visualizerArea_->rect();
  const QRect meter = meters::meterRect(inner);
  visualizerView_->setGeometry(meter);
  dsdVisualizerView_->setGeometry(meter);
  streamingLbl_->setGeometry(inner);
  // The sentence wraps, so it is kept 8 pixels clear of each side edge.
  noSoundCardLbl_->setGeometry(inner.adjusted(8, 0, -8, 0));
}

// Finds the largest square the other parts leave room for. With a viewport 300 wide and 600 high,
// side margins of 16, spacing 6 and other parts needing 380, the width allows 300 - 32 = 268 and
// the height 600 - 380 - 6 = 214, so the side is 214 unless kArtworkSide is smaller.
void PlayerPanelView::fitArtwork() {
  QLayout* column = columnWidget_->layout();
  const int spacing = column->spacing();
  // A hidden widget is already left out of the layout's minimum size, so nothing is subtracted for
  // it. isHidden is asked, not isVisible, because it reports the button's own state even while the
  // whole panel is not on screen; isVisible would then say no for artwork that still counts in the
  // minimum.
  const int artwork = artworkBtn_->isHidden() ? 0 : artworkBtn_->minimumHeight() + spacing;
  const int others = column->minimumSize().height() - artwork;
  const QMargins margins = column->contentsMargins();
  const int side = std::min({int(kArtworkSide), scrollArea_->viewport()->width() - margins.left() - margins.right(),
                             scrollArea_->viewport()->height() - others - spacing});
  // A negative side, from a window too short for the other parts, ends here too. The artwork is
  // not lost for good: the next resize or layout change works the side out again and shows it when
  // it fits.
  if (side < kMinimumArtworkSide) {
    artworkBtn_->hide();
    return;
  }
  // Changing the size asks for a new layout, which brings the filter back here. The artwork's own
  // height was taken out of the sum, so the second pass finds the same side, setting an equal size
  // changes nothing, and the cycle ends.
  artworkBtn_->setFixedSize(side, side);
  artworkBtn_->show();
  progressView_->move((side - progressView_->width()) / 2, (side - progressView_->height()) / 2);
}

bool PlayerPanelView::eventFilter(QObject* watched, QEvent* event) {
  // Resized, or a part shown or hidden: the artwork takes what the other parts leave.
  if ((watched == scrollArea_->viewport() && event->type() == QEvent::Resize) ||
      (watched == columnWidget_ && event->type() == QEvent::LayoutRequest))
    fitArtwork();
  if (watched == visualizerArea_) {
    // The meters are in no layout, so this resize is what keeps them in place.
    if (event->type() == QEvent::Resize) placeMeters();
    // Only a tap closes the meters (see now playing's).
    if (nowplaying::endsTap(*event, *visualizerArea_, meterPressed_)) dismissVisualizer();
    // The release stops here and does not reach the area. The press and the other events pass on,
    // after endsTap has had the chance to note them in meterPressed_.
    if (event->type() == QEvent::MouseButtonRelease) return true;
    return false;
  }
  return shell::PlayerPanel::eventFilter(watched, event);
}

// Called when the panel goes away or is destroyed, since a button that disappears while held may
// never get the release that would end the winding.
void PlayerPanelView::endLongPresses() { heldSkip_->cancel(); }

void PlayerPanelView::setButtonImage(QPushButton* button, const QString& name) {
  // A QIcon cannot tell which picture it was made from, so the name is kept on the button as a
  // property. The picture is drawn for the screen's pixel ratio and leaves 4 pixels free on each
  // side of the button.
  button->setProperty("imageName", name);
  const int side = button->width() - 8;
  button->setIcon(QIcon(ui::ImageStore::named(name, QSize(side, side), devicePixelRatioF())));
  button->setIconSize(QSize(side, side));
}

// ---- Container hooks ----------------------------------------------------------------------------------

void PlayerPanelView::panelWillAppear() {
  // Changes made while the panel was away sent it nothing, so every part is read again here. A new
  // part that follows a notification needs its update call in this list as well as in observe, or
  // it shows old state when the panel returns.
  observe();
  seekView_->active();
  progressView_->setVisible(manager_.isProccessing());
  switchVisualizerView();
  switchVolumeView();
  updatePlayPauseButtonImage();
  updateInitRepeatMode();
  updateRepeatButton();
  updateShuffleButton();
  updateSongInfo();
  updateOutputSamplingRate(manager_.outputSamplingRate());
  updateInput();
  updateVisualizerVisible();
  updateVolumeAreaVisible();
  updateMusicAreaVisible();
  updateEqualizerButton();
  updateSurroundButton();
  updateTickerAnimation();
}

void PlayerPanelView::panelDidDisappear() {
  // An artwork load that finishes after this is not heard. Nothing waits for it: the next
  // panelWillAppear runs updateSongInfo, which looks in the cache again and asks anew if the
  // picture is not there.
  endLongPresses();
  seekView_->inactive();
  observers_.clear();
}

void PlayerPanelView::panelDocumentDataDidUpdate() {
  // The library's rescan ends through the container's own reload flow, which waits for the
  // rebuild: media-server and card-reader changes announce themselves the same way.
  updateMusicAreaVisible();
}

void PlayerPanelView::updateTickerAnimation() {
  for (TickerLabel* t : {songTitleLbl_, artistLbl_, albumTitleLbl_}) t->startAnimation();
}

void PlayerPanelView::observe() {
  // Clearing first makes a second appearance without a disappearance replace the handlers instead
  // of doubling them.
  observers_.clear();
  auto& center = platform::NotificationCenter::defaultCenter();
  // For handlers that need nothing from the notification and re-read the manager. The output rate
  // and the artwork report are registered directly below because they need its userInfo.
  auto on = [&](const char* name, std::function<void()> handler) {
    observers_.push_back(center.addObserver(name, nullptr, [handler](const platform::Notification&) { handler(); }));
  };
  on(MusicPlayManagerWillChangeMusicNotification, [this] {
    updateMusicAreaVisible();
    // The nearest list container above the panel refreshes its navigation item; the loop stops
    // there, so an outer container is left alone. With no container above, nothing happens.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* container = qobject_cast<shell::ListContainerViewController*>(w)) {
        container->updateNavigationItemAnimated(true);
        break;
      }
    updateSongInfo();
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    switchVisualizerView();
  });
  // The title and artwork were set when the change was announced. The input and output are read a
  // second time, as the rates may not have been known while the song was opening.
  on(MusicPlayManagerDidChangeMusicNotification, [this] {
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
  });
  // A song that did not start shows nothing of the one before it: no rates, no levels.
  on(MusicPlayManagerDidFailToStartMusicNotification, [this] {
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    visualizerView_->clear();
    dsdVisualizerView_->clear();
  });
  on(MusicPlayManagerDidChangePlayingNotification, [this] { updatePlayPauseButtonImage(); });
  // Signing in or out can change whether the current song may be shown although the song itself
  // stays the same, so the titles are checked again.
  for (const char* session : {"sessionUpdatedForSpotify", "sessionUpdatedForAppleMusic"}) on(session, [this] { updateSongInfo(); });
  // The list ended or was cleared.
  on(MusicPlayManagerDidFinishPlayingNotification, [this] {
    updateSongInfo();
    updatePlayPauseButtonImage();
  });
  observers_.push_back(center.addObserver(MusicPlayManagerDidUpdateOutputSamplingrateNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(MusicPlayManagerPlayingSamplingrateInfoKey);
                                            // A missing key counts as rate 0. The clamp comes
                                            // before the narrowing because a plain cast would
                                            // wrap: -1 would turn into 4294967295, where the clamp
                                            // gives 0.
                                            const int64_t rate = it == n.userInfo.end() ? 0 : it->second.toInt();
                                            updateOutputSamplingRate(uint32_t(std::clamp<int64_t>(rate, 0, UINT32_MAX)));
                                          }));
  on(MusicPlayManagerDidUpdateOutputModeNotification, [this] {
    updateEqualizerButton();
    updateSurroundButton();
    switchVisualizerView();
    updateOutputSamplingRate(manager_.outputSamplingRate());
  });
  // Where the music is sent also decides whether the volume row shows and which slider stands in
  // it, so this refreshes both besides what a change of output mode does.
  on(MusicPlayManagerDidChangePlayOutputModeNotification, [this] {
    updateEqualizerButton();
    updateSurroundButton();
    updateVolumeAreaVisible();
    updateInput();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    switchVolumeView();
    switchVisualizerView();
  });
  // While a song opens its rates are not known yet (the badges say so): the rate meter no longer
  // lights the song before's, which it kept from that song's last report.
  on(MusicPlayManagerDidChangeProccessingNotification, [this] {
    progressView_->setVisible(manager_.isProccessing());
    if (manager_.isProccessing()) dsdVisualizerView_->clear();
  });
  on(MusicPlayManagerDidChangeEqualizerNotification, [this] { updateEqualizerButton(); });
  on(MusicPlayManagerDidChangeSurroundNotification, [this] { updateSurroundButton(); });
  on(MusicPlayManagerDidChangeRepeatModeNotification, [this] { updateRepeatButton(); });
  on(MusicPlayManagerDidChangeShuffleModeNotification, [this] { updateShuffleButton(); });
  // The type of the output device is one of the things updateVolumeAreaVisible decides by, so a
  // newly connected device can hide the volume row or bring it back.
  on(OvAudioDeviceManagerDeviceChangeNotification, [this] {
    updateVolumeAreaVisible();
    updateOutputSamplingRate(manager_.outputSamplingRate());
    switchVisualizerView();
  });
  on(OvAudioPlayerEnginePlaysWithoutSoundCardNotification, [this] { switchVisualizerView(); });
  observers_.push_back(center.addObserver(ArtworkImageCacheManagerDidLoadedNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
                                            // 0 means no load is awaited. Reports for other
                                            // requests, such as another view's, arrive under the
                                            // same notification name, and the identifier sorts
                                            // them out.
                                            if (artworkIdentifier_ == 0 || it == n.userInfo.end() ||
                                                uint64_t(it->second.toInt()) != artworkIdentifier_)
                                              return;
                                            // Set back to 0 first, so a repeated report for the
                                            // same load is ignored. The update then looks in the
                                            // cache only: a failed load ends with the placeholder
                                            // picture and does not start another load.
                                            artworkIdentifier_ = 0;
                                            updateArtwork(true);
                                          }));
}

// ---- Actions ----------------------------------------------------------------------------------------------

void PlayerPanelView::playAndPause() {
  nowplaying::playOrPause(manager_);
}

void PlayerPanelView::goBack() { manager_.goBack(); }

void PlayerPanelView::goForward() {
  if (nowplaying::goForwardOrRewind(manager_)) updatePlayPauseButtonImage();
}

void PlayerPanelView::longPressGoBack(bool began) { nowplaying::windBack(manager_, began); }

void PlayerPanelView::longPressGoForward(bool began) { nowplaying::windForward(manager_, began); }

void PlayerPanelView::switchRepeatMode() {
  nowplaying::cycleRepeatMode(manager_);
  // The picture follows at once from the manager's mode; the repeat mode notification, if one
  // follows, only sets it again. switchPlayMode works the same way.
  updateRepeatButton();
}

void PlayerPanelView::switchPlayMode() {
  nowplaying::cyclePlayMode(manager_);
  updateShuffleButton();
}

// Takes over the screen: it is either wrapped in a navigation controller and handed to the first
// host found upwards, or deleted. Callers must not use the pointer afterwards.
void PlayerPanelView::present(ui::Screen* screen) {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    // Docked beside the window's screens, the panel presents over them.
    auto* dock = qobject_cast<shell::PlayerPanelDock*>(w);
    // A dock answers with its own host and is not tried as one itself. If its host is null, the
    // search goes on to the next parent.
    if (auto* host = dock ? dock->host() : qobject_cast<ui::PresentationHost*>(w)) {
      host->present(new shell::RotateNavigationController(screen), true);
      return;
    }
  }
  // No host was found, so nobody else will own the screen.
  delete screen;
}

void PlayerPanelView::switchEqualizerOn() {
  // The tap opens the equalizer's screen and does not flip the switch; the button's look changes
  // later, through the equalizer notification. With no maker registered, or one that returns null,
  // the tap does nothing.
  if (!equalizerMaker()) return;
  if (ui::Screen* screen = equalizerMaker()(0)) present(screen);
}

void PlayerPanelView::switchSurroundOn() {
  // As with the equalizer, the tap opens a list of choices, and the button follows when the
  // surround notification arrives.
  auto* container = new shell::ListContainerViewController(ViewTypeSurround);
  container->setHeaderTitle(ui::Strings::ids("IDS_LBL_SURROUND_TITLE"));
  present(container);
}

void PlayerPanelView::showVisualizer() {
  closeVisualizer_ = false;
  updateVisualizerVisible();
}

void PlayerPanelView::dismissVisualizer() {
  // The choice is kept in the member, so the meters stay closed over later songs and appearances
  // until the small button reopens them. Hiding the area also asks the column for a new layout,
  // and fitArtwork gives the freed height to the artwork.
  closeVisualizer_ = true;
  updateVisualizerVisible();
}

// ---- Updates ----------------------------------------------------------------------------------------------

void PlayerPanelView::updateSongInfo() {
  auto item = manager_.selectedMediaItem();
  // A streaming song whose service was signed out can no longer be played or read from its
  // service: shown, it would stand as the playing song when nothing of it will play.
  if (item && signedOutStreamingSong(*item)) item = nullptr;
  // The tickers stop before their texts change and start again only when there is a song to show.
  for (TickerLabel* t : {songTitleLbl_, artistLbl_, albumTitleLbl_}) t->stopAnimation();
  if (!item) {
    // The queue was emptied: the song that went is not shown as the one playing.
    for (TickerLabel* t : {songTitleLbl_, artistLbl_, albumTitleLbl_}) t->setText(QString());
    // Forgetting the awaited load matters most for a signed-out song: the manager still has it
    // selected, so a late report would otherwise pass the identifier test and updateArtwork would
    // draw its picture over the placeholder.
    artworkIdentifier_ = 0;
    noArtwork_ = true;
    static_cast<nowplaying::ArtworkButton*>(artworkBtn_)
        ->setImage(ui::ImageStore::named(QStringLiteral("noimage_s"), QSize(kArtworkSide, kArtworkSide)));
    return;
  }
  updateArtwork(false);
  songTitleLbl_->setText(qs(nowplaying::shownText(item->title().value_or(std::string()))));
  artistLbl_->setText(qs(nowplaying::shownText(item->artist().value_or(std::string()))));
  albumTitleLbl_->setText(qs(nowplaying::shownText(item->albumTitle().value_or(std::string()))));
  for (TickerLabel* t : {songTitleLbl_, artistLbl_, albumTitleLbl_}) t->startAnimation();
}

// Tries the cache first, then a direct load or a queued one depending on the song. A queued load
// leaves its identifier in artworkIdentifier_, and the report brings control back with afterLoad
// set, which skips both loads.
void PlayerPanelView::updateArtwork(bool afterLoad) {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  // The side is asked for in device pixels: at a pixel ratio of 2 the starting figure is twice
  // kArtworkSide, so the picture stays sharp on a dense screen.
  const double side = nowplaying::artworkSide(item.get(), kArtworkSide * devicePixelRatioF());
  ArtworkImageCacheManager::Image image = cache.cacheImageWithMediaItem(*item, side, side);
  // A media server's artwork comes from the cache's queue, which reports; a report answers once.
  if (!image && !afterLoad) {
    if (nowplaying::loadsArtworkOnTheSpot(*item))
      image = cache.syncLoadImageWithMediaItem(*item, side, side);
    else
      artworkIdentifier_ = cache.asyncLoadImageWithMediaItem(item, side, side, platform::kOperationQueuePriorityHigh);
  }
  // This is also true while a queued load is under way: the placeholder stands in until the report
  // comes, and the second call then settles it.
  noArtwork_ = !image;
  static_cast<nowplaying::ArtworkButton*>(artworkBtn_)
      ->setImage(image ? mediacell::pixmapFromImage(*image, devicePixelRatioF())
                       : ui::ImageStore::named(QStringLiteral("noimage_s"), QSize(kArtworkSide, kArtworkSide)));
}

void PlayerPanelView::updatePlayPauseButtonImage() {
  setButtonImage(playPauseBtn_, nowplaying::playPauseImage(manager_));
}

void PlayerPanelView::updateInitRepeatMode() { manager_.setRepeatMode(manager_.repeatMode()); }

void PlayerPanelView::updateRepeatButton() {
  // A mode without a picture gives an empty answer, and the button keeps the one it has.
  if (auto image = nowplaying::repeatImage(manager_.repeatMode())) setButtonImage(repeatBtn_, *image);
}

void PlayerPanelView::updateShuffleButton() {
  if (auto image = nowplaying::shuffleImage(manager_.playMode())) setButtonImage(shuffleBtn_, *image);
}

void PlayerPanelView::applySoundButton(QPushButton* button, const std::optional<nowplaying::SoundButtonLook>& look,
                                       const char* stem) {
  // An empty look changes neither the state nor the picture. Otherwise the name is built from the
  // stem, so "btn_playback_equalizer" with the switch on becomes "btn_playback_equalizer_on".
  if (!look) return;
  button->setEnabled(look->enabled);
  setButtonImage(button, QString::fromLatin1(stem) + (look->on ? QStringLiteral("_on") : QStringLiteral("_off")));
}

void PlayerPanelView::updateEqualizerButton() {
  auto item = manager_.selectedMediaItem();
  // The -1 only fills the argument when there is no song; soundButtonLook returns on hasItem
  // before it looks at the source.
  const int64_t source = item ? int64_t(OVUtility::deviceTypeOfMediaItem(item.get())) : -1;
  applySoundButton(equalizerBtn_,
                   nowplaying::soundButtonLook(item != nullptr, manager_.playOutputMode(), manager_.currentOutputMode(),
                                               source, manager_.equalizerOn()),
                   "btn_playback_equalizer");
}

void PlayerPanelView::updateSurroundButton() {
  auto item = manager_.selectedMediaItem();
  const int64_t source = item ? int64_t(OVUtility::deviceTypeOfMediaItem(item.get())) : -1;
  applySoundButton(surroundBtn_,
                   nowplaying::soundButtonLook(item != nullptr, manager_.playOutputMode(), manager_.currentOutputMode(),
                                               source, manager_.surroundOn()),
                   "btn_playback_sound");
}

void PlayerPanelView::updateMusicAreaVisible() {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  // By the song first; then the output's rules, which a renderer or DoP overrule (a song
  // change or a library update calls no other refresh of these buttons).
  const bool appleMusic = OVUtility::deviceTypeOfMediaItem(item.get()) == DeviceTypeAppleMusic;
  // The order matters. For a song from another source, with the equalizer on and a renderer as
  // output, this first sets {true, true} and updateEqualizerButton then turns it into {false,
  // false}. Where the output's rules give no answer, the look set here stands, so a button
  // disabled for an Apple Music song is enabled again for the next one.
  applySoundButton(equalizerBtn_, nowplaying::SoundButtonLook{!appleMusic, !appleMusic && manager_.equalizerOn()},
                   "btn_playback_equalizer");
  applySoundButton(surroundBtn_, nowplaying::SoundButtonLook{!appleMusic, !appleMusic && manager_.surroundOn()},
                   "btn_playback_sound");
  updateEqualizerButton();
  updateSurroundButton();
}

void PlayerPanelView::updateInput() {
  // The format, rate and bit depth come from the manager, together with whether it is streaming,
  // so the badge and the rate text are worked out from one reading.
  const auto input = nowplaying::inputDisplay(manager_.isStreamingPlay(), manager_.selectedMediaItemAudioFormatType(),
                                              manager_.selectedMediaItemSamplingrate(),
                                              manager_.selectedMediaItemBitCount());
  nowplaying::showBadge(input.formatText, input.hiRes, formatLbl_, inputSamplingLbl_, inputUnionLbl_,
                        /*onDark=*/false);
  nowplaying::setSamplingText(inputSamplingLbl_, inputUnionLbl_, input.samplingText);
}

void PlayerPanelView::updateOutputSamplingRate(uint32_t rate) {
  // The given rate is only a starting point: the output mode and the song's own rate can change
  // what is displayed. The adjusted value replaces the parameter, so the visualizer and the text
  // below cannot differ in the rate they start from.
  rate = nowplaying::displayedOutputRate(manager_.currentOutputMode(), rate, manager_.selectedMediaItemSamplingrate());
  visualizerView_->model().setOutputSamplingRate(rate);
  // Streaming play shows dashes in place of a number, although the visualizer's model has still
  // been given the rate.
  nowplaying::setSamplingText(outputSamplingLbl_, outputUnionLbl_,
                  manager_.isStreamingPlay() ? std::string("-----") : OVUtility::stringFromSamplingRate(rate));

  // The facts are gathered once and used for both the badge and the rate meter's path, so the two
  // describe the same moment.
  const nowplaying::OutputFacts facts = nowplaying::currentOutputFacts(manager_);
  const nowplaying::OutputBadge badge = nowplaying::panelOutputBadge(facts);
  nowplaying::showOutputBadge(badge, outputLbl_, outputSamplingLbl_, outputUnionLbl_, /*onDark=*/false);
  // Both meters are told, whichever is showing, so a later switch between them does not bring up
  // an old value.
  visualizerView_->model().setOtherDAC(badge.otherDAC);
  dsdVisualizerView_->model().setOtherDAC(badge.otherDAC);

  nowplaying::showRateMeterPath(*dsdVisualizerView_, manager_, facts, /*storageSources=*/false);
}

void PlayerPanelView::switchVisualizerView() {
  nowplaying::switchVisualizerView(manager_, {visualizerView_, dsdVisualizerView_, streamingLbl_, noSoundCardLbl_});
}

void PlayerPanelView::updateVisualizerVisible() {
  // Exactly one of the two is shown, so there is always a way back to the meters.
  visualizerArea_->setVisible(!closeVisualizer_);
  showVisualizerBtn_->setVisible(closeVisualizer_);
}

void PlayerPanelView::switchVolumeView() { nowplaying::switchVolumeView(manager_, volumeView_, dlnaVolumeSlider_); }

void PlayerPanelView::updateVolumeAreaVisible() {
  const nowplaying::OutputDevice device = nowplaying::NowPlayingEnvironment::current().outputDevice();
  // A USB device hides the volume row only while the sound really goes to it. With a renderer
  // chosen the local device does not count, and the manager alone says whether the volume can be
  // changed.
  if (device.deviceType == OvDeviceTypeUSBAudio && manager_.playOutputMode() != MusicPlayOutputModeRenderer)
    volumeArea_->hide();
  else
    volumeArea_->setVisible(manager_.canChangeVolume());
}

// The number and its unit are separate labels set without a gap, so joining them gives the text as
// it reads on screen, such as "96kHz".
QString PlayerPanelView::inputSamplingText() const { return inputSamplingLbl_->text() + inputUnionLbl_->text(); }
QString PlayerPanelView::outputSamplingText() const { return outputSamplingLbl_->text() + outputUnionLbl_->text(); }

namespace screens {

// A later registration replaces the earlier one, and an empty function takes the maker away again.
void registerEqualizerScreenMaker(std::function<ui::Screen*(int64_t)> maker) { equalizerMaker() = std::move(maker); }

// Unlike the panel's own button, this always returns a screen: when no maker is registered, or the
// maker returns null, a placeholder carrying the same type takes its place. The caller owns the
// result.
ui::Screen* createEqualizerScreen(int64_t equalizerType) {
  if (equalizerMaker())
    if (ui::Screen* screen = equalizerMaker()(equalizerType)) return screen;
  return new shell::PlaceholderContentScreen(QStringLiteral("EqualizerTabViewController"), equalizerType);
}

void registerPlayerPanel() {
  // Only the recipe is registered here. The play manager is looked up each time a panel is made,
  // so it need not exist yet at registration, and each call gives a new panel without a parent.
  shell::registerPlayerPanelMaker([] { return new PlayerPanelView(shell::listPlayManager()); });
}

}  // namespace screens
