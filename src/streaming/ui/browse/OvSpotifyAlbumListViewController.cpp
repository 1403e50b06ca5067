/*
 * Loads an artist's albums page by page and shows them as tiles, from Spotify or Apple Music
 * depending on the device type. viewDidLoad takes the artist from the hand-over, fetch appends a
 * page to albums_, and show refreshes the grid and reports the page as loaded. Tile positions are
 * indexes into albums_, which a click uses to hand the album to the next screen.
 */
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"

#include <limits>

#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "ui/table/GridView.h"

using namespace streamingui;

OvSpotifyAlbumListViewController::OvSpotifyAlbumListViewController(QWidget* parent) : StreamingListScreen(parent) {}

OvSpotifyAlbumListViewController::~OvSpotifyAlbumListViewController() {
  // Removed only if it still names this artist; another screen may have written its own since.
  if (!artistID_.empty() && handOver(artistId) == artistID_) removeHandOver(artistId);
}

void OvSpotifyAlbumListViewController::viewDidLoad() {
  StreamingListScreen::viewDidLoad();
  hideError();
  useGrid();
  connect(collectionView(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { didSelectTile(index.row()); });
  artistID_ = handOver(artistId);
  artistType_ = handOver(ArtistType);
  // Last, because fetch needs the artist's id and type.
  startPaging();
}

void OvSpotifyAlbumListViewController::fetch() {
  if (!checkNetwork()) return pageFailed();
  const uint64_t offset = offset_;
  if (deviceType() == kSpotifySource) {
    spotifyGet(SpotifyWebApi::artistAlbums(artistID_, offset, countryCode()), [this, offset](const platform::Value& reply) {
      auto page = StreamingPages::spotifyRecords(reply, {"items"}, false, offset, std::numeric_limits<uint64_t>::max());
      size_t added = 0;
      for (auto& record : page.items) {
        // One tile per name: the same album released again (another market, a remaster).
        if (!artistAlbumNameArray_.insert(record.playListName).second) continue;
        albums_.push_back(std::move(record));
        ++added;
      }
      total_ = page.total;
      received_ += page.received;
      // Counts what was received, not the tiles: 20 albums with 3 repeated names add 17 tiles but
      // move the offset by 20. Using the tile count would ask for some albums again.
      offset_ = received_;
      more_ = page.nextOffset.has_value();
      show(added);
    });
    return;
  }
  const bool catalogue = artistType_ == "FromArtistSearch";
  const std::string url = catalogue ? AppleMusicApi::catalogArtistAlbums(storefront(), artistID_, offset)
                                    : AppleMusicApi::libraryArtistAlbums(artistID_, offset);
  appleMusicGet(url, [this, offset](const platform::Value& reply) {
    auto page = StreamingPages::appleMusicRecords(reply, {});
    const size_t added = page.items.size();
    for (auto& record : page.items) albums_.push_back(std::move(record));
    total_ = page.total;
    // The next offset must lie beyond the one asked for: a reply to 25 that names 25 again ends
    // the paging instead of repeating it.
    more_ = page.nextOffset.has_value() && *page.nextOffset > offset;
    if (more_) offset_ = *page.nextOffset;
    show(added);
  });
}

// The grid gets the whole list each time; `added` matters only to the paging.
void OvSpotifyAlbumListViewController::show(size_t added) {
  if (!albums_.empty()) {
    hideError();
    updateTiles(albums_, true, QStringLiteral("noimage_l"));
  } else {
    showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
  }
  pageLoaded(int(added));
}

void OvSpotifyAlbumListViewController::didSelectTile(int index) {
  if (index < 0 || size_t(index) >= albums_.size()) return;
  const auto& album = albums_[size_t(index)];
  // Both values are written before the push, since an album's track list reads them as it loads.
  // The type matters there only for Apple Music.
  setHandOver(spotifyAlbumID, album.playListID);
  setHandOver(AlbumType, artistType_ == "FromArtistSearch" ? "FromAppleSearchAlbum" : FromAppleLibraryAlbum);
  pushStreaming(ViewTypeSpotifyAlbumListDetailView, QString::fromStdString(album.playListName), deviceType());
}
