/*
 * Shows the artists of one source in one of three views that share the screen's area: the base's
 * table for library sources, a tile grid for source 5 and a table of rows for source 6. Library
 * rows come from the query the base loads; counts missing from them are worked out through a
 * second query and cached until the next load. Streaming artists come from a paging object whose
 * change callback runs tilesChanged, which copies them into the one model both streaming views
 * draw from. The show methods use the streaming views unchecked, so viewDidLoad has to build them
 * first.
 */
#include "screens/library/OvArtistListViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "screens/library/FilterCopy.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/TileGridViews.h"
#include "screens/library/CategoryListRules.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/GridView.h"
#include "ui/table/RowText.h"
#include "ui/table/TableDataSource.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

constexpr const char* kStreamingRowKind = "streamingArtist";

// A library artist's row: the artist placeholder (no picture is loaded for these rows) and the
// name, its line 15 below the row's top; a cut name scrolls in the row that ticks.
class StreamingArtistRowRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return OvArtistListViewController::kStreamingRowHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    painter.save();
    if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
    // Leaves 5 free above and below the picture: a row 54 high gives a side of 44.
    const int side = rect.height() - 10;
    const QRect art(rect.left() + 8, rect.top() + 5, side, side);
    painter.drawPixmap(art, ui::ImageStore::named(QStringLiteral("artist_mice_icon"), art.size(),
                                                  painter.device()->devicePixelRatioF()));
    // The streaming song row's picture frame and name face.
    painter.setPen(QPen(QColor(88, 88, 90), 0.25));
    // Moved in by half the pen's width of 0.25, so that the stroke lies wholly inside the
    // picture's edge instead of straddling it.
    painter.drawRect(QRectF(art).adjusted(0.125, 0.125, -0.125, -0.125));
    QFont font = ui::TypeScale::font(painter.font(), 17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::Text));
    // QRect::right() is left + width - 1: a picture 44 wide at 8 ends at 51, so the name and the
    // separator below it start at 61.
    const int x = art.right() + 10;
    // The width is held at 0 or more for a table narrower than the picture and its margins.
    const QRect line(x, rect.top() + 15, std::max(0, rect.right() - 8 - x), QFontMetrics(font).height());
    ui::rowtext::draw(painter, state, line, Qt::AlignLeft | Qt::AlignTop, data.toString());
    painter.setPen(ui::Appearance::separator());
    painter.drawLine(QPoint(x, rect.bottom()), rect.bottomRight());
    painter.restore();
  }
};

}  // namespace

// Feeds the streaming table from the screen's tiles_ model but keeps the row count apart from it.
// While tilesChanged appends to the model, the table still gets the count it was last told of, and
// the two meet again when the new rows are announced.
class OvArtistListViewController::StreamingRows final : public ui::TableDataSource {
 public:
  explicit StreamingRows(OvArtistListViewController& screen) : screen_(screen) {}
  int numberOfRows(int) const override { return shown; }
  QString cellKind(ui::IndexPath) const override { return QString::fromLatin1(kStreamingRowKind); }
  QVariant cellData(ui::IndexPath path) const override {
    const QStandardItem* item = screen_.tiles_->item(path.row);
    // QStandardItemModel::item returns null for a row the model does not have; such a row gets an
    // empty name.
    return item ? item->text() : QString();
  }
  void didSelectRow(ui::IndexPath path) override { screen_.didSelectTile(path.row); }

  // The rows the table was told of.
  int shown = 0;

 private:
  OvArtistListViewController& screen_;
};

OvArtistListViewController::OvArtistListViewController(QWidget* parent) : OvTableViewController(parent) {}

OvArtistListViewController::~OvArtistListViewController() {
  // The observer callbacks capture this screen, so their tokens are dropped before the members
  // they reach are torn down.
  artistObservers_.clear();
  // The paging object answers into the pagers; it goes first.
  paging_.reset();
  // The rows go before the source they read.
  delete rows_;
  rows_ = nullptr;
}

// Passes over OvTableViewController's setter, which also loads; the methods here that want a load
// call that one by name.
void OvArtistListViewController::setDeviceType(int64_t deviceType) { ContentScreen::setDeviceType(deviceType); }

