/*
 * Shows the songs of one album, picked out by the screen's filter, under a header widget that
 * carries the album's total and its buttons. The base list runs the query here or on a worker, and
 * each model reset then builds the header again from the loaded songs. The view controller mode
 * decides what a tap and the header button do: play, tick songs for a playlist, or pick songs for
 * a quick function. Ticks live in the shared editors, not in this class, so each change ends in
 * reloadData(), which redraws both rows and header.
 */
#include "screens/library/OvAlbumViewController.h"

#include <QScrollBar>
#include <algorithm>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/library/AlbumSongMenu.h"
#include "shell/frame/FrameScope.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {
// The one table section with an album header; its identifier, its height and placeHeader() must
// agree on this number.
constexpr int kHeaderSection = 1;
}

OvAlbumViewController::OvAlbumViewController(QWidget* parent) : OvTableViewController(parent) {}

OvAlbumViewController::~OvAlbumViewController() { albumObservers_.clear(); }

void OvAlbumViewController::viewDidLoad() {
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(loader_));
  // A loader change only repaints the viewport. No model reset happens, so the header widget stays
  // in place.
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  auto& center = platform::NotificationCenter::defaultCenter();
  // The playing mark follows the player.
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification})
    albumObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadData(); }));
  albumObservers_.push_back(
      center.addObserver(upperTabChanged, nullptr, [this](const platform::Notification& n) { ListReloaded(n); }));
  OvTableViewController::viewDidLoad();
  // Connected after the base has loaded, so a reset during that load goes unheard here; the direct
  // call below covers the first header.
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] { placeHeader(); });
  placeHeader();
}

double OvAlbumViewController::heightForRowAtIndexPath(ui::IndexPath) const { return mediacell::SongCellRenderer::kHeight; }

QString OvAlbumViewController::identifierForHeaderInSection(int section) const {
  return section == kHeaderSection ? QStringLiteral("AlbumHeaderView") : QString();
}

// Zero for the other sections means no header, and placeHeader() builds nothing where the height
// is zero.
double OvAlbumViewController::heightForHeaderInSection(int section) const {
  return section == kHeaderSection ? AlbumHeaderView::kHeight : 0;
}

void OvAlbumViewController::updateDataSource() {
  if (query()) query()->loadSongsWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
}

std::function<void(BaseMediaQuery&)> OvAlbumViewController::backgroundQueryLoad() {
  // A copy of its own for the worker.
  auto songs = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  // The lambda holds the copied filter and not this, so the load touches neither the screen nor a
  // filter changed meanwhile.
  return [songs](BaseMediaQuery& query) { query.loadSongsWithFilter(*songs); };
}

OvAlbumViewController::ItemList OvAlbumViewController::songs() const {
  return query() ? query()->allMediaItems() : ItemList{};
}

double OvAlbumViewController::totalPlaybackDuration() const { return albumsongs::roundedUpTotal(songs()); }

void OvAlbumViewController::placeHeader() {
  // The view lets its row widgets go with every reload: the header is made again.
  const QModelIndex index = tableView()->model()->headerIndex(kHeaderSection);
  // Without a header row there is nothing to attach the widget to, so none is made.
  if (!index.isValid() || headerHeight(kHeaderSection) <= 0) return;
  auto* header = new AlbumHeaderView(loader_);
  header->setDelegate(this);
  const ItemList all = songs();
  header->setMediaItem(mediaItem(), all.size(), albumsongs::roundedUpTotal(all));
  header->setShuffleButtonHide(vcMode() != VCModeNormal);
  updateHeaderSelectButton(*header);
  // The view takes ownership of the widget here. headerView_ is a QPointer, so it turns null once
  // the view deletes the header.
  tableView()->view()->setIndexWidget(index, header);
  headerView_ = header;
}

// Sets the header's button from the current ticks: 0 outside the two choosing modes, 2 when the
// next press takes songs out, 1 when it adds them.
void OvAlbumViewController::updateHeaderSelectButton(AlbumHeaderView& view) {
  const ItemList all = songs();
  if (vcMode() == VCModeAddSong) {
    auto& editor = PlaylistEditManager::sharedManager();
    size_t existing = 0, ticked = 0;
    for (const auto& song : all) {
      const std::string url = song ? song->assetURL().string() : std::string();
      existing += editor.existPath(url);
      ticked += editor.isSelectedPath(url);
    }
    // With 10 songs, 10 ticked and 3 already in the playlist give 2. If all 10 are already there,
    // nothing can be unticked and it is 1; an empty album also gives 1, as 0 equals 0 on both
    // sides.
    view.setSelectMode(ticked == all.size() && existing != all.size() ? 2 : 1);
  } else if (vcMode() == VCModeQuickLocation) {
    auto editing = shell::QuickFunctionStore::sharedManager().editingItem();
    size_t picked = 0;
    for (const auto& song : all) picked += editing && editing->isSelectedMediaItem(song);
    // Without the empty check an album with no songs would count as fully picked, since 0 equals
    // 0.
    view.setSelectMode(!all.empty() && picked == all.size() ? 2 : 1);
  } else {
    view.setSelectMode(0);
  }
}

