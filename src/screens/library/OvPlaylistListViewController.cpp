/*
 * Shows one source's playlists either as table rows or as a grid of tiles;
 * presentationFor(deviceType()) decides which. On the table side the base class supplies sections
 * and rows, and this code puts one extra row in front of them, so row paths are translated before
 * the base is asked. On the grid side paging_ collects the tiles, tilesChanged copies them into
 * the tiles_ model, and a tap is looked up by index in paging_ again. Both sides share the error
 * label and are shown or hidden as the source changes. After a playlist changes, updateDataSource
 * has to run before reloadData, or the table redraws the old list.
 */
#include "screens/library/OvPlaylistListViewController.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStandardItemModel>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/UserDefaults.h"
#include "screens/library/TileGridViews.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellText.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/library/PlaylistListRules.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/ShrinkingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

namespace screens {

using namespace playlistlist;

OvPlaylistListViewController::OvPlaylistListViewController(QWidget* parent) : OvTableViewController(parent) {}

// The observers' callbacks capture this, so their tokens are dropped before anything else of the
// screen is torn down.
OvPlaylistListViewController::~OvPlaylistListViewController() { listObservers_.clear(); }

void OvPlaylistListViewController::setDeviceType(int64_t deviceType) { ContentScreen::setDeviceType(deviceType); }

// The namespace is spelled out because this member hides the free function of the same name, in
// spite of the using directive.
bool OvPlaylistListViewController::hasCreateRow() const { return playlistlist::hasCreateRow(deviceType(), viewType()); }

bool OvPlaylistListViewController::isCreateRow(ui::IndexPath path) const {
  return hasCreateRow() && path.section == createSection() && path.row == 0;
}

// With the create row in section 1, row 3 on screen is the base's row 2. The create row itself
// would come out as row -1, so cellKind, cellData and didSelectRow deal with it before they call
// this.
ui::IndexPath OvPlaylistListViewController::basePath(ui::IndexPath path) const {
  if (hasCreateRow() && path.section == createSection()) return {path.section, path.row - 1};
  return path;
}

double OvPlaylistListViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  return PlaylistCellRenderer::kHeight;
}

QString OvPlaylistListViewController::emptyString() const { return ui::Strings::ids("IDS_LBL_PLAYLISTLIST_EMPTY"); }

bool OvPlaylistListViewController::isEmptyDataSource() const {
  switch (presentationFor(deviceType())) {
    case Presentation::EditableTable:
      // Never empty: the create row is always there, in the chooser too.
      return false;
    case Presentation::ReadOnlyTable:
      return OvTableViewController::isEmptyDataSource();
    // The grid lands here: its tiles live in tiles_, so the table has no data of its own.
    default:
      return true;
  }
}

void OvPlaylistListViewController::updateDataSource() {
  // A screen without a query loads nothing; one without a filter loads with a default one.
  if (query()) query()->loadPlaylistsWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
}

// ---- Rows ------------------------------------------------------------------------------------

int OvPlaylistListViewController::numberOfSections() const {
  // If createSection() is 1 and the base reports 1 section, the result is max(1, 2) = 2; if the
  // base reports 3, it stays 3.
  const int sections = OvTableViewController::numberOfSections();
  // With no playlist yet the create row still needs its section.
  return hasCreateRow() ? std::max(sections, createSection() + 1) : sections;
}

int OvPlaylistListViewController::numberOfRows(int section) const {
  // A section that exists only for the create row is unknown to the base, so the base is not asked
  // about it. It counts 0 rows there, and the create row makes it 1.
  const bool baseHas = section < OvTableViewController::numberOfSections();
  const int rows = baseHas ? OvTableViewController::numberOfRows(section) : 0;
  // One create row at the top of the first section of playlists only.
  return hasCreateRow() && section == createSection() ? rows + 1 : rows;
}

QString OvPlaylistListViewController::cellKind(ui::IndexPath path) const {
  if (isCreateRow(path)) return QStringLiteral("CreatePlaylistCell");
  return OvTableViewController::cellKind(basePath(path));
}

// The create row's data is a plain string, while playlist rows carry a PlaylistCellData; code that
// reads the variant back has to expect both.
QVariant OvPlaylistListViewController::cellData(ui::IndexPath path) const {
  if (isCreateRow(path)) return ui::Strings::ids("IDS_LBL_ADD_PLAYLIST");
  return OvTableViewController::cellData(basePath(path));
}

