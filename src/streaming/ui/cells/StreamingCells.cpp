/*
 * Turns texts and media items into the values that the streaming rows show, without drawing. For a
 * StreamingSongCell the short setMediaItem builds the info line and hands over to the long one,
 * which fills the texts and ends in updateMetaData for the badges. updateMetaData can also be
 * called alone once an item's metadata has loaded. The renderers read the resulting fields later.
 */
#include "streaming/ui/cells/StreamingCells.h"

#include <cmath>

#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/util/OVUtility.h"
#include "screens/cells/MediaCellText.h"
#include "streaming/services/web/StreamingPages.h"
#include "ui/stores/Strings.h"

void SpotifySearchCellTableViewCell::setCellInformation(const QString& text, bool hideArrow, double fontPointSize) {
  title = text;
  fontSize = fontPointSize;
  arrowHidden = hideArrow;
}

// Both flags change together, and durationLabel is kept: it still sets the column's width and
// shows again when playback stops.
void SpotifySongListCell::setSpotifyMusicPlaying(bool playing) {
  meterShown = playing;
  durationHidden = playing;
}

void SpotifySongListCell::setCellInformation(const QString&, const QString& duration, const QString& artist,
                                             const QString& format, const QString& track, int64_t deviceType,
                                             const QString& imageUrlString) {
  durationLabel = duration;
  artistLabel = artist;
  formatLabel = format;
  trackLabel = track;
  // For other values imageUrl and placeholder stay as they were. trackNumber and samplingLabel are
  // not touched here at all.
  if (deviceType == 5 || deviceType == 6) {
    imageUrl = imageUrlString;
    placeholder = QStringLiteral("noimage_l");
  }
}

QString SpotifyPlayListCustomCell::caption() const {
  // Without an artist no line break is added, so the tile gets no blank second line.
  if (spotifyArtistNameLabel.isEmpty()) return spotifyPlayListCellLabel;
  return spotifyPlayListCellLabel + QLatin1Char('\n') + spotifyArtistNameLabel;
}

namespace streamingcell {

QString streamingDurationText(double seconds) {
  // A leading zero before the library's "3:46"; minutes that have two digits already get none
  // ("10:00", not "010:00").
  const QString text = QString::fromStdString(mediacell::durationText(seconds));
  return text.indexOf(QLatin1Char(':')) == 1 ? QLatin1Char('0') + text : text;
}

QString songDurationText(const SpotifySongListModel& song) {
  // An empty page text counts as none. The fallback converts seconds to the milliseconds that the
  // helper takes: 187 s becomes 187000.
  if (song.spotifySongDuration && !song.spotifySongDuration->empty())
    return QString::fromStdString(*song.spotifySongDuration);
  return QString::fromStdString(StreamingPages::convertMillisecondsToMinSec(song.playbackDuration() * 1000.0));
}

}  // namespace streamingcell

void StreamingSongCell::setMediaItem(const std::shared_ptr<BaseMediaItem>& mediaItem, bool showArtwork,
                                     int64_t number) {
  QString info;
  // Without an item the info line stays empty. A missing artist or album leaves its side of the
  // slash blank.
  if (mediaItem) {
    info = ui::Strings::format(QStringLiteral("%@ / %@"),
                               {QString::fromStdString(mediaItem->artist().value_or("")),
                                QString::fromStdString(mediaItem->albumTitle().value_or(""))});
  }
  setMediaItem(mediaItem, info, showArtwork, number);
}

void StreamingSongCell::setMediaItem(const std::shared_ptr<BaseMediaItem>& mediaItem, const QString& info,
                                     bool showArtwork, int64_t number) {
  // Every fill sets all texts again: a reused row keeps nothing of its earlier item.
  item = mediaItem;
  artworkShown = showArtwork;
  numberShown = !showArtwork;
  oNoLbl = showArtwork ? QString() : QString::number(number);
  oArtistLbl = info;
  // The return keeps the code below from reading a null item. The info line and number set above
  // remain.
  if (!mediaItem) {
    oTitleLbl.clear();
    oPlaybackSecondLbl.clear();
    oFormatLbl.clear();
    oSamplingLbl.clear();
    favoriteImage.clear();
    favoriteWidth = 0;
    return;
  }
  oPlaybackSecondLbl = streamingcell::streamingDurationText(mediaItem->playbackDuration());
  oTitleLbl = QString::fromStdString(mediaItem->title().value_or(""));
  // The same test in updateMetaData picks the IDS_LBL_DRM badge, so a dimmed title and that badge
  // go together.
  titleDimmed = !mediaItem->assetURL().isValid();
  if (mediaItem->favorite() >= 1) {
    favoriteImage = QStringLiteral("icon_list_favorite");
    favoriteWidth = 20;
  } else {
    favoriteImage.clear();
    favoriteWidth = 0;
  }
  updateMetaData(*mediaItem);
}

// The defaults are written before the early return, so an item whose metadata is not loaded shows
// the unknown sampling text and no hi-res colour from an earlier fill.
void StreamingSongCell::updateMetaData(const BaseMediaItem& mediaItem) {
  oFormatLbl = mediaItem.assetURL().isValid()
                   ? QString::fromStdString(OvMetaData::getFormatFromTypeID(mediaItem.audioFormat()))
                   : ui::Strings::ids("IDS_LBL_DRM");
  hiResBadges = false;
  oSamplingLbl = ui::Strings::ids("IDS_UNKNOWN_SAMPLING");
  if (!mediaItem.isLoadedMetaData()) return;
  // One known value is enough to replace the unknown text; the other then shows as zero, such as
  // "0bit/" before the rate.
  if (mediaItem.bitCount() != 0 || mediaItem.samplingRate() != 0) {
    oSamplingLbl = QStringLiteral("%1bit/%2")
                       .arg(mediaItem.bitCount())
                       .arg(QString::fromStdString(OVUtility::stringFromSamplingRate(mediaItem.samplingRate())));
  }
  hiResBadges = mediaItem.isHighReso();
}

// The digit carries the check state and the suffix the highlight: a ticked row that is not
// highlighted uses list_check_2_off.
QString StreamingSongCell::checkImage() const {
  return checkOn ? QStringLiteral("list_check_2_off") : QStringLiteral("list_check_1_off");
}

QString StreamingSongCell::checkHighlightedImage() const {
  return checkOn ? QStringLiteral("list_check_2_on") : QStringLiteral("list_check_1_on");
}