// Each call makes a query of its own, so counting albums or collecting songs leaves the query
// behind the rows as it is.
std::unique_ptr<BaseMediaQuery> OvArtistListViewController::createMediaQuery() {
  return shell::mediaQueryForDeviceType(deviceType());
}

double OvArtistListViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  return TitleInfoCellRenderer::kHeight;
}

// Builds the streaming views whatever the source is, because a later notification can switch this
// screen from a library to a service. The view for the present source is chosen only after the
// base's viewDidLoad has run.
void OvArtistListViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("TitleInfoCell"), std::make_shared<TitleInfoCellRenderer>());

  artistObservers_ = observeLibrarySources({[this](const platform::Notification& n) { ListReloaded(n); },
                                  [this](int64_t source) { sessionUpdated(source); },
                                  [this] { displayDRMsongsNotification(); }});

  tiles_ = new QStandardItemModel(this);
  // The grid and the rows share tiles_ and didSelectTile, so an index means the same artist in
  // either view.
  grid_ = makeTileGrid(this, tiles_, [this](int row) { didSelectTile(row); });

  rowsSource_ = std::make_unique<StreamingRows>(*this);
  rows_ = new ui::TableView(rowsSource_.get(), this);
  rows_->setObjectName(QStringLiteral("oStreamingTableView"));
  rows_->registerRenderer(QString::fromLatin1(kStreamingRowKind), std::make_shared<StreamingArtistRowRenderer>());
  rows_->hide();
  // Scrolling is what asks for further pages: each move checks whether the last row has come into
  // view.
  connect(rows_->view()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkLastStreamingRow(); });
  // The rows' footer while their next page comes: a row 44 high with a grey spinner in its middle.
  spinner_ = new QWidget(this);
  spinner_->setObjectName(QStringLiteral("oFooterSpinner"));
  auto* spinning = new ui::BusyIndicator(spinner_);
  spinning->setColor(ui::Appearance::sectionText());
  auto* centred = new QVBoxLayout(spinner_);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(spinning, 0, Qt::AlignCenter);
  spinner_->hide();

  errorLbl_ = makeErrorLabel(this);

  OvTableViewController::viewDidLoad();
  if (isStreamingSource(deviceType()))
    showStreaming();
  else
    showLocal();
}

void OvArtistListViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeViews();
}

// Lays out the streaming views and the label above the bottom view. A resize may come before
// viewDidLoad has made them, when grid_ is still null.
void OvArtistListViewController::placeViews() {
  if (!grid_) return;
  QRect area = rect();
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  grid_->setGeometry(area);
  // The rows give up 44 at the bottom only while the spinner shows, so a change of its visibility
  // has to be followed by a call of placeViews.
  const int footer = spinner_->isVisible() ? kFooterSpinnerHeight : 0;
  rows_->setGeometry(area.adjusted(0, 0, 0, -footer));
  // QRect::bottom() is top + height - 1, hence the + 1: in an area 500 high from 0 the bottom is
  // 499, and the spinner takes 456 to 499.
  spinner_->setGeometry(area.left(), area.bottom() + 1 - kFooterSpinnerHeight, area.width(), kFooterSpinnerHeight);
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
  // The label covers the same area as the other views and has to lie on top for its words to be
  // seen.
  errorLbl_->raise();
}

// Used for the first showing only; a later switch to a library source goes through ListReloaded,
// which also has the query made anew.
void OvArtistListViewController::showLocal() {
  errorLbl_->hide();
  grid_->hide();
  rows_->hide();
  spinner_->hide();
  tableView()->show();
  albumCountQuery_ = createMediaQuery();
  counts_.clear();
  reloadData();
}

