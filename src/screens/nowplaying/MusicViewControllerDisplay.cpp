// What the now-playing screen shows: the song, artwork, lyrics, and the format and output.
#include "screens/nowplaying/MusicViewController.h"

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
#include "screens/nowplaying/FlipView.h"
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
#include "ui/kit/Appearance.h"
#include "ui/kit/Anim.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Scheduler.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

using namespace nowplaying;

// ---- Song -----------------------------------------------------------------------------------------

void MusicViewController::updateSongInfo() {
  auto item = manager_.selectedMediaItem();
  // With nothing selected the previous titles and artwork stay; they are not blanked.
  if (!item) return;
  updateArtwork(false);
  // The tickers stand still while their texts are replaced and start together once all three are
  // set.
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->stopAnimation();
  setBreadCrumbTitle();
  songTitleLbl_->setText(qs(nowplaying::shownText(item->title().value_or(std::string()))));
  // The slash is added whatever the item holds; a missing artist or album goes through shownText()
  // as an empty string.
  albumTitleLbl_->setText(qs(nowplaying::shownText(item->artist().value_or(std::string()))) + QStringLiteral("/") +
                          qs(nowplaying::shownText(item->albumTitle().value_or(std::string()))));
  isFavorite_ = item->favorite() > 0;
  updateFavoriteIcon();
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->startAnimation();
}

void MusicViewController::updateFavoriteIcon() {
  // An empty pixmap clears the mark.
  favoriteView_->setPixmap(isFavorite_ ? tinted(QStringLiteral("icon_play_favorite"), 18, ui::Appearance::favorite()) : QPixmap());
}

void MusicViewController::setBreadCrumbTitle() {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  const QString text =
      qs(nowplaying::shownText(nowplaying::breadcrumbText(*item, OVUtility::deviceTypeOfMediaItem(item.get()))));
  // Compared before setText() replaces the old text. An empty text counts as unchanged, so
  // clearing the breadcrumb causes no new layout.
  const bool sameFaces = text.isEmpty() || text == breadCrumbsLbl_->text();
  breadCrumbsLbl_->setText(text);
  // The strip's height follows the faces its words are drawn in.
  if (!sameFaces) layoutViews();
}

void MusicViewController::updateTickerAnimation() {
  for (TickerLabel* t : {songTitleLbl_, albumTitleLbl_, breadCrumbsLbl_}) t->stopAnimation();
  // Only the two song lines start again; the breadcrumb stays still until the next
  // updateSongInfo().
  songTitleLbl_->startAnimation();
  albumTitleLbl_->startAnimation();
}

// Looks in the cache first. On a miss, and unless cacheOnly is set, it either loads the image at
// once or starts a load in the background. In the second case the placeholder shows until the
// artwork notification calls this again with cacheOnly.
void MusicViewController::updateArtwork(bool cacheOnly) {
  auto item = manager_.selectedMediaItem();
  if (!item) return;
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  const double side = nowplaying::artworkSide(item.get(), kArtworkPixels);
  ArtworkImageCacheManager::Image image = cache.cacheImageWithMediaItem(*item, side, side);
  if (!image && !cacheOnly) {
    if (nowplaying::loadsArtworkOnTheSpot(*item))
      image = cache.syncLoadImageWithMediaItem(*item, side, side);
    else
      artworkIdentifier_ = cache.asyncLoadImageWithMediaItem(item, side, side, platform::kOperationQueuePriorityHigh);
  }
  // Recorded even without an image, so artwork_ and noArtwork_ always belong to this item.
  artworkItem_ = item;
  noArtwork_ = !image;
  artwork_ = image ? mediacell::pixmapFromImage(*image, devicePixelRatioF())
                   : ui::ImageStore::named(QStringLiteral("noimage_l"), QSize(320, 320));
  // The cast is unchecked: artworkBtn_ is declared as a plain QPushButton but has to be created as
  // an ArtworkButton.
  static_cast<nowplaying::ArtworkButton*>(artworkBtn_)->setImage(artwork_);
}

void MusicViewController::updateArtAndInfoVisible() {
  // The artwork is never hidden here; the information panel is shown or hidden beside it in the
  // same area.
  artworkBtn_->show();
  infoView_->setVisible(showInfo_);
}

