/*
 * Loads one category's search hits page by page and shows them as tiles or rows. viewDidLoad picks
 * the view, reads the stored search text and starts the paging, which comes back through
 * requestNextPage to fetch. The reply handlers append to tracks_ for songs or to records_ for the
 * other kinds, move the service's offset, set more_ and end in showPage, which refreshes the view
 * and reports the page. A row or tile press then looks its entry up in the same vectors, so their
 * order has to match what is on screen.
 */
#include "streaming/ui/search/StreamingSearchResultList.h"

#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "ui/table/GridView.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace streamingui {

namespace {

// The service's names of a category: Spotify's type and reply key, Apple Music's type.
struct ResultNames {
  const char* spotifyType;
  const char* spotifyKey;
  const char* appleType;
};

// Spotify uses two names and Apple Music one. For Songs the Spotify request asks for type "track"
// and its hits are read from "tracks", then "items"; Apple Music is asked for "songs" and answers
// under "results", then "songs".
ResultNames namesOf(SearchResultKind kind) {
  switch (kind) {
    case SearchResultKind::Albums: return {"album", "albums", "albums"};
    case SearchResultKind::Songs: return {"track", "tracks", "songs"};
    case SearchResultKind::Artists: return {"artist", "artists", "artists"};
    case SearchResultKind::Playlists: return {"playlist", "playlists", "playlists"};
  }
  return {"album", "albums", "albums"};
}

}  // namespace

StreamingSearchResultList::StreamingSearchResultList(SearchResultKind kind, QWidget* parent)
    : StreamingListScreen(parent), kind_(kind) {}

// Decides between grid and table wherever the two differ, so viewDidLoad, showPage and
// numberOfRows have to agree through it. Artists are the one kind whose answer depends on the
// service: tiles for Spotify, rows otherwise.
bool StreamingSearchResultList::isTileList() const {
  if (kind_ == SearchResultKind::Songs) return false;
  return kind_ != SearchResultKind::Artists || deviceType() == kSpotifySource;
}