// Without an item the cell still gets a PlaylistCellData, with its text left empty.
void OvPlaylistListViewController::updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) {
  PlaylistCellData data;
  data.item = mediaItem;
  if (mediaItem) {
    data.title = QString::fromStdString(mediaItem->playlistTitle().value_or(""));
    data.info = QString::fromStdString(
        mediacell::totalSongPlaybackText(mediaItem->subItemCount(), mediaItem->totalPlaybackDuration()));
  }
  // The editor is asked by playlist ID, so an item without one keeps the default check box and
  // enabled values.
  if (viewType() == ViewTypeAddPlaylist && mediaItem && mediaItem->playlistID()) {
    auto& editor = playlists::playlistEditor();
    const int64_t id = *mediaItem->playlistID();
    const ChooserRow row = chooserRow(editor.isAddedPlaylist(id), editor.isSelectedPlaylist(id));
    data.checkBox = true;
    data.checkOn = row.checkOn;
    data.enabled = row.enabled;
  }
  cell = QVariant::fromValue(data);
}

bool OvPlaylistListViewController::isRowEnabled(ui::IndexPath path) const {
  if (viewType() != ViewTypeAddPlaylist || optionSection().isOptionRow(path)) return true;
  // Reads the flag back from the cell's data, so that the dimming and the response to taps follow
  // the same chooserRow answer. The create row's string does not convert and yields a default
  // PlaylistCellData, whose enabled value then counts.
  return cellData(path).value<PlaylistCellData>().enabled;
}

void OvPlaylistListViewController::didSelectRow(ui::IndexPath path) {
  if (isCreateRow(path)) {
    tableView()->view()->clearSelection();
    // The callback may run after the screen is gone; the QPointer is null by then and the callback
    // returns.
    QPointer<OvPlaylistListViewController> guard(this);
    playlists::createPlaylist(*this, [guard] {
      if (!guard) return;
      guard->updateDataSource();
      guard->reloadData();
    });
    return;
  }
  OvTableViewController::didSelectRow(basePath(path));
}