void MusicViewController::switchArtworkOrInfo() {
  showInfo_ = !showInfo_;
  // The panel is refreshed before its picture is taken below, otherwise the flip would turn in old
  // values.
  if (showInfo_) updatePlayMusicInfo();
  // Ends the run of a flip still in progress. Its callback sees finished as false and leaves flip_
  // alone, so it can be reused here.
  ui::Anim::stopAll(infoView_);
  // A tap during a flip turns it round from where it stands.
  if (flip_) {
    flip_->turnRound();
  } else {
    // The flip turns pictures of the two views; the views wait under it, shown as at its end.
    infoView_->setGeometry(artworkArea_->rect());
    artworkBtn_->setGeometry(artworkArea_->rect());
    QWidget* leaving = showInfo_ ? static_cast<QWidget*>(artworkBtn_) : infoView_;
    QWidget* coming = showInfo_ ? static_cast<QWidget*>(infoView_) : artworkBtn_;
    // grab() renders a widget even while it is hidden, so the view about to appear can be pictured
    // before it is shown.
    const QPixmap from = leaving->grab();
    const QPixmap to = coming->grab();
    flip_ = new nowplaying::FlipView(from, to, artworkArea_);
    flip_->setGeometry(artworkArea_->rect());
    // Open lyrics stay above the turning pictures.
    flip_->stackUnder(lyricsArea_);
    // The flip view covers both views while it runs, so it has to take their taps and pass them to
    // the same switch.
    connect(flip_, &nowplaying::FlipView::clicked, this, [this] { switchArtworkOrInfo(); });
    flip_->show();
  }
  artworkBtn_->show();
  infoView_->setVisible(showInfo_);
  QPointer<nowplaying::FlipView> flip(flip_);
  QPointer<MusicViewController> self(this);
  // Only the remaining part is animated, which keeps the speed even: a fresh flip from 0 takes 500
  // ms, and one starting at 0.4 has 0.6 left and takes 300 ms.
  const double from = flip_->progress();
  ui::Anim::run(
      infoView_, int(std::lround(kFlipMs * (1.0 - from))), from, 1.0,
      [flip](const QVariant& v) {
        if (flip) flip->setProgress(v.toDouble());
      },
      [self, flip](bool finished) {
        // A flip stopped by the next tap goes on, turned round, in that tap's run.
        if (!self || !finished) return;
        if (flip) flip->deleteLater();
        // Cleared by hand because deleteLater() keeps the object, and so the QPointer, alive until
        // the event loop runs. A tap in between would otherwise turn a finished flip round, and
        // infoTurn() would still report one running.
        self->flip_ = nullptr;
        self->updateArtAndInfoVisible();
      });
}

double MusicViewController::infoTurn() const {
  if (!flip_) return -1;
  // showInfo_ already names the side the flip ends on. On the way back to the artwork a progress
  // of 0.3 means that the panel is still turned in by 0.7.
  return showInfo_ ? flip_->progress() : 1.0 - flip_->progress();
}

void MusicViewController::updatePlayMusicInfo() {
  infoView_->setMediaItem(manager_.selectedMediaItem());
  infoView_->setAudioFormatType(manager_.selectedMediaItemAudioFormatType());
  const bool streaming = manager_.isStreamingPlay();
  // A stream passes 0 for the rate and the bit count instead of the manager's values.
  infoView_->setInputSamplingRate(streaming ? 0 : manager_.selectedMediaItemSamplingrate());
  infoView_->setBitCount(streaming ? 0 : manager_.selectedMediaItemBitCount());
}

void MusicViewController::updateLyrics() {
  auto item = manager_.selectedMediaItem();
  const std::string lyrics = item ? item->lyrics().value_or(std::string()) : std::string();
  lyricsTV_->clear();
  if (!lyrics.empty()) {
    // The leading newline leaves an empty line above the first words.
    lyricsTV_->setPlainText(QStringLiteral("\n") + qs(lyrics));
    QTextCursor cursor(lyricsTV_->document());
    // The formats are merged after the text is set, since the selection reaches only blocks that
    // already exist. They have to be applied again for each new text.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    // Fixed heights ignore the font's own spacing, so they must be changed together with the sizes
    // below: 30 goes with 18, and 22 with 16.
    block.setLineHeight(shell::isPad() ? 30 : 22, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat chars;
    chars.setFont(ui::TypeScale::font(shell::isPad() ? 18 : 16));
    chars.setForeground(Qt::white);
    cursor.mergeCharFormat(chars);
    showLyricsBtn_->show();
    lyricsTV_->moveCursor(QTextCursor::Start);
  } else {
    showLyricsBtn_->hide();
    // With the button gone an open lyrics view would stay up empty, so it is closed as well,
    // without a fade.
    closeLyrics(false);
  }
}

namespace {

// Fades the lyrics in or out. A fade that starts while another runs turns it round from where it
// stands, on the same effect: a new effect would delete the one the running fade still writes to.
void fadeLyrics(QWidget* lyricsArea, bool show, bool animated) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(lyricsArea->graphicsEffect());
  // Without an effect no fade is in progress, so the start is the opposite end: transparent when
  // showing, opaque when hiding.
  const double from = effect ? effect->opacity() : (show ? 0.0 : 1.0);
  const double to = show ? 1.0 : 0.0;
  // Stopped only after the opacity was read. The stopped run's callback returns early and leaves
  // the effect in place for this one.
  ui::Anim::stopAll(lyricsArea);
  if (!effect) {
    effect = new QGraphicsOpacityEffect(lyricsArea);
    effect->setOpacity(from);
    lyricsArea->setGraphicsEffect(effect);
  }
  if (show) {
    lyricsArea->show();
    lyricsArea->raise();
  }
  QPointer<QGraphicsOpacityEffect> fade(effect);
  QPointer<QWidget> area(lyricsArea);
  // The time shrinks with the distance left: closing at an opacity of 0.4 takes 120 of the 300 ms.
  // Without animation it is 0.
  const int ms = animated ? int(std::lround(MusicViewController::kLyricsFadeMs * std::abs(to - from))) : 0;
  ui::Anim::run(
      lyricsArea, ms, from, to,
      [fade](const QVariant& v) {
        if (fade) fade->setOpacity(v.toDouble());
      },
      [area, show](bool finished) {
        // A fade stopped by the next tap leaves the effect to that one.
        if (!area || !finished) return;
        // Hidden only at the end, or the fade out would not be seen. Taking the effect off deletes
        // it, so the next fade starts with a new one.
        if (!show) area->hide();
        area->setGraphicsEffect(nullptr);
      });
}

}  // namespace