// The search text has to be stored before startPaging, because both fetch methods build their
// request from searchText_.
void StreamingSearchResultList::viewDidLoad() {
  StreamingListScreen::viewDidLoad();
  hideError();
  if (isTileList()) {
    useGrid();
    connect(collectionView(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { didSelectTile(index.row()); });
  }
  // Only song rows mark the current track (see cellData), so the other kinds have no need to
  // follow playback.
  if (kind_ == SearchResultKind::Songs) observePlayback();
  searchText_ = storedSearchText();
  startPaging();
}

void StreamingSearchResultList::fetch() {
  if (deviceType() == kSpotifySource)
    fetchSpotify();
  else
    fetchAppleMusic();
}

void StreamingSearchResultList::fetchSpotify() {
  // Leaving here changes neither the offset nor more_, so a later fetch asks for the same page
  // again.
  if (!checkNetwork()) return pageFailed();
  // The service answers no page past this offset.
  if (spotifyOffset_ > SpotifyWebApi::kMaxSearchOffset) {
    // Offset 950 is still requested; an offset of 1000 ends here. pageLoaded(0) finishes the page
    // request without a call to the service.
    more_ = false;
    return pageLoaded(0);
  }
  const ResultNames names = namesOf(kind_);
  // The handler keeps its own copy of the offset, so the reply is read against the page that was
  // asked for.
  const uint64_t offset = spotifyOffset_;
  // Shown only for song pages after the first; showPage hides it again for every kind.
  if (kind_ == SearchResultKind::Songs && offset > 0) setFooterSpinnerShown(true);
  spotifyGet(SpotifyWebApi::search(searchText_, names.spotifyType, offset, countryCode()),
             [this, names, offset](const platform::Value& reply) {
               size_t added = 0;
               if (kind_ == SearchResultKind::Songs) {
                 auto page = StreamingPages::spotifyTracks(reply, {names.spotifyKey, "items"}, false, offset,
                                                           SpotifyWebApi::kMaxSearchOffset);
                 added = page.items.size();
                 for (auto& track : page.items) tracks_.push_back(std::move(track));
                 // Only Spotify replies set total_; on Apple Music it stays 0.
                 total_ = page.total;
                 // Counts the elements received and not those kept: if 3 of 50 are left out,
                 // tracks_ grows by 47 but the next offset is 50. Using tracks_.size() instead
                 // would fetch the last 3 again.
                 received_ += page.received;
                 more_ = page.nextOffset.has_value();
               } else {
                 auto page = StreamingPages::spotifyRecords(reply, {names.spotifyKey, "items"}, false, offset,
                                                            SpotifyWebApi::kMaxSearchOffset);
                 added = page.items.size();
                 for (auto& record : page.items) records_.push_back(std::move(record));
                 total_ = page.total;
                 received_ += page.received;
                 more_ = page.nextOffset.has_value();
               }
               // The next page starts after every element received, kept or not.
               spotifyOffset_ = received_;
               showPage(added);
             });
}

void StreamingSearchResultList::fetchAppleMusic() {
  if (!checkNetwork()) return pageFailed();
  const ResultNames names = namesOf(kind_);
  // Both kinds that Apple Music shows as rows get the footer spinner, again only after the first
  // page.
  if ((kind_ == SearchResultKind::Songs || kind_ == SearchResultKind::Artists) && appleOffset_ > 0)
    setFooterSpinnerShown(true);
  appleMusicGet(AppleMusicApi::search(storefront(), searchText_, names.appleType, AppleMusicApi::kSearchPageSize, appleOffset_),
                [this, names](const platform::Value& reply) {
                  size_t added = 0;
                  std::optional<uint64_t> next;
                  if (kind_ == SearchResultKind::Songs) {
                    auto page = StreamingPages::appleMusicSongs(reply, {"results", names.appleType});
                    added = page.items.size();
                    received_ += page.received;
                    next = page.nextOffset;
                    for (auto& track : page.items) tracks_.push_back(std::move(track));
                  } else {
                    auto page = StreamingPages::appleMusicRecords(reply, {"results", names.appleType});
                    added = page.items.size();
                    received_ += page.received;
                    next = page.nextOffset;
                    for (auto& record : page.items) {
                      // Artist rows show a stock picture beside the name, so the record keeps no
                      // image of its own.
                      if (kind_ == SearchResultKind::Artists) record.playListImage.clear();
                      records_.push_back(std::move(record));
                    }
                  }
                  // A "next" that names no later page would ask for the same page for ever.
                  more_ = next.has_value() && *next > appleOffset_;
                  // With appleOffset_ at 25, a "next" of 50 moves on, while a "next" of 25 or none
                  // at all ends the paging and leaves the offset as it is.
                  if (more_) appleOffset_ = *next;
                  showPage(added);
                });
}

// Runs after each parsed page. The test covers everything collected so far, so an empty later page
// doesn't replace a filled list with the empty message. If the first page kept nothing but a later
// one does, hideError takes the message away again.
void StreamingSearchResultList::showPage(size_t added) {
  const bool any = !tracks_.empty() || !records_.empty();
  if (any) {
    hideError();
    if (isTileList())
      updateTiles(records_, kind_ == SearchResultKind::Albums,
                  QString::fromLatin1(kind_ == SearchResultKind::Artists ? "artist_mice_icon" : "noimage_l"));
    else
      setTableShown(true);
    // Has to follow setTableShown, because numberOfRows returns 0 while the table is hidden and
    // the reload would find no rows.
    reloadData();
  } else {
    showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
  }
  setFooterSpinnerShown(false);
  pageLoaded(int(added));
}

// Each kind fills just one of the two vectors, so the size of that one is the number of items
// loaded.
int StreamingSearchResultList::pagedItemCount() const {
  return int(kind_ == SearchResultKind::Songs ? tracks_.size() : records_.size());
}

// Tile lists report no rows because updateTiles hands their records to the grid. Row lists have a
// single section, 0.
int StreamingSearchResultList::numberOfRows(int section) const {
  if (section != 0 || !isTableShown() || isTileList()) return 0;
  return pagedItemCount();
}

QString StreamingSearchResultList::cellKind(ui::IndexPath) const { return QString::fromLatin1(kSongListCellKind); }

QVariant StreamingSearchResultList::cellData(ui::IndexPath path) const {
  if (path.row < 0) return {};
  if (kind_ == SearchResultKind::Songs) {
    // The range test has to come first, since the second test indexes the vector. An entry that
    // holds no track gives an empty cell value and is never dereferenced.
    if (size_t(path.row) >= tracks_.size() || !tracks_[size_t(path.row)]) return {};
    const auto& track = *tracks_[size_t(path.row)];
    return QVariant::fromValue(songRow(track, isCurrentTrack(track)));
  }
  if (size_t(path.row) >= records_.size()) return {};
  // An Apple Music artist row: the name alone beside the artist picture.
  SpotifySongListCell cell;
  cell.artistViewHidden = true;
  cell.trackViewTop = 15;
  cell.placeholder = QStringLiteral("artist_mice_icon");
  cell.trackLabel = QString::fromStdString(records_[size_t(path.row)].playListName);
  cell.setSpotifyMusicPlaying(false);
  return QVariant::fromValue(cell);
}

void StreamingSearchResultList::didSelectRow(ui::IndexPath path) {
  // Cleared before any early return, so the pressed row doesn't stay selected whatever the press
  // leads to.
  tableView()->view()->clearSelection();
  if (path.row < 0) return;
  if (kind_ == SearchResultKind::Songs) {
    if (size_t(path.row) >= tracks_.size() || !tracks_[size_t(path.row)]) return;
    const Track& track = tracks_[size_t(path.row)];
    // The play list handed over holds this one track, so the other hits are not queued behind it.
    playTracks({track}, track);
    return;
  }
  // Of the kinds kept in records_, only Apple Music artists are shown as rows; tiles arrive
  // through didSelectTile.
  if (size_t(path.row) < records_.size()) openRecord(records_[size_t(path.row)]);
}

void StreamingSearchResultList::didSelectTile(int index) {
  if (index < 0 || size_t(index) >= records_.size()) return;
  openRecord(records_[size_t(index)]);
}

// Passes the record's id to the next screen through a hand-over value, which is set before
// pushStreaming so that it is there when the screen opens. For Apple Music a second value tells
// that the id came from a search. The id is always in playListID, whether the record is an album,
// a playlist or an artist.
void StreamingSearchResultList::openRecord(const SpotifyPlayListModel& record) {
  const QString title = QString::fromStdString(record.playListName);
  const bool apple = deviceType() == kAppleMusicSource;
  switch (kind_) {
    case SearchResultKind::Albums:
      setHandOver(spotifyAlbumID, record.playListID);
      if (apple) setHandOver(AlbumType, "FromAppleSearchAlbum");
      pushStreaming(ViewTypeSpotifyAlbumListDetailView, title, deviceType());
      break;
    case SearchResultKind::Playlists:
      if (apple) setHandOver(PlaylistType, "AppleSearchPlaylist");
      setHandOver(playListId, record.playListID);
      pushStreaming(ViewTypeSpotifyPlaylistDetailView, title, deviceType());
      break;
    case SearchResultKind::Artists:
      setHandOver(artistId, record.playListID);
      if (apple) setHandOver(ArtistType, "FromArtistSearch");
      pushStreaming(ViewTypeSpotifyPlayListView, title, apple ? kAppleMusicSource : kSpotifySource);
      break;
    // Songs don't get here: didSelectRow plays them and returns, and didSelectTile finds records_
    // empty.
    case SearchResultKind::Songs:
      break;
  }
}

}  // namespace streamingui