std::vector<ui::EditAction> OvPlaylistListViewController::editActions(ui::IndexPath path) const {
  if (!isEditingCellAtIndexPath(path)) return {};
  return {{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

// The action index is ignored because editActions offers a single action.
void OvPlaylistListViewController::commitEditAction(ui::IndexPath path, int) { editPlaylistAtIndexPath(path); }

bool OvPlaylistListViewController::isEditingCellAtIndexPath(ui::IndexPath path) const {
  // One test serves both editActions and editPlaylistAtIndexPath, so the action is offered on
  // exactly the rows where it works.
  return isEditingRow(vcMode(), deviceType(), viewType(), optionSection().isOptionRow(path), isCreateRow(path));
}

void OvPlaylistListViewController::editPlaylistAtIndexPath(ui::IndexPath path) {
  // Checked again because this method is public and can be called without going through
  // editActions.
  if (!isEditingCellAtIndexPath(path)) return;
  // The editing test above takes the path on screen, the item lookup the base's path. Swapping
  // them would open the menu of the neighbouring playlist.
  const Item playlist = mediaItemAtIndexPath(basePath(path));
  if (!playlist || !playlist->playlistID()) return;
  QPointer<OvPlaylistListViewController> guard(this);
  playlists::MenuHooks hooks;
  hooks.finished = [guard] {
    if (!guard) return;
    guard->updateDataSource();
    guard->reloadData();
  };
  playlists::showPlaylistMenu(*this, *playlist->playlistID(),
                              QString::fromStdString(playlist->playlistTitle().value_or("")), deviceType(), vcMode(),
                              std::move(hooks));
}

void OvPlaylistListViewController::didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem || !mediaItem->playlistID()) return;
  const int64_t id = *mediaItem->playlistID();
  if (viewType() == ViewTypeAddPlaylist) {
    // A playlist that holds the song already stays as it is.
    auto& editor = playlists::playlistEditor();
    if (editor.isAddedPlaylist(id)) return;
    editor.selectPlaylist(id);
    // The ticks come from the editor and not from the query, so redrawing the rows is enough.
    reloadData();
    return;
  }
  const std::string title = mediaItem->playlistTitle().value_or("");
  // The key is the source's title followed by PlaylistName, the same form didSelectTile uses. A
  // source without a title stores nothing.
  if (auto source = ListViewDefine::titleOfDeviceType(deviceType()))
    platform::UserDefaults::standard().setString(title, *source + "PlaylistName");
  // In these three modes the push gets false as its last argument, in any other mode true.
  const bool choosing = vcMode() == VCModeAddSong || vcMode() == VCModeAlarmSong || vcMode() == VCModeQuickLocation;
  pushListContainerVCWithFilter(playlistFilterOf(mediaItem), QString::fromStdString(title), mediaItem, !choosing);
}

std::shared_ptr<BaseMediaQueryFilter> OvPlaylistListViewController::playlistFilterOf(const Item& playlist) const {
  // A missing item or ID becomes playlist ID 0. The screen's own filter, which may be null, goes
  // along as a plain pointer and stays owned by the screen.
  return playlists::playlistFilter(playlist && playlist->playlistID() ? *playlist->playlistID() : 0, filter().get());
}

shell::ListContainerViewController* OvPlaylistListViewController::nextListContainerVCWithViewType(int64_t viewType,
                                                                                                 Item mediaItem) {
  // The base builds the container; the title, filter and shuffle setting are then laid over it. A
  // null item gives an empty title and the filter for ID 0.
  auto* container = OvTableViewController::nextListContainerVCWithViewType(viewType, mediaItem);
  container->setHeaderTitle(QString::fromStdString(mediaItem ? mediaItem->playlistTitle().value_or("") : ""));
  container->setFilter(playlistFilterOf(mediaItem));
  container->setShowSuffleCell(vcMode() == VCModeNormal);
  return container;
}

// ---- View ------------------------------------------------------------------------------------

void OvPlaylistListViewController::viewDidLoad() {
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("PlaylistCell"), std::make_shared<PlaylistCellRenderer>(loader_));
  tableView()->registerRenderer(QStringLiteral("CreatePlaylistCell"), std::make_shared<CreatePlaylistCellRenderer>());
  // Only a repaint, not a reload, so the rows and the selection stay as they are.
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  auto& center = platform::NotificationCenter::defaultCenter();
  listObservers_.push_back(
      center.addObserver(upperTabChanged, nullptr, [this](const platform::Notification& n) { ListReloaded(n); }));
  listObservers_.push_back(center.addObserver("sessionUpdatedForSpotify", nullptr,
                                              [this](const platform::Notification&) { sessionUpdated(5); }));
  listObservers_.push_back(center.addObserver("sessionUpdatedForAppleMusic", nullptr,
                                              [this](const platform::Notification&) { sessionUpdated(6); }));
  // A song added to playlists changes their counts.
  listObservers_.push_back(center.addObserver(DocumentPlaylistDidUpdateNotification, nullptr,
                                              [this](const platform::Notification&) {
                                                // The source is read when the notification arrives,
                                                // not when the observer is added, so the test holds
                                                // after a change of source.
                                                if (deviceType() != 1) return;
                                                updateDataSource();
                                                reloadData();
                                              }));
  if (playlistlist::hidesSearchRow(viewType())) setHideSearchCell(true);

  // Model, grid and label are made for table sources too, because showLocal and ListReloaded use
  // them without a null check.
  tiles_ = new QStandardItemModel(this);
  grid_ = makeTileGrid(this, tiles_, [this](int row) { didSelectTile(row); });
  errorLbl_ = makeErrorLabel(this);

  OvTableViewController::viewDidLoad();
  if (viewType() == ViewTypeAddPlaylist) {
    // One line at the title size, shrinking to half that size at most to fit.
    explainLbl_ = new ShrinkingLabel(ui::Strings::ids("IDS_LBL_ADD_PLAYLIST_EXPLAIN"),
                                     ui::Appearance::font(ui::Appearance::TextStyle::Title), 0.5, this);
    explainLbl_->setObjectName(QStringLiteral("oExplainLbl"));
    explainLbl_->setContentsMargins(16, 0, 16, 0);
    explainLbl_->setFixedHeight(30);
    // Index 0 puts the line above everything else in the layout; in a layout that is not a box it
    // is not inserted.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, explainLbl_);
  }
  if (presentationFor(deviceType()) == Presentation::Grid)
    showStreaming();
  else
    showLocal();
}

void OvPlaylistListViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  // Runs on each appearance: tiles already loaded for the same source are kept, and paging is
  // started again, which matters after sessionUpdated has emptied it.
  if (presentationFor(deviceType()) == Presentation::Grid) showStreaming();
}

void OvPlaylistListViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeGrid();
}

