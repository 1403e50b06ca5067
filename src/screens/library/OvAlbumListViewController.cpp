#include "screens/library/OvAlbumListViewController.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/TileGridViews.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

// Each song's length raised to a whole second (in single precision), added up.
double roundedUpTotal(const std::vector<std::shared_ptr<BaseMediaItem>>& songs) {
  double total = 0;
  for (const auto& song : songs)
    if (song) total += double(std::ceil(float(song->playbackDuration())));
  return total;
}

}  // namespace

OvAlbumListViewController::OvAlbumListViewController(QWidget* parent) : OvTableViewController(parent) {}

OvAlbumListViewController::~OvAlbumListViewController() { albumObservers_.clear(); }

void OvAlbumListViewController::setDeviceType(int64_t deviceType) { ContentScreen::setDeviceType(deviceType); }

std::unique_ptr<BaseMediaQuery> OvAlbumListViewController::createMediaQuery() {
  // Every source has a query; those of the sources browsed otherwise stay empty.
  return shell::mediaQueryForDeviceType(deviceType());
}

double OvAlbumListViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  return mediacell::AlbumCellRenderer::kHeight;
}

void OvAlbumListViewController::viewDidLoad() {
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("AlbumCell"), std::make_shared<mediacell::AlbumCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());

  albumObservers_ = observeLibrarySources({[this](const platform::Notification& n) { ListReloaded(n); },
                                  [this](int64_t source) { sessionUpdated(source); },
                                  [this] { displayDRMsongsNotification(); }});

  tiles_ = new QStandardItemModel(this);

  // This screen never shows a search row.
  setHideSearchCell(true);
  OvTableViewController::viewDidLoad();
  if (isStreamingSource(deviceType()))
    showStreaming();
  else
    showLocal();
}

void OvAlbumListViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeGrid();
}

ui::GridView* OvAlbumListViewController::grid() {
  // Only a streaming service's albums show as tiles: a library's list never makes the grid.
  if (!grid_) {
    grid_ = makeTileGrid(this, tiles_, [this](int row) { didSelectTile(row); });
    // Its words when a service has no albums to show.
    errorLbl_ = makeErrorLabel(this);
  }
  return grid_;
}

void OvAlbumListViewController::placeGrid() {
  if (!grid_) return;
  QRect area = rect();
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  grid_->setGeometry(area);
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
  errorLbl_->raise();
}

void OvAlbumListViewController::showLocal() {
  if (grid_) grid_->hide();
  if (errorLbl_) errorLbl_->hide();
  songCountQuery_ = createMediaQuery();
  reloadData();
}

void OvAlbumListViewController::showStreaming() {
  tableView()->hide();
  emptyLabel()->hide();
  grid()->show();
  placeGrid();
  if (pagingSource_ != deviceType()) rebuildStreamingPaging();
  tilesChanged();
  // Asked for here too, not only when the screen starts: pages otherwise come by scrolling to
  // the last tile, and an empty grid has none, so the service's albums would never show.
  paging_->start();
}

void OvAlbumListViewController::rebuildStreamingPaging() {
  pagingSource_ = deviceType();
  paging_ = std::make_unique<AlbumTilePaging>(albumTileSource(deviceType()), grid()->pager());
  paging_->setChanged([this] { tilesChanged(); });
}

void OvAlbumListViewController::tilesChanged() {
  if (!paging_) return;
  const auto& tiles = paging_->tiles();
  // Tiles only ever grow between resets: the new ones are appended, so the grid keeps its place.
  if (size_t(tiles_->rowCount()) > tiles.size()) tiles_->clear();
  for (size_t i = size_t(tiles_->rowCount()); i < tiles.size(); ++i) {
    auto* item = new QStandardItem(QString::fromStdString(tiles[i].playListName + "\n" + tiles[i].playListArtistName));
    item->setEditable(false);
    setTilePicture(*item, tiles[i].playListImage);
    styleStreamingTile(*item);
    tiles_->appendRow(item);
  }
  // What the service answered, or that it answered nothing; before any answer, and for a
  // service the user is not signed in to, the label has no words.
  QString text = paging_->errorText();
  if (text.isEmpty() && paging_->answered()) text = ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
  errorLbl_->setText(text);
  errorLbl_->setVisible(grid_ && grid_->isVisible() && tiles.empty());
}

void OvAlbumListViewController::didSelectTile(int index) {
  if (!paging_ || index < 0 || size_t(index) >= paging_->tiles().size()) return;
  const AlbumTile& tile = paging_->tiles()[size_t(index)];
  auto& defaults = platform::UserDefaults::standard();
  defaults.setString(tile.playListID, "spotifyAlbumID");
  if (deviceType() == 6) defaults.setString("FromAppleLibraryAlbum", "AlbumType");
  pushListContainerVCWithFilter(nullptr, QString::fromStdString(tile.playListName), ViewTypeSpotifyAlbumListDetailView,
                                deviceType(), nullptr, false, vcMode() == VCModeNormal);
}

