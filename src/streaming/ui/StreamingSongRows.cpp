/*
 * Turns streaming songs into cell values and registers the renderers that draw them.
 * registerSongListRows gives the song list and the home screen a pair each: a factory for the
 * renderer and a function that fills the cell. It also lends the shared image loader to the tile
 * grids, so pictures that arrive later lead to a repaint.
 */
#include "streaming/ui/StreamingSongRows.h"

#include <QPointer>
#include <QWidget>

#include "library/model/SpotifySongListModel.h"
#include "screens/home/HomeServices.h"
#include "screens/library/StreamingSongPaging.h"
#include "screens/library/TileGridViews.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "ui/stores/Strings.h"

namespace streamingui {
namespace {

// A missing value becomes an empty string, so callers need no check of their own.
QString textOf(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

// The services give no format or rate of their streams: the song list rows show these badges.
constexpr const char* kStreamFormat = "AAC";
constexpr const char* kStreamSampling = "16bit/44.1kHz";

}  // namespace

QVariant lastPlayedRow(const std::shared_ptr<BaseMediaItem>& item) {
  StreamingSongCell cell;
  // With artwork, no track number, room for the index as the home screen's song row.
  cell.setMediaItem(item, true, 0);
  cell.setArrowHide(true);
  cell.setIndexTitlesHide(false);
  return QVariant::fromValue(cell);
}

// Builds the second line from artist and album; a song without an album name keeps the separator,
// as in "Artist / ".
QVariant songListRow(const SpotifySongListModel& song, int64_t deviceType, bool playing) {
  SpotifySongListCell cell;
  const QString artist = ui::Strings::format(QStringLiteral("%@ / %@"),
                                             {textOf(song.spotifyArtistName), textOf(song.spotifyAlbumName)});
  cell.setCellInformation(QString(), streamingcell::songDurationText(song), artist,
                          QString::fromLatin1(kStreamFormat), textOf(song.spotifySongName), deviceType,
                          textOf(song.spotifySongImage));
  // Set on the cell directly, as the call above carries the format badge but not the sampling one.
  cell.samplingLabel = QString::fromLatin1(kStreamSampling);
  cell.setSpotifyMusicPlaying(playing);
  return QVariant::fromValue(cell);
}

void registerSongListRows() {
  screens::StreamingSongRowLook look;
  look.kind = QStringLiteral("SpotifySongListCell");
  look.makeRenderer = [](QWidget* viewport) -> std::shared_ptr<const ui::CellRenderer> {
    StreamingImageLoader& loader = StreamingImageLoader::shared();
    QPointer<QWidget> target(viewport);
    // The loader is shared and outlives a single list. With the viewport as context, Qt drops the
    // connection when the viewport is destroyed. Each change repaints the whole viewport, as the
    // signal is not matched to a row.
    QObject::connect(&loader, &StreamingImageLoader::changed, viewport, [target] {
      if (target) target->update();
    });
    return std::make_shared<streamingcell::SongListCellRenderer>(&loader);
  };
  look.fill = songListRow;
  screens::registerStreamingSongRowLook(std::move(look));

  // This renderer draws with the loader its caller passes in, not with the shared streaming loader
  // used above.
  screens::HomeServices::setStreamingSongRow(screens::HomeServices::StreamingSongRow{
      .makeRenderer = [](mediacell::MediaCellLoader* loader) -> std::shared_ptr<const ui::CellRenderer> {
        return std::make_shared<streamingcell::StreamingSongCellRenderer>(loader);
      },
      .fill = lastPlayedRow});

  screens::TilePictures pictures;
  pictures.pixmap = [](const QString& address, int side) { return StreamingImageLoader::shared().pixmap(address, side); };
  pictures.follow = [](QObject* context, std::function<void()> changed) {
    // The connection lasts as long as `context`, so `changed` must not use anything that dies
    // earlier.
    QObject::connect(&StreamingImageLoader::shared(), &StreamingImageLoader::changed, context, std::move(changed));
  };
  screens::registerTilePictures(std::move(pictures));
}

}  // namespace streamingui