// Source 5 gets the grid, the other streaming source the rows. Paging starts over only if the
// source differs from the one last paged, so returning to the same service keeps its paging
// object.
void OvArtistListViewController::showStreaming() {
  tableView()->hide();
  emptyLabel()->hide();
  const bool grid = deviceType() == 5;
  grid_->setVisible(grid);
  rows_->setVisible(!grid);
  if (pagingSource_ != deviceType()) {
    // Each screen pages on its own, from the first page of the service it shows.
    pagingSource_ = deviceType();
    tiles_->clear();
    // The old paging object goes before the pagers it answers into are reset; the new one is then
    // tied to the pager of the view on show.
    paging_.reset();
    rowsPager_.reset();
    grid_->pager().reset();
    paging_ = std::make_unique<ArtistTilePaging>(artistTileSource(deviceType()), firstArtistPage(deviceType()),
                                                 grid ? grid_->pager() : rowsPager_);
    paging_->setChanged([this] { tilesChanged(); });
  }
  placeViews();
  // Brings the rows and the label in line with what the paging object holds already, without
  // waiting for the answer to start().
  tilesChanged();
  paging_->start();
}

// Brings the model, the rows, the label and the spinner in line with the paging object. The model
// is filled before the rows are announced, since the table reads its names from it.
void OvArtistListViewController::tilesChanged() {
  if (!paging_) return;
  const auto& tiles = paging_->tiles();
  // Tiles only ever grow between resets: the new ones are appended, so the view keeps its place.
  if (size_t(tiles_->rowCount()) > tiles.size()) tiles_->clear();
  for (size_t i = size_t(tiles_->rowCount()); i < tiles.size(); ++i) {
    auto* item = new QStandardItem(QString::fromStdString(tiles[i].playListName));
    item->setEditable(false);
    item->setSizeHint(QSize(0, kStreamingRowHeight));
    // Only the grid's tiles carry a picture; the rows' renderer paints the placeholder itself.
    if (deviceType() == 5) {
      setTilePicture(*item, tiles[i].playListImage, QStringLiteral("artist_mice_icon"));
      styleStreamingTile(*item);
    }
    tiles_->appendRow(item);
  }
  // New artists are added below the rows, so the rows keep their place; a new list starts over.
  const int count = tiles_->rowCount();
  if (count < rowsSource_->shown) {
    // Lowered before the reload, so that the table counts the rows there are now.
    rowsSource_->shown = count;
    rows_->reloadData();
  } else if (count > rowsSource_->shown) {
    // With 20 rows shown and 50 in the model, rows 20 to 49 are announced. The count is raised in
    // the callback, not here, so that appendRows settles when the source grows.
    rows_->model()->appendRows(0, rowsSource_->shown, count - 1, [this, count] { rowsSource_->shown = count; });
  }
  // What the service answered, or that it answered nothing; before any answer, and for a
  // service the user is not signed in to, the label has no words.
  QString text = paging_->errorText();
  if (text.isEmpty() && paging_->answered()) text = ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
  errorLbl_->setText(text);
  const bool streaming = grid_->isVisible() || rows_->isVisible();
  // An error on a later page leaves the artists already loaded uncovered, because the label needs
  // an empty list to show.
  errorLbl_->setVisible(streaming && tiles.empty());
  // The rows' footer spins while their next page is on its way.
  const bool spinning = rows_->isVisible() && rowsPager_.inFlight() && !tiles.empty();
  if (spinner_->isVisible() != spinning) {
    spinner_->setVisible(spinning);
    placeViews();
  }
  // A page may be too short to fill the view, and then no scroll would come to ask for the next
  // one; so the last row is checked after each change too.
  if (rows_->isVisible()) checkLastStreamingRow();
}

// Counts the last row as shown once any part of it lies in the viewport. visualRect is in the
// viewport's own coordinates, so the two rectangles can be intersected as they are.
void OvArtistListViewController::checkLastStreamingRow() {
  if (!rows_->isVisible() || tiles_->rowCount() == 0) return;
  const int last = tiles_->rowCount() - 1;
  const QModelIndex index = rows_->model()->indexFor({0, last});
  if (rows_->view()->visualRect(index).intersects(rows_->view()->viewport()->rect())) willDisplayStreamingRow(last);
}

// Gives the pager the row and the present row count and leaves it to decide whether a page is due.
// If a request is under way afterwards, the spinner shows at once instead of at the next
// tilesChanged. The grid of source 5 has its own pager and stops at the first line.
void OvArtistListViewController::willDisplayStreamingRow(int index) {
  if (deviceType() != 6 || !paging_) return;
  rowsPager_.willDisplay(index, tiles_->rowCount());
  const bool spinning = rowsPager_.inFlight();
  if (spinner_->isVisible() != spinning) {
    spinner_->setVisible(spinning);
    placeViews();
  }
}