void OvAlbumViewController::updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) {
  cell = QVariant::fromValue(albumsongs::songCell(mediaItem, vcMode()));
}

void OvAlbumViewController::didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem) return;
  if (vcMode() == VCModeAddSong) {
    auto& editor = PlaylistEditManager::sharedManager();
    const std::string url = mediaItem->assetURL().string();
    // A song the playlist holds already stays ticked.
    if (editor.existPath(url)) return;
    // This call toggles: select all uses the same one to tick and to untick.
    editor.selectPlaylistMember(url, mediaItem->playbackDuration(), deviceType());
    reloadData();
    return;
  }
  if (vcMode() == VCModeQuickLocation) {
    // Ticked among the songs the quick function being made plays.
    if (auto editing = shell::QuickFunctionStore::sharedManager().editingItem()) {
      editing->selectMediaItem(mediaItem, deviceType());
      reloadData();
    }
    return;
  }
  // Plays from the whole list, not from songs(), which may hold just a first page.
  playMusicWithMediaItems(wholeListMediaItems(), mediaItem, shell::listPlayManager().prefPlayMode());
}

void OvAlbumViewController::albumHeaderViewPlayShuffle(AlbumHeaderView&) {
  playMusicWithMediaItems(wholeListMediaItems(), nullptr, 1);
}

void OvAlbumViewController::albumHeaderViewSelectAll(AlbumHeaderView&) {
  if (vcMode() == VCModeQuickLocation) {
    auto editing = shell::QuickFunctionStore::sharedManager().editingItem();
    if (!editing) return;
    const ItemList all = wholeListMediaItems();
    // Settled before the loop, because each toggle changes what isSelectedMediaItem() answers.
    // all_of is true for an empty list, hence the extra check.
    const bool allPicked = !all.empty() && std::all_of(all.begin(), all.end(), [&](const Item& song) {
      return editing->isSelectedMediaItem(song);
    });
    // Every song taken out again when all are picked, else every one not picked yet added.
    for (const auto& song : all)
      if (allPicked || !editing->isSelectedMediaItem(song)) editing->selectMediaItem(song, deviceType());
    reloadData();
    return;
  }
  if (vcMode() != VCModeAddSong) return;
  auto& editor = PlaylistEditManager::sharedManager();
  const ItemList all = wholeListMediaItems();
  size_t existing = 0, ticked = 0;
  for (const auto& song : all) {
    existing += editor.existPath(song->assetURL().string());
    ticked += editor.isSelectedPath(song->assetURL().string());
  }
  // The same test as for the header's mode 2, fixed before the loop changes the ticks. With 10
  // songs, 3 of them in the playlist and all 10 ticked, the other 7 are unticked; with fewer
  // ticked, just the missing ones are added.
  const bool untick = existing != all.size() && ticked == all.size();
  for (const auto& song : all) {
    const std::string url = song->assetURL().string();
    if (editor.existPath(url)) continue;
    // Untick every chosen song, or tick every one not chosen yet.
    if (untick || !editor.isSelectedPath(url)) editor.selectPlaylistMember(url, song->playbackDuration(), deviceType());
  }
  reloadData();
}

std::vector<ui::EditAction> OvAlbumViewController::editActionsForItem(ui::IndexPath, const Item& mediaItem) const {
  if (!mediaItem || !albumsongs::hasSongMenu(vcMode(), deviceType())) return {};
  return {{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

// The action index is ignored because editActionsForItem() offers a single action. The callback
// may run after the screen is gone, so it goes through a guarded pointer.
void OvAlbumViewController::commitEditActionForItem(ui::IndexPath, int, const Item& mediaItem) {
  QPointer<OvAlbumViewController> guard(this);
  albumsongs::showSongMenu(*this, mediaItem, documentManagers_, [guard] {
    if (!guard) return;
    QScrollBar* bar = guard->tableView()->view()->verticalScrollBar();
    // Read before the reload, which can move the bar, and put back from a zero-delay call once the
    // reload has returned.
    const int y = bar->value();
    // The query runs again first; reloadData() alone would show the songs as they were before the
    // edit.
    guard->updateDataSource();
    guard->reloadData();
    // The list stays where it was.
    guard->restoreCall_.schedule(std::chrono::milliseconds(0), [guard, y] {
      if (guard) guard->tableView()->view()->verticalScrollBar()->setValue(y);
    });
  });
}

// Switches the list to the source named in the notification. One that does not concern this
// screen, or that names no source, changes nothing.
void OvAlbumViewController::ListReloaded(const platform::Notification& notification) {
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  // The filter stays: a source without the album shows an empty list.
  OvTableViewController::setDeviceType(value->second.toInt(0));
}

}  // namespace screens