void OvAlbumListViewController::updateDataSource() {
  if (!query()) return;
  query()->loadAlbumsWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
  songCountQuery_ = createMediaQuery();
  songCounts_.clear();
}

std::function<void(BaseMediaQuery&)> OvAlbumListViewController::backgroundQueryLoad() {
  // Asked for as a load starts: the counts of the previous rows go, as with a load here.
  songCountQuery_ = createMediaQuery();
  songCounts_.clear();
  auto albums = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  return [albums](BaseMediaQuery& query) { query.loadAlbumsWithFilter(*albums); };
}

std::shared_ptr<BaseMediaQueryFilter> OvAlbumListViewController::albumFilter(const Item& album) const {
  auto filter = this->filter() ? BaseMediaQueryFilter::filterWithFilter(*this->filter()) : BaseMediaQueryFilter::filter();
  if (album && album->albumID())
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(*album->albumID())));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  return filter;
}

std::pair<uint64_t, double> OvAlbumListViewController::songCountAndTotal(const Item& album) {
  if (!album) return {0, 0};
  if (deviceType() == 1) return {album->subItemCount(), album->totalPlaybackDuration()};
  if (deviceType() == 0 && album->albumID()) {
    auto known = songCounts_.find(*album->albumID());
    if (known != songCounts_.end()) return known->second;
    if (!songCountQuery_) songCountQuery_ = createMediaQuery();
    if (!songCountQuery_ || !songCountQuery_->loadSongsWithFilter(*albumFilter(album))) return {0, 0};
    const std::pair<uint64_t, double> counted{songCountQuery_->mediaItemCount(),
                                              roundedUpTotal(songCountQuery_->allMediaItems())};
    songCounts_[*album->albumID()] = counted;
    return counted;
  }
  return {0, 0};
}

void OvAlbumListViewController::updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) {
  mediacell::AlbumCellData data;
  data.item = mediaItem;
  std::tie(data.songCount, data.totalPlaybackDuration) = songCountAndTotal(mediaItem);
  data.artistHidden = viewType() == ViewTypeArtistAlbumList;
  data.indexTitlesHidden = false;
  cell = QVariant::fromValue(data);
}

void OvAlbumListViewController::didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem) return;
  pushListContainerVCWithFilter(albumFilter(mediaItem), QString::fromStdString(mediaItem->albumTitle().value_or("")),
                                mediaItem, false);
}

shell::ListContainerViewController* OvAlbumListViewController::nextListContainerVCWithViewType(int64_t viewType,
                                                                                              Item mediaItem) {
  auto* container = OvTableViewController::nextListContainerVCWithViewType(viewType, mediaItem);
  container->setHeaderTitle(QString::fromStdString(mediaItem ? mediaItem->albumTitle().value_or("") : ""));
  container->setFilter(albumFilter(mediaItem));
  container->setShowSuffleCell(false);
  return container;
}

void OvAlbumListViewController::didSelectShuffle() {
  auto songs = createMediaQuery();
  if (!songs) return;
  auto all = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  all->setGroupingType(QueryItemTypeGroupingTrackOrder);
  songs->loadSongsWithFilter(*all);
  playMusicWithMediaItems(songs->allMediaItems(), nullptr, 1);
}

void OvAlbumListViewController::didSelectRepeat() {
  if (!query()) return;
  auto songs = createMediaQuery();
  if (!songs) return;
  ItemList all;
  const auto albums = wholeListMediaItems();
  for (const auto& album : albums) {
    if (!songs->loadSongsWithFilter(*albumFilter(album))) continue;
    for (auto& song : songs->allMediaItems())
      if (song) all.push_back(std::move(song));
  }
  playMusicWithMediaItems(all, nullptr, shell::listPlayManager().prefPlayMode(), 2);
}

void OvAlbumListViewController::ListReloaded(const platform::Notification& notification) {
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  const int64_t source = value->second.toInt(0);
  if (isStreamingSource(source)) {
    ContentScreen::setDeviceType(source);
    showStreaming();
    return;
  }
  if (grid_) grid_->hide();
  if (errorLbl_) errorLbl_->hide();
  tableView()->show();
  // The base's setter makes the query anew, loads it and reloads.
  songCounts_.clear();
  OvTableViewController::setDeviceType(source);
  songCountQuery_ = createMediaQuery();
}

void OvAlbumListViewController::sessionUpdated(int64_t source) {
  if (!paging_) return;
  // Tiles of the old session go, and the emptied grid asks for the new session's first page at
  // once: left empty it has no last tile to scroll to, and the albums would stay away until
  // the screen was opened again.
  if (pagingSource_ == source) paging_->reset();
}

void OvAlbumListViewController::displayDRMsongsNotification() {
  if (grid_) grid_->hide();
  if (errorLbl_) errorLbl_->hide();
  tableView()->show();
  songCounts_.clear();
  OvTableViewController::setDeviceType(deviceType());
  songCountQuery_ = createMediaQuery();
}

}  // namespace screens