void OvArtistListViewController::didSelectTile(int index) {
  // Checked against the paging object's list, which is the one read below, so an index that no
  // longer has a tile does nothing.
  if (!paging_ || index < 0 || size_t(index) >= paging_->tiles().size()) return;
  const SpotifyPlayListModel& tile = paging_->tiles()[size_t(index)];
  auto& defaults = platform::UserDefaults::standard();
  // The id is not among the arguments of the push; it is left in the user defaults, and before the
  // push, so that it is there when the next screen is made.
  defaults.setString(tile.playListID, "artistId");
  if (deviceType() == 6) defaults.setString("FromLibraryArtist", "ArtistType");
  pushListContainerVCWithFilter(nullptr, QString::fromStdString(tile.playListName), ViewTypeSpotifyPlayListView,
                                deviceType(), nullptr, false, shell::isPad());
}

// Loads the rows in place; without a filter an empty one is used. The counts start over, since a
// cached count holds only for the filter and source it was worked out under.
void OvArtistListViewController::updateDataSource() {
  if (!query() || isStreamingSource(deviceType())) return;
  query()->loadArtistsWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
  albumCountQuery_ = createMediaQuery();
  counts_.clear();
}

// Hands the load out as a function that captures the filter's copy and nothing of the screen, so
// it does not depend on the screen when it runs. For a streaming source the function is empty.
std::function<void(BaseMediaQuery&)> OvArtistListViewController::backgroundQueryLoad() {
  // The streaming services page their artists themselves; the table stays out of sight.
  if (isStreamingSource(deviceType())) return {};
  // Asked for as a load starts: the counts of the previous rows go, as with a load here.
  albumCountQuery_ = createMediaQuery();
  counts_.clear();
  auto artists = copyOf(filter());
  return [artists](BaseMediaQuery& query) { query.loadArtistsWithFilter(*artists); };
}

// The additions go to a copy, so the screen's own filter keeps listing its artists. Without an
// artist or an id no artist condition is added, and only the grouping changes.
std::shared_ptr<BaseMediaQueryFilter> OvArtistListViewController::artistFilter(const Item& artist) const {
  auto filter = copyOf(this->filter());
  if (artist && artist->albumArtistID())
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumArtistID, platform::Value(*artist->albumArtistID())));
  filter->setGroupingType(QueryItemTypeGroupingAlbum);
  return filter;
}

// Prefers the counts stored with the row and queries only if one is below 1 and the artist has an
// id. With 0 albums and 12 songs stored, the albums are counted and the 12 stays.
std::pair<uint64_t, uint64_t> OvArtistListViewController::albumAndSongCount(const Item& artist) {
  if (!artist) return {0, 0};
  const int64_t albums = artist->albumCount();
  const int64_t songs = artist->songCount();
  const auto id = artist->albumArtistID();
  if ((albums >= 1 && songs >= 1) || !id)
    return {uint64_t(std::max<int64_t>(albums, 0)), uint64_t(std::max<int64_t>(songs, 0))};
  if (auto known = counts_.find(*id); known != counts_.end()) return known->second;
  std::pair<uint64_t, uint64_t> counted{uint64_t(std::max<int64_t>(albums, 0)), uint64_t(std::max<int64_t>(songs, 0))};
  if (!albumCountQuery_) albumCountQuery_ = createMediaQuery();
  if (albumCountQuery_ && albumCountQuery_->loadAlbumsWithFilter(*artistFilter(artist))) {
    const uint64_t found = albumCountQuery_->mediaItemCount();
    if (albums < 1) counted.first = found;
    if (songs < 1) {
      uint64_t sum = 0;
      // One album query serves both counts: three albums holding 10, 12 and 8 songs give 3 and 30.
      for (uint64_t i = 0; i < found; ++i) sum += albumCountQuery_->mediaItemInnerCountAtIndex(i);
      counted.second = sum;
    }
  }
  // Kept even if the load failed or found nothing, so that such an artist is not queried again at
  // each paint.
  counts_[*id] = counted;
  return counted;
}

