// The now-playing screen's views: made once, then placed by the layout for the window's size.
#include "screens/nowplaying/MusicViewController.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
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
#include "screens/nowplaying/HeldSkipButtons.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/MusicViewParts.h"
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
#include "ui/kit/Appearance.h"
#include "ui/kit/Anim.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Scheduler.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

using namespace nowplaying;

// Creates the child widgets and wires their signals, but gives them no places: layoutViews() does
// that from the window's size. Siblings made later lie above earlier ones, so the order of
// creation matters wherever views share a rectangle. The connections name this screen as their
// context, so they end with it.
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

  // The meters and both message labels are children of this area, so they move and hide with it,
  // and their geometry is in its coordinates, not the screen's.
  visualizerArea_ = new QWidget(this);
  visualizerArea_->setObjectName(QStringLiteral("oVisualizerArea"));
  visualizerView_ = new meters::VisualizerView(shell::isPad(), visualizerArea_);
  visualizerView_->setPlayManager(&manager_);
  visualizerView_->setObjectName(QStringLiteral("oVisualizerView"));
  dsdVisualizerView_ = new meters::RateMeterView(shell::isPad(), visualizerArea_);
  dsdVisualizerView_->setObjectName(QStringLiteral("oDSDVisualizerView"));
  dsdVisualizerView_->setPlayManager(&manager_);
  // The same colour paintEvent() fills the screen with, so the meters show no box around them.
  visualizerView_->setGround(ui::Appearance::darkGround());
  dsdVisualizerView_->setGround(ui::Appearance::darkGround());
  streamingLbl_ = label(visualizerArea_, "oStreamingLbl", 15, true);
  streamingLbl_->setAlignment(Qt::AlignCenter);
  // The visualizer area has the default palette's dark text, and this label sits on the dark screen.
  streamingLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryTextOnDark().name()));
  // With no sound card the music plays on unheard: left unsaid, the user meets silence with no
  // reason. It is said where the meters would show the sound.
  noSoundCardLbl_ = label(visualizerArea_, "oNoSoundCardLbl", 13, false);
  noSoundCardLbl_->setAlignment(Qt::AlignCenter);
  noSoundCardLbl_->setWordWrap(true);
  noSoundCardLbl_->setText(ui::Strings::ids("IDS_LBL_MUSICPLAY_NO_SOUND_CARD"));
  noSoundCardLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryTextOnDark().name()));
  // Starts hidden, as it shares its place with the meters and the streaming label.
  noSoundCardLbl_->hide();
  breadCrumbsLbl_ = new TickerLabel(this, scheduler_);
  breadCrumbsLbl_->setObjectName(QStringLiteral("oBreadCrumbsLbl"));
  breadCrumbsLbl_->setTextColor(ui::Appearance::secondaryTextOnDark());
  breadCrumbsLbl_->setTextAlignment(1);
  // The button has no picture. It gets the same rectangle as the breadcrumb label and is made
  // after it, so it lies on top and takes the clicks meant for the text.
  breadCrumbsBtn_ = flatButton(this, "obreadCrumbsBtn");
  connect(breadCrumbsBtn_, &QPushButton::clicked, this, [this] { hideVisualizer(); });
  // This screen's eventFilter() sees the area's events. A mouse event that a child ignores travels
  // up to its parent, so it gets there too.
  visualizerArea_->installEventFilter(this);
  showVisualizerIcon_ = flatButton(this, "oShowVisualizerIcon");
  showVisualizerIcon_->setIcon(QIcon(tinted(QStringLiteral("icon_show_visualizer"), 24, ui::Appearance::secondaryTextOnDark())));
  showVisualizerIcon_->setIconSize(QSize(24, 24));
  connect(showVisualizerIcon_, &QPushButton::clicked, this, [this] { showVisualizer(); });

  artworkArea_ = new QWidget(this);
  artworkArea_->setObjectName(QStringLiteral("oArtworkArea"));
  // The artwork button, the info view and the lyrics area each fill the whole artwork area. The
  // lyrics area is made last and so covers the other two when it is shown.
  auto* artwork = new ArtworkButton(artworkArea_);
  artworkBtn_ = artwork;
  connect(artworkBtn_, &QPushButton::clicked, this, [this] { switchArtworkOrInfo(); });
  // Right-clicked, the artwork (or the panel in its place) opens the song's edit menu.
  artworkArea_->installEventFilter(this);
  infoView_ = new PlayMusicInfoView(manager_, artworkArea_);
  infoView_->setDelegate(this);
  lyricsArea_ = new QWidget(artworkArea_);
  lyricsArea_->setObjectName(QStringLiteral("oLyricsArea"));
  // Without this a plain child widget lets its parent show through, and the scrim colour set below
  // would not be painted.
  lyricsArea_->setAutoFillBackground(true);
  QPalette lyricsPalette = lyricsArea_->palette();
  lyricsPalette.setColor(QPalette::Window, ui::Appearance::textScrim());
  lyricsArea_->setPalette(lyricsPalette);
  lyricsTV_ = new QTextEdit(lyricsArea_);
  lyricsTV_->setObjectName(QStringLiteral("oLyricsTV"));
  lyricsTV_->setReadOnly(true);
  lyricsTV_->setFrameShape(QFrame::NoFrame);
  // The editor's own background is cleared so that the scrim behind it shows, under white text.
  lyricsTV_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: white; }"));
  auto* closeLyricsBtn = flatButton(lyricsArea_, "oCloseLyricsBtn");
  closeLyricsBtn->setIcon(QIcon(tinted(QStringLiteral("btn_close_portrait"), 22, Qt::white)));
  closeLyricsBtn->setIconSize(QSize(22, 22));
  connect(closeLyricsBtn, &QPushButton::clicked, this, [this] { closeLyrics(true); });
  auto* lyricsLayout = new QVBoxLayout(lyricsArea_);
  lyricsLayout->setContentsMargins(8, 4, 8, 8);
  lyricsLayout->addWidget(closeLyricsBtn, 0, Qt::AlignRight);
  // The stretch gives the text all the height that the close button above it leaves.
  lyricsLayout->addWidget(lyricsTV_, 1);
  lyricsArea_->hide();
  // A child of the screen, not of the artwork area, so it is placed in screen coordinates. Being
  // made after that area, it lies above it.
  showLyricsBtn_ = flatButton(this, "oShowLyricsBtn");
  showLyricsBtn_->setIcon(QIcon(tinted(QStringLiteral("btn_lyrics"), 26, Qt::white)));
  showLyricsBtn_->setIconSize(QSize(26, 26));
  connect(showLyricsBtn_, &QPushButton::clicked, this, [this] { showLyrics(true); });
  favoriteView_ = label(this, "oFavoriteView", 12);

  // The font sizes given to the badges, rates and units here are starting values: layoutViews()
  // replaces them with sizes from the computed geometry. The arrow keeps its own.
  formatLbl_ = new BadgeLabel(this, "oFormatLbl", 11);
  outputLbl_ = new BadgeLabel(this, "oOutputLbl", 11);
  for (BadgeLabel* badge : {formatLbl_, outputLbl_}) badge->setAutoFillBackground(true);
  inputSamplingLbl_ = label(this, "oInputSamplingLbl", 17, true);
  inputUnionLbl_ = label(this, "oInputUnionLbl", 11);
  outputSamplingLbl_ = label(this, "oOutputSamplingLbl", 17, true);
  outputUnionLbl_ = label(this, "oOutputUnionLbl", 11);
  formatArrowLbl_ = label(this, "oFormatArrowLbl", 14);
  // A small triangle pointing right, from the source's format to the output's.
  formatArrowLbl_->setText(QStringLiteral("\u25B8"));
  formatArrowLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryTextOnDark().name()));

  // layoutViews() takes a non-null seek view as the sign that the views exist, though it also uses
  // ones made further down. So nothing between here and the end of this method may resize the
  // screen or ask for a layout.
  seekView_ = new MusicPlaySeekView(manager_, this, scheduler_);
  for (QLabel* l : {seekView_->currentPosLabel(), seekView_->remainDurationLabel()})
    l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryTextOnDark().name()));
  songTitleLbl_ = new TickerLabel(this, scheduler_);
  songTitleLbl_->setObjectName(QStringLiteral("oSongTitleLbl"));
  songTitleLbl_->setTextColor(Qt::white);
  songTitleLbl_->setTextAlignment(1);
  albumTitleLbl_ = new TickerLabel(this, scheduler_);
  albumTitleLbl_->setObjectName(QStringLiteral("oAlbumTitleLbl"));
  albumTitleLbl_->setTextColor(ui::Appearance::secondaryTextOnDark());
  albumTitleLbl_->setTextAlignment(1);

  // Play, repeat and shuffle get no image here, unlike the three buttons below. layoutViews()
  // passes over a button whose imageName is still empty.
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
  // The same image is drawn again on press and on release, so the button can show whether it is
  // down. Qt emits released before clicked, so playAndPause() runs after the released look is
  // drawn.
  connect(playPauseBtn_, &QPushButton::pressed, this, [this] { showButtonImage(playPauseBtn_); });
  connect(playPauseBtn_, &QPushButton::released, this, [this] { showButtonImage(playPauseBtn_); });
  connect(goBackBtn_, &QPushButton::clicked, this, [this] { goBack(); });
  connect(goForwardBtn_, &QPushButton::clicked, this, [this] { goForward(); });
  connect(repeatBtn_, &QPushButton::clicked, this, [this] { switchRepeatMode(); });
  connect(shuffleBtn_, &QPushButton::clicked, this, [this] { switchPlayMode(); });
  connect(quickPlayBtn_, &QPushButton::clicked, this, [this] { quickPlayAction(); });
  // A held or right-clicked button opens its settings, as a long press does on a touch screen.
  quickPlayBtn_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(quickPlayBtn_, &QWidget::customContextMenuRequested, this, [this] { showQuickPlaySettingAction(true); });
  // One handler serves both buttons: back tells which one is held, and began is passed on to the
  // matching method. Ordinary clicks still go through the connections above.
  heldSkip_ = new nowplaying::HeldSkipButtons(
      goBackBtn_, goForwardBtn_, [this](bool back, bool began) { back ? longPressGoBack(began) : longPressGoForward(began); },
      this);

  volumeArea_ = new QWidget(this);
  volumeArea_->setObjectName(QStringLiteral("oVolumeArea"));
  // Both volume controls sit in the same row with equal stretch. A hidden widget takes no room in
  // a box layout, so with one of them hidden the other gets the full width between the icons.
  volumeView_ = new VolumeView(manager_, volumeArea_);
  dlnaVolumeSlider_ = new DLNAVolumeSlider(manager_, volumeArea_);
  auto* volumeLayout = new QHBoxLayout(volumeArea_);
  volumeLayout->setContentsMargins(20, 0, 20, 0);
  auto* low = new QLabel(volumeArea_);
  low->setPixmap(tinted(QStringLiteral("icon_volume_low"), 16, ui::Appearance::secondaryTextOnDark()));
  auto* high = new QLabel(volumeArea_);
  high->setPixmap(tinted(QStringLiteral("icon_volume_high"), 16, ui::Appearance::secondaryTextOnDark()));
  volumeLayout->addWidget(low);
  volumeLayout->addWidget(volumeView_, 1);
  volumeLayout->addWidget(dlnaVolumeSlider_, 1);
  volumeLayout->addWidget(high);

  // Made last, so it starts above the other views; layoutViews() raises it again after each
  // placing.
  progressView_ = busyView(this, "oProgressView");
}

