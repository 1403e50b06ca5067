/*
 * Lists the tracks of one album or playlist and plays them from the row selected. viewDidLoad
 * takes the item from the hand-over and starts the paging; replies fill tracks_, and show then
 * refreshes the table. A Spotify album comes in one request and a Spotify playlist in pages, while
 * Apple Music pages are fetched in a row before anything is shown. An album has a header at row 0,
 * so its track rows are shifted by one against tracks_.
 */
#include "streaming/ui/browse/StreamingTrackListScreen.h"

#include <limits>

#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellText.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace streamingui {

StreamingTrackListScreen::StreamingTrackListScreen(bool album, QWidget* parent)
    : StreamingListScreen(parent), album_(album) {}

StreamingTrackListScreen::~StreamingTrackListScreen() = default;

// Loading and clean-up both go through this key, so they touch the same hand-over.
const char* StreamingTrackListScreen::idKey() const { return album_ ? spotifyAlbumID : playListId; }

void StreamingTrackListScreen::viewDidLoad() {
  StreamingListScreen::viewDidLoad();
  hideError();
  observePlayback();
  // Kept as a copy: later pages still find the id after willDisappear has removed the hand-over.
  // Both values must be in place before startPaging.
  itemID_ = handOver(idKey());
  itemType_ = handOver(album_ ? AlbumType : PlaylistType);
  startPaging();
}

void StreamingTrackListScreen::willDisappear(bool animated) {
  StreamingListScreen::willDisappear(animated);
  // Only this screen's own hand-over: the screen pushed over it may have written its own.
  if (!itemID_.empty() && handOver(idKey()) == itemID_) removeHandOver(idKey());
}

void StreamingTrackListScreen::fetch() {
  if (!checkNetwork()) return pageFailed();
  if (deviceType() == kSpotifySource)
    fetchSpotify();
  else
    fetchAppleMusicPage(0);
}

// An album reply replaces tracks_ and ends the paging; a playlist reply appends and moves the
// offset on.
void StreamingTrackListScreen::fetchSpotify() {
  ++requestsSent_;
  if (album_) {
    spotifyGet(SpotifyWebApi::album(itemID_, countryCode()), [this](const platform::Value& reply) {
      // A reply without a text name leaves the title empty.
      albumName_ = QString::fromStdString(reply["name"].isString() ? reply["name"].stringValue() : std::string());
      auto page = StreamingPages::spotifyAlbumTracks(reply);
      if (!page.items.empty()) {
        // The header's picture and artist come from the first track, read before the list is moved
        // away below.
        image_ = QString::fromStdString(page.items.front()->spotifySongImage.value_or(""));
        artistName_ = QString::fromStdString(page.items.front()->spotifyArtistName.value_or(""));
      }
      // Summed in milliseconds, as updateInfoText expects: a duration of 61.5 adds 61500.
      for (const auto& track : page.items) totalDurationMilliseconds_ += track->playbackDuration() * 1000.0;
      // Taken before the move, after which the page's list can no longer be counted.
      const size_t added = page.items.size();
      tracks_ = std::move(page.items);
      received_ = page.received;
      more_ = false;
      show(added);
    });
    return;
  }
  const uint64_t offset = offset_;
  // The first page has no rows above a footer, so only later ones show the spinner; show() takes
  // it down.
  if (offset > 0) setFooterSpinnerShown(true);
  spotifyGet(SpotifyWebApi::playlistTracks(itemID_, offset, countryCode()), [this, offset](const platform::Value& reply) {
    auto page = StreamingPages::spotifyTracks(reply, {"items"}, true, offset, std::numeric_limits<uint64_t>::max(),
                                              "spotify:playlist:" + itemID_);
    const size_t added = page.items.size();
    for (auto& track : page.items) tracks_.push_back(std::move(track));
    total_ = page.total;
    received_ += page.received;
    // Follows the received count rather than the rows in tracks_, so the next request starts where
    // this page ended.
    offset_ = received_;
    more_ = page.nextOffset.has_value();
    show(added);
  });
}