void OvArtistListViewController::updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem) return;
  TitleInfoCellData data;
  data.item = mediaItem;
  data.title = QString::fromStdString(mediaItem->albumArtist().value_or(""));
  const auto [albums, songs] = albumAndSongCount(mediaItem);
  data.info = albumSongText(albums, songs);
  cell = QVariant::fromValue(data);
}

// The shuffle row follows the rule of the Genre kind, here and in nextListContainerVCWithViewType;
// a change to that rule changes this screen as well.
void OvArtistListViewController::didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem) return;
  pushListContainerVCWithFilter(artistFilter(mediaItem), QString::fromStdString(mediaItem->albumArtist().value_or("")),
                                mediaItem, categoryShowsShuffleRow(CategoryKind::Genre, vcMode()));
}

// Gives the base's container the same title, filter and shuffle row as a tapped row passes to its
// push. A null item is allowed: the title is then empty and the filter names no artist.
shell::ListContainerViewController* OvArtistListViewController::nextListContainerVCWithViewType(int64_t viewType,
                                                                                               Item mediaItem) {
  auto* container = OvTableViewController::nextListContainerVCWithViewType(viewType, mediaItem);
  container->setHeaderTitle(QString::fromStdString(mediaItem ? mediaItem->albumArtist().value_or("") : ""));
  container->setFilter(artistFilter(mediaItem));
  container->setShowSuffleCell(categoryShowsShuffleRow(CategoryKind::Genre, vcMode()));
  return container;
}

// Collects the songs of all listed artists in track order. If no query can be made or the load
// fails, the list is empty.
OvArtistListViewController::ItemList OvArtistListViewController::allSongs() {
  auto songs = createMediaQuery();
  if (!songs) return {};
  auto all = copyOf(filter());
  all->setGroupingType(QueryItemTypeGroupingTrackOrder);
  if (!songs->loadSongsWithFilter(*all)) return {};
  return songs->allMediaItems();
}

void OvArtistListViewController::didSelectShuffle() { playMusicWithMediaItems(allSongs(), nullptr, 1); }

void OvArtistListViewController::didSelectRepeat() {
  // The whole list again and again, as the album list's repeat plays it.
  playMusicWithMediaItems(allSongs(), nullptr, shell::listPlayManager().prefPlayMode(), 2);
}

// Follows a change of the source tab, ignoring notifications that do not concern this screen or
// carry no source. A search is ended before the source changes.
void OvArtistListViewController::ListReloaded(const platform::Notification& notification) {
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  const int64_t source = value->second.toInt(0);
  stopSearch();
  if (isStreamingSource(source)) {
    // The storing setter is enough here: the service pages its artists itself, and the table is
    // hidden.
    ContentScreen::setDeviceType(source);
    showStreaming();
    return;
  }
  grid_->hide();
  rows_->hide();
  spinner_->hide();
  errorLbl_->hide();
  tableView()->show();
  // Cleared before the load, or rows of the new source could pick up counts cached under the same
  // artist id in the old one.
  counts_.clear();
  // The base's setter makes the query anew, loads it and reloads.
  OvTableViewController::setDeviceType(source);
  // Made after the setter, because createMediaQuery goes by the device type in force.
  albumCountQuery_ = createMediaQuery();
}

// Compared with pagingSource_ and not deviceType(): a service left for a library source still has
// its artists here, and they have to go too.
void OvArtistListViewController::sessionUpdated(int64_t source) {
  if (!paging_ || pagingSource_ != source) return;
  // Artists of the old session go; the next page is asked for by a new screen or a scroll.
  paging_->reset();
}

void OvArtistListViewController::displayDRMsongsNotification() {
  grid_->hide();
  rows_->hide();
  spinner_->hide();
  errorLbl_->hide();
  tableView()->show();
  counts_.clear();
  // Hands the base's setter the source already in force, for the sake of the fresh load this
  // brings.
  OvTableViewController::setDeviceType(deviceType());
  albumCountQuery_ = createMediaQuery();
}

}  // namespace screens