// ---- Layout ---------------------------------------------------------------------------------------

void MusicViewController::resizeEvent(QResizeEvent* event) {
  shell::ContentScreen::resizeEvent(event);
  layoutViews();
}

void MusicViewController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Appearance::darkGround());
}

namespace {

// The designed size, or the largest below it whose line fits `lineHeight`.
QFont fittedFont(int designed, bool bold, int lineHeight) {
  // A designed size of 21 is tried as 21, 20, 19 and so on until the line fits. The search ends at
  // 8 even if that line is still too tall, so a very low row gets a small font and not an endless
  // loop.
  int size = designed;
  while (size > 8 && QFontMetrics(ui::TypeScale::font(size, bold)).height() > lineHeight) --size;
  return ui::TypeScale::font(size, bold);
}

// The height of `text` on one line in `font`, with the faces the text falls back to (Japanese in
// a Latin face is drawn from a taller one): never less than the font's own line.
int lineHeight(const QFont& font, const QString& text) {
  // An empty text is measured as "A", so the strip keeps a line's height while there is nothing to
  // show.
  QTextLayout layout(text.isEmpty() ? QStringLiteral("A") : text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // A width this large keeps the text from wrapping, so the first line holds all of it and its
  // height covers the fonts used for its characters.
  line.setLineWidth(1e6);
  layout.endLayout();
  return std::max(QFontMetrics(font).height(), int(std::ceil(line.height())));
}

// A ticker starts its pass again on a new font: only a real change reaches it.
void setFontIfChanged(TickerLabel* label, const QFont& font) {
  if (label->font() != font) label->setFont(font);
}

}  // namespace

// Places the views from the rectangles musicViewLayout() computes for the window's size, the form
// factor and closeVisualizer_. Some widths and heights are also measured from the texts now shown,
// so a longer breadcrumb, rate or output name needs a new call even if the window keeps its size.
void MusicViewController::layoutViews() {
  // A resize can arrive before buildViews() has run, when there is nothing to place yet.
  if (!seekView_) return;
  geometry_ = nowplaying::musicViewLayout(width(), height(), shell::isPad(), closeVisualizer_);
  const auto& g = geometry_;
  const QRect header = g.header;
  closeBtn_->setGeometry(header.x() + 6, header.y() + 6, 32, 32);
  settingBtn_->setGeometry(header.right() - 38, header.y() + 6, 32, 32);
  // 48 pixels are kept free at either side: a header 400 wide leaves the title 304. Below 96 the
  // width is held at 0 instead of going negative.
  titleView_->setGeometry(header.x() + 48, header.y() + 4, std::max(0, header.width() - 96), 36);

  visualizerArea_->setGeometry(g.visualizerArea);
  // The breadcrumb's strip is as tall as its line: 21 in the wide layout, 14 otherwise.
  setFontIfChanged(breadCrumbsLbl_, ui::TypeScale::font(shell::isPad() ? 21 : 14));
  // Measured after the font is set above, since the height depends on it.
  const int crumbsHeight = lineHeight(breadCrumbsLbl_->font(), breadCrumbsLbl_->text());
  // The room left above the breadcrumb, in the area's own coordinates because the meters and
  // labels using it are its children. An area 120 high with a 20-high breadcrumb leaves 100.
  const QRect inner(0, 0, g.visualizerArea.width(), std::max(0, g.visualizerArea.height() - crumbsHeight));
  const QRect meter = meters::meterRect(inner);
  visualizerView_->setGeometry(meter);
  dsdVisualizerView_->setGeometry(meter);
  streamingLbl_->setGeometry(inner);
  noSoundCardLbl_->setGeometry(inner.adjusted(8, 0, -8, 0));
  // The breadcrumb is a child of the screen, so its strip is in screen coordinates.
  // QRect::bottom() is the last row inside: an area at y 50 and 120 high has bottom 169, and a
  // 20-high strip starts at 169 + 1 - 20 = 150.
  const QRect crumbs(g.visualizerArea.x(), g.visualizerArea.bottom() + 1 - crumbsHeight, g.visualizerArea.width(),
                     crumbsHeight);
  breadCrumbsLbl_->setGeometry(crumbs);
  breadCrumbsBtn_->setGeometry(crumbs);
  showVisualizerIcon_->setGeometry(g.showVisualizerIcon);

  artworkArea_->setGeometry(g.artworkArea);
  // These three are children of the artwork area and read its rect(), so the area must have its
  // new geometry first.
  artworkBtn_->setGeometry(artworkArea_->rect());
  infoView_->setGeometry(artworkArea_->rect());
  lyricsArea_->setGeometry(artworkArea_->rect());
  showLyricsBtn_->setGeometry(g.artworkArea.right() - 34, g.artworkArea.bottom() - 34, 30, 30);

  // Format row: the source's badge, rate and unit from the left, the output's from the right,
  // the arrow between. The format and both rates show whole; the output's name takes the room
  // left, shortened when it must be.
  const QRect f = g.formatArea;
  const QFont badgeFont = ui::TypeScale::font(g.formatFontSize, true);
  const QFont rateFont = ui::TypeScale::font(g.formatFontSize + 6, true);
  const QFont unitFont = ui::TypeScale::font(g.formatFontSize);
  // Fonts come before any measuring, because the size hints used for the rest of the row depend on
  // them.
  for (BadgeLabel* l : {formatLbl_, outputLbl_}) l->setFont(badgeFont);
  for (QLabel* l : {inputSamplingLbl_, outputSamplingLbl_}) l->setFont(rateFont);
  for (QLabel* l : {inputUnionLbl_, outputUnionLbl_}) l->setFont(unitFont);
  // Places one label at the row's full height and returns the x just past it, so that calls can be
  // chained from left to right.
  auto put = [&f](QLabel* l, int x, int w) {
    l->setGeometry(x, f.y(), w, f.height());
    return x + w;
  };
  auto whole = [](QLabel* l) { return l->sizeHint().width(); };
  constexpr int kGap = 6, kArrowWidth = 12, kArrowGap = 8;
  const int badgeWidth = int(g.scale * 44);
  for (BadgeLabel* l : {formatLbl_, outputLbl_}) l->setLeastWidth(badgeWidth);
  int x = put(formatLbl_, f.x(), whole(formatLbl_)) + kGap;
  // The unit right after the number, so the rate reads "96kHz" as the song rows' badges write it.
  x = put(inputSamplingLbl_, x, whole(inputSamplingLbl_));
  x = put(inputUnionLbl_, x, whole(inputUnionLbl_));
  const int outputRate = whole(outputSamplingLbl_) + whole(outputUnionLbl_);
  // What remains for the output's badge after its rate, the source's side and the arrow with its
  // gaps. In a row from 0 to 360, with the source's side ending at 120 and an output rate 60 wide,
  // that is 360 - 60 - 6 - (120 + 16 + 12) = 146.
  const int outputRoom = f.right() + 1 - outputRate - kGap - (x + 2 * kArrowGap + kArrowWidth);
  // With 146 of room a badge wanting 100 gets 100, and one wanting 200 is cut to 146. It is not
  // made narrower than its minimum, even where the room is less.
  const int outputWidth = std::max(outputLbl_->minimumSizeHint().width(), std::min(whole(outputLbl_), outputRoom));
  // The output side is laid from the right edge: in the same row a badge 100 wide starts at 360 -
  // 60 - 6 - 100 = 194. The rate and unit placed after it then end exactly at 360.
  int ox = f.right() + 1 - outputRate - kGap - outputWidth;
  // In the row's middle unless the two sides leave it no room there.
  const int arrowX = std::max(x + kArrowGap, std::min(f.center().x() - kArrowWidth / 2, ox - kArrowGap - kArrowWidth));
  // In that row the middle would put the arrow at 179 - 6 = 173, which is free. With the badge cut
  // to 146 and starting at 148, the arrow moves left to 148 - 8 - 12 = 128, which is also the
  // nearest it may come to the source's side.
  formatArrowLbl_->setGeometry(arrowX, f.y(), kArrowWidth, f.height());
  ox = put(outputLbl_, ox, outputWidth) + kGap;
  ox = put(outputSamplingLbl_, ox, whole(outputSamplingLbl_));
  put(outputUnionLbl_, ox, whole(outputUnionLbl_));

  seekView_->setGeometry(g.seek);
  // An 18-pixel square at the left end of the title row, centred in its height: a row 30 high puts
  // it 6 pixels down.
  favoriteView_->setGeometry(g.songTitle.x(), g.songTitle.y() + (g.songTitle.height() - 18) / 2, 18, 18);
  // The sizes of the layout now shown, never taller than their lines (the wide layout's title
  // kept in a phone-sized window ran over the artist line).
  const bool pad = shell::isPad();
  setFontIfChanged(songTitleLbl_, fittedFont(pad ? 32 : 21, true, g.songTitle.height()));
  setFontIfChanged(albumTitleLbl_, fittedFont(pad ? 23 : 16, false, g.albumTitle.height()));
  // The 22 pixels on the left keep the title clear of the favorite mark; the same on the right
  // keeps the label centred in its row.
  songTitleLbl_->setGeometry(g.songTitle.adjusted(22, 0, -22, 0));
  albumTitleLbl_->setGeometry(g.albumTitle.adjusted(8, 0, -8, 0));

  // Transport: repeat, previous, play, next, shuffle; quick play at the far left of the row.
  const QRect t = g.transport;
  const int play = g.playSide, side = g.buttonSide;
  const int cx = t.center().x(), cy = t.center().y();
  // The play button defines the row's centre, and the others are placed outward from it on either
  // side.
  playPauseBtn_->setGeometry(cx - play / 2, t.y(), play, play);
  // Six gaps share what the five buttons leave: one between each pair of neighbours and one at
  // either end. A row 360 wide with play 64 and side 44 gives (360 - 64 - 176) / 6 = 20. In a
  // narrow row the gap stays at 8, so the buttons do not touch.
  const int gap = std::max(8, (t.width() - play - 4 * side) / 6);
  goBackBtn_->setGeometry(cx - play / 2 - gap - side, cy - side / 2, side, side);
  goForwardBtn_->setGeometry(cx + play / 2 + gap, cy - side / 2, side, side);
  // Repeat and shuffle take their places from the previous and next buttons' new geometry, so they
  // have to come after them.
  repeatBtn_->setGeometry(goBackBtn_->x() - gap - side, cy - side / 2, side, side);
  shuffleBtn_->setGeometry(goForwardBtn_->geometry().right() + 1 + gap, cy - side / 2, side, side);
  // Placed in the header, left of the settings button: with the header's right edge at 399 it
  // covers 323 to 354, and settings starts at 361.
  quickPlayBtn_->setGeometry(header.right() - 76, header.y() + 6, 32, 32);
  // Drawn again at the new size with the images they have, the pressed one kept.
  for (QPushButton* b : {goBackBtn_, goForwardBtn_, repeatBtn_, shuffleBtn_, playPauseBtn_})
    if (!b->property("imageName").toString().isEmpty()) showButtonImage(b);
  volumeArea_->setGeometry(g.volumeArea);
  // The busy view is a child of the screen and is only moved here, by half its fixed side from the
  // artwork's centre. Raising it keeps it visible above the artwork and whatever covers that.
  progressView_->move(g.artworkArea.center().x() - kBusySide / 2, g.artworkArea.center().y() - kBusySide / 2);
  progressView_->raise();
}