// Calls itself from each reply until no further page is due, so the table appears once, with the
// whole list. `pageNumber` counts from 0 and only limits the chain; the position is in offset_.
void StreamingTrackListScreen::fetchAppleMusicPage(int pageNumber) {
  // These two types mean the item came from a search and is read from the catalogue; any other
  // type reads the user's library.
  const bool catalogue = album_ ? itemType_ == "FromAppleSearchAlbum" : itemType_ == "AppleSearchPlaylist";
  const std::string sf = storefront();
  std::string url;
  if (album_)
    url = catalogue ? AppleMusicApi::catalogAlbumTracks(sf, itemID_, offset_) : AppleMusicApi::libraryAlbumTracks(itemID_, offset_);
  else
    url = catalogue ? AppleMusicApi::catalogPlaylistTracks(sf, itemID_, offset_)
                    : AppleMusicApi::libraryPlaylistTracks(itemID_, offset_);
  ++requestsSent_;
  const uint64_t offset = offset_;
  appleMusicGet(url, [this, offset, pageNumber](const platform::Value& reply) {
    auto page = StreamingPages::appleMusicSongs(reply, {});
    // Has to run before the next loop, which moves the tracks out and leaves nothing to read.
    for (const auto& track : page.items) totalDurationMilliseconds_ += track->playbackDuration() * 1000.0;
    for (auto& track : page.items) tracks_.push_back(std::move(track));
    total_ = page.total;
    received_ += page.received;
    // Goes on only if the next offset is beyond the one asked for and the page limit is not
    // reached. A reply to 100 that names 100 again stops here, and so does page kMaxApplePages -
    // 1.
    const bool next = page.nextOffset.has_value() && *page.nextOffset > offset && pageNumber + 1 < kMaxApplePages;
    if (next) {
      offset_ = *page.nextOffset;
      fetchAppleMusicPage(pageNumber + 1);
      return;
    }
    more_ = false;
    if (album_ && !tracks_.empty()) {
      image_ = QString::fromStdString(tracks_.front()->spotifySongImage.value_or(""));
      artistName_ = QString::fromStdString(tracks_.front()->spotifyArtistName.value_or(""));
      albumName_ = QString::fromStdString(tracks_.front()->spotifyAlbumName.value_or(""));
    }
    // The full count, since none of the earlier pages in the chain was reported.
    show(tracks_.size());
  });
}

void StreamingTrackListScreen::updateInfoText() {
  // The count, the songs' word and the summed duration in the duration text of the rows: "3 songs/03:03".
  const auto count = uint64_t(tracks_.size());
  infoText_ = ui::Strings::format(QStringLiteral("%lu%@/%@"),
                                  {QString::number(count),
                                   ui::Strings::ids(ui::Strings::pluralKey("IDS_ALBUM_MUSIC_TITLE", {count}).c_str()),
                                   QString::fromStdString(StreamingPages::convertMillisecondsToMinSec(totalDurationMilliseconds_))});
}

void StreamingTrackListScreen::show(size_t added) {
  // Before reloadData, because the header row reads infoText_.
  if (album_) updateInfoText();
  if (!tracks_.empty()) {
    hideError();
    setTableShown(true);
    reloadData();
  } else {
    setTableShown(false);
    showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
  }
  // Reached with and without tracks, so the spinner doesn't stay after an empty reply.
  setFooterSpinnerShown(false);
  pageLoaded(int(added));
}

// Ten tracks make 11 rows for an album and 10 for a playlist. Without tracks the header goes too,
// leaving the empty notice alone.
int StreamingTrackListScreen::numberOfRows(int section) const {
  if (section != 0 || tracks_.empty()) return 0;
  return int(tracks_.size()) + (album_ ? 1 : 0);
}

// Must choose the header by the same test as cellData, or a renderer would get the other cell's
// data.
QString StreamingTrackListScreen::cellKind(ui::IndexPath path) const {
  return QString::fromLatin1(album_ && path.row == 0 ? kAlbumCellKind : kSongListCellKind);
}

QVariant StreamingTrackListScreen::cellData(ui::IndexPath path) const {
  if (path.row < 0) return {};
  if (album_ && path.row == 0) {
    SpotifyAlbumCell header;
    header.albumImage = image_;
    header.albumTitle = albumName_;
    header.albumArtistName = artistName_;
    header.albumInfoLabel = infoText_;
    return QVariant::fromValue(header);
  }
  // Album row 3 is tracks_[2]; playlist row 3 is tracks_[3]. A row past the end or a null track
  // yields an empty value.
  const size_t index = size_t(path.row - (album_ ? 1 : 0));
  if (index >= tracks_.size() || !tracks_[index]) return {};
  const SpotifySongListModel& track = *tracks_[index];
  if (!album_) {
    // A playlist may hold a track twice: only the row at the playing index shows as playing.
    const bool playing = isCurrentTrack(track) && shell::listPlayManager().selectedMediaItemIndex() == int64_t(index);
    return QVariant::fromValue(songRow(track, playing));
  }
  // Inside an album the track alone decides the playing mark, without the index test a playlist
  // needs.
  SpotifySongListCell cell = songRow(track, isCurrentTrack(track));
  cell.artistViewHidden = true;
  cell.trackViewTop = 15;
  cell.trackImageHidden = true;
  // The row is already the number counted from 1, because the header takes row 0. It is the place
  // in the list, not a number from the service.
  cell.trackNumber = QString::number(path.row);
  return QVariant::fromValue(cell);
}

void StreamingTrackListScreen::didSelectRow(ui::IndexPath path) {
  // First, so no row stays highlighted whichever way the method ends.
  tableView()->view()->clearSelection();
  if (album_ && path.row == 0) return;
  const size_t index = size_t(path.row - (album_ ? 1 : 0));
  if (path.row < 0 || index >= tracks_.size() || !tracks_[index]) return;
  const Track& track = tracks_[index];
  // An Apple Music track without play parameters gets a notice instead of being played; it still
  // stays in the list passed on for other tracks.
  if (deviceType() == kAppleMusicSource && !track->appleMusicPlayParams) {
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_UNAVAILABLE_MESSAGE"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                      QString(), nullptr);
    return;
  }
  // Passes all tracks loaded so far with the chosen one; playlist pages not yet fetched are not
  // among them.
  playTracks(tracks_, track);
}

}  // namespace streamingui