void MusicViewController::showLyrics(bool animated) {
  if (lyricsScrollTop_) {
    lyricsTV_->moveCursor(QTextCursor::Start);
    lyricsScrollTop_ = false;
  }
  fadeLyrics(lyricsArea_, true, animated);
}

void MusicViewController::closeLyrics(bool animated) {
  // isVisible() is also false while the screen itself is hidden. A fade would not be seen then,
  // but hide() still marks the area as closed for when the screen returns.
  if (!lyricsArea_->isVisible()) return lyricsArea_->hide();
  fadeLyrics(lyricsArea_, false, animated);
}

// ---- Format and output --------------------------------------------------------------------------

void MusicViewController::updateInput() {
  const bool streaming = manager_.isStreamingPlay();
  const auto input = nowplaying::inputDisplay(streaming, manager_.selectedMediaItemAudioFormatType(),
                                              manager_.selectedMediaItemSamplingrate(),
                                              manager_.selectedMediaItemBitCount());
  inputHiRes_ = input.hiRes;
  nowplaying::showBadge(input.formatText, input.hiRes, formatLbl_, inputSamplingLbl_, inputUnionLbl_,
                        /*onDark=*/true);
  nowplaying::setSamplingText(inputSamplingLbl_, inputUnionLbl_, input.samplingText);
  // The format row's sides share its width by their texts.
  layoutViews();
}

void MusicViewController::updateOutputSamplingRate(uint32_t rate) {
  // From here on rate is the value to display, which can differ from the one reported. The
  // spectrum receives it before the streaming branch sets it to 0, so for a stream the panel gets
  // 0 while the spectrum keeps the rate.
  rate = nowplaying::displayedOutputRate(manager_.currentOutputMode(), rate, manager_.selectedMediaItemSamplingrate());
  visualizerView_->model().setOutputSamplingRate(rate);
  if (manager_.isStreamingPlay()) {
    nowplaying::setSamplingText(outputSamplingLbl_, outputUnionLbl_, "-----");
    rate = 0;
  } else {
    nowplaying::setSamplingText(outputSamplingLbl_, outputUnionLbl_, OVUtility::stringFromSamplingRate(rate));
  }
  infoView_->setOutputSamplingRate(rate);

  // Gathered once, so the badge and the rate meter path rest on the same facts.
  const nowplaying::OutputFacts facts = nowplaying::currentOutputFacts(manager_);
  const nowplaying::OutputBadge badge = nowplaying::outputBadge(facts);
  outputKnown_ = badge.known;
  nowplaying::showOutputBadge(badge, outputLbl_, outputSamplingLbl_, outputUnionLbl_, /*onDark=*/true);
  // Both meters are told, whichever is on screen, so switching between them needs no further
  // update.
  visualizerView_->model().setOtherDAC(badge.otherDAC);
  dsdVisualizerView_->model().setOtherDAC(badge.otherDAC);

  nowplaying::showRateMeterPath(*dsdVisualizerView_, manager_, facts);
  layoutViews();
}

void MusicViewController::updateDeviceInfo() {
  nowplaying::NowPlayingEnvironment& environment = nowplaying::NowPlayingEnvironment::current();
  nowplaying::OutputFacts facts;
  facts.onRenderer = manager_.playOutputMode() == MusicPlayOutputModeRenderer;
  // udn() may be unset; the renderer facts then keep their defaults.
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