void OvPlaylistListViewController::placeGrid() {
  // A resize can arrive before viewDidLoad has made the grid. The label is made right after the
  // grid, so this one test covers both.
  if (!grid_) return;
  QRect area = rect();
  // For example, a bar 50 high on a screen 600 high moves the bottom edge from 599 to 549, which
  // leaves 550 for the grid.
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  grid_->setGeometry(area);
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
  errorLbl_->raise();
}

void OvPlaylistListViewController::showLocal() {
  errorLbl_->hide();
  grid_->hide();
  reloadData();
}

void OvPlaylistListViewController::showStreaming() {
  tableView()->hide();
  emptyLabel()->hide();
  grid_->show();
  placeGrid();
  // pagingSource_ starts at -1, so the first call makes a paging. Later calls for the same source
  // keep it with its tiles, and another source replaces it.
  if (pagingSource_ != deviceType()) {
    pagingSource_ = deviceType();
    paging_ = std::make_unique<PlaylistTilePaging>(playlistTileSource(deviceType()), grid_->pager());
    paging_->setChanged([this] { tilesChanged(); });
  }
  // Called before start so that tiles left from a former source leave the grid at once, without
  // waiting for the first page.
  tilesChanged();
  paging_->start();
}

void OvPlaylistListViewController::tilesChanged() {
  if (!paging_) return;
  const auto& tiles = paging_->tiles();
  // Rows and tiles are compared by count alone. With 50 rows and 100 tiles, tiles 50 to 99 are
  // appended; with 50 rows and 20 tiles, the model is emptied and refilled from 0. This relies on
  // tiles already copied keeping their place in the list.
  if (size_t(tiles_->rowCount()) > tiles.size()) tiles_->clear();
  for (size_t i = size_t(tiles_->rowCount()); i < tiles.size(); ++i) {
    auto* item = new QStandardItem(QString::fromStdString(tiles[i].playListName));
    item->setEditable(false);
    setTilePicture(*item, tiles[i].playListImage);
    styleStreamingTile(*item);
    // The model takes ownership of the item.
    tiles_->appendRow(item);
  }
  // What the service answered, or that the network is away; otherwise, signed out too, the grid
  // says that it holds no playlist.
  QString text = paging_->errorText();
  if (text.isEmpty()) text = ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
  errorLbl_->setText(text);
  // isVisible also needs the parents to be shown, so a call made before the screen is on display
  // leaves the label hidden.
  errorLbl_->setVisible(grid_->isVisible() && tiles.empty());
}

void OvPlaylistListViewController::didSelectTile(int index) {
  if (!paging_ || index < 0 || size_t(index) >= paging_->tiles().size()) return;
  // This refers into the paging's own list, so nothing may reset the paging before the last use of
  // tile below.
  const SpotifyPlayListModel& tile = paging_->tiles()[size_t(index)];
  auto& defaults = platform::UserDefaults::standard();
  // The push below carries the name but neither filter nor item, so the ID is stored first.
  defaults.setString(tile.playListID, "playListId");
  if (deviceType() == 6) defaults.setString("AppleLibraryPlaylist", "PlaylistType");
  if (auto source = ListViewDefine::titleOfDeviceType(deviceType()))
    defaults.setString(tile.playListName, *source + "PlaylistName");
  pushListContainerVCWithFilter(nullptr, QString::fromStdString(tile.playListName), ViewTypeSpotifyPlaylistDetailView,
                                deviceType(), nullptr, false, vcMode() == VCModeNormal);
}

void OvPlaylistListViewController::ListReloaded(const platform::Notification& notification) {
  // Tab changes that do not concern this screen's frame are dropped here.
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  const int64_t source = value->second.toInt(0);
  if (presentationFor(source) == Presentation::Grid) {
    stopSearch();
    // Stored before showStreaming, which reads deviceType() to choose the paging.
    ContentScreen::setDeviceType(source);
    showStreaming();
    return;
  }
  grid_->hide();
  errorLbl_->hide();
  tableView()->show();
  // The base's version is named because this class's own override would only store the source.
  OvTableViewController::setDeviceType(source);
}

// A session change of one service leaves the other's tiles alone: with pagingSource_ at 6, a call
// with 5 resets nothing.
void OvPlaylistListViewController::sessionUpdated(int64_t source) {
  // Tiles of the old session go, a sign-out's too: they would list an account no longer signed
  // in, whose playlists open to nothing. The next page is asked for by the next showing or scroll.
  if (paging_ && pagingSource_ == source) paging_->reset();
  // Hidden last, since a change reported by the reset would run tilesChanged, which can show the
  // empty-list text.
  errorLbl_->hide();
}

}  // namespace screens
