/*
 * Shows albums as table sections with their songs as rows, so a whole list can be browsed and
 * played without opening an album. The query holds the albums and each album its songs; rows,
 * headers and play lists are all read from there. Sections are turned into album indexes in one
 * place, because an option section may stand before the albums. Headers are real widgets laid over
 * the table and are placed anew after each model reset. A tap plays, or picks the song for a
 * playlist or quick function, depending on the mode.
 */
#include "screens/library/OvAlbumListDetailViewController.h"


#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/library/AlbumSongMenu.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace screens {

OvAlbumListDetailViewController::OvAlbumListDetailViewController(QWidget* parent) : OvTableViewController(parent) {}

// The observers' callbacks capture this, so their tokens are dropped first, while the members that
// reloadData() needs still exist.
OvAlbumListDetailViewController::~OvAlbumListDetailViewController() { albumObservers_.clear(); }

void OvAlbumListDetailViewController::viewDidLoad() {
  // The loader has to exist before the renderer and the headers are made, as both are given this
  // pointer.
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  // The name must match what cellKind() returns, or the song rows would find no renderer.
  tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  auto& center = platform::NotificationCenter::defaultCenter();
  // Both notices reload the rows, so what a row shows about the playing song follows a change of
  // song and the end of playing.
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification})
    albumObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadData(); }));
  OvTableViewController::viewDidLoad();
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] { placeHeaders(); });
  // Covers a model that was already filled inside the base viewDidLoad(), before the connection
  // above could hear its reset.
  placeHeaders();
}

double OvAlbumListDetailViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  return mediacell::SongCellRenderer::kHeight;
}

void OvAlbumListDetailViewController::updateDataSource() {
  if (query()) query()->loadAlbumsDeitalWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
}

std::function<void(BaseMediaQuery&)> OvAlbumListDetailViewController::backgroundQueryLoad() {
  // A copy of its own for the worker.
  auto albums = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  // The closure owns its filter and does not capture the screen, so it can still run after the
  // screen has changed its filter or gone.
  return [albums](BaseMediaQuery& query) { query.loadAlbumsDeitalWithFilter(*albums); };
}

uint64_t OvAlbumListDetailViewController::albumCount() const { return query() ? query()->mediaItemCount() : 0; }

// An index past the end, or a screen without a query, gives nullptr, so callers need only one
// check.
OvAlbumListDetailViewController::Item OvAlbumListDetailViewController::albumAt(uint64_t index) const {
  return query() && index < query()->mediaItemCount() ? query()->mediaItemAtIndex(index) : nullptr;
}

OvAlbumListDetailViewController::ItemList OvAlbumListDetailViewController::songsOfAlbum(uint64_t index) const {
  ItemList songs;
  if (auto album = albumAt(index))
    for (uint64_t i = 0; i < album->songItemCount(); ++i)
      if (auto song = album->songItemAtIndex(i)) songs.push_back(std::move(song));
  return songs;
}

// Flattens the whole list in album order, skipping empty entries. It starts from
// wholeListMediaItems() and not from albumAt(), and it is the play list for a tap, shuffle and
// repeat alike.
OvAlbumListDetailViewController::ItemList OvAlbumListDetailViewController::allSongs() {
  ItemList all;
  for (const auto& album : wholeListMediaItems()) {
    if (!album) continue;
    for (uint64_t i = 0; i < album->songItemCount(); ++i)
      if (auto song = album->songItemAtIndex(i)) all.push_back(std::move(song));
  }
  return all;
}

// Takes the option section off the section number. With an offset of 1 and three albums, section 0
// gives none, section 1 gives album 0, section 3 gives album 2 and section 4 gives none again.
std::optional<uint64_t> OvAlbumListDetailViewController::albumIndexOfSection(int section) const {
  const int k = section - optionSection().offset();
  if (k < 0 || uint64_t(k) >= albumCount()) return std::nullopt;
  return uint64_t(k);
}

// Checks section and row against the present query, so a path kept from before a reload gives
// nullptr instead of reaching past the album's songs.
OvAlbumListDetailViewController::Item OvAlbumListDetailViewController::songAt(ui::IndexPath path) const {
  auto k = albumIndexOfSection(path.section);
  auto album = k ? albumAt(*k) : nullptr;
  if (!album || path.row < 0 || uint64_t(path.row) >= album->songItemCount()) return nullptr;
  return album->songItemAtIndex(uint64_t(path.row));
}

int OvAlbumListDetailViewController::numberOfSections() const {
  return int(albumCount()) + optionSection().offset();
}

int OvAlbumListDetailViewController::numberOfRows(int section) const {
  const auto option = optionSection();
  // Each switched-on option counts as one row, so the section has 0, 1 or 2 rows.
  if (option.offset() == 1 && section == 0) return int(option.shuffleRow) + int(option.searchRow);
  auto k = albumIndexOfSection(section);
  auto album = k ? albumAt(*k) : nullptr;
  return album ? int(album->songItemCount()) : 0;
}

QString OvAlbumListDetailViewController::cellKind(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path)) return OvTableViewController::cellKind(path);
  return QStringLiteral("SongCell");
}

QVariant OvAlbumListDetailViewController::cellData(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path)) return {};
  return QVariant::fromValue(albumsongs::songCell(songAt(path), vcMode()));
}

// The condition is the same as in heightForHeaderInSection(); the two must change together, or a
// header would get a name without a height or the reverse.
QString OvAlbumListDetailViewController::identifierForHeaderInSection(int section) const {
  return section > 0 && albumIndexOfSection(section) ? QStringLiteral("AlbumHeaderView") : QString();
}

double OvAlbumListDetailViewController::heightForHeaderInSection(int section) const {
  return section > 0 && albumIndexOfSection(section) ? AlbumHeaderView::kHeight : 0;
}

AlbumHeaderView* OvAlbumListDetailViewController::headerViewOfSection(int section) const {
  return section >= 0 && size_t(section) < headers_.size() ? headers_[size_t(section)].data() : nullptr;
}

// Builds a header widget for each album section from 1 on. The list is first refilled with nullptr
// for every section, so it can be indexed by section number and sections without a header stay
// empty. It has to run after every model reset, because Qt drops index widgets when the view
// resets.
void OvAlbumListDetailViewController::placeHeaders() {
  headers_.assign(size_t(std::max(0, numberOfSections())), nullptr);
  for (int section = 1; section < numberOfSections(); ++section) {
    auto k = albumIndexOfSection(section);
    const QModelIndex index = tableView()->model()->headerIndex(section);
    if (!k || !index.isValid() || headerHeight(section) <= 0) continue;
    auto* header = new AlbumHeaderView(loader_);
    header->setDelegate(this);
    // The tag is the album's index and not the section: with the option section in front, section
    // 3 carries tag 2. The shuffle button reads it back.
    header->setTag(int64_t(*k));
    const ItemList songs = songsOfAlbum(*k);
    header->setMediaItem(albumAt(*k), songs.size(), albumsongs::roundedUpTotal(songs));
    header->setShuffleButtonHide(vcMode() != VCModeNormal);
    // The view takes ownership of the widget here, so headers_ is only a way to find it again.
    tableView()->view()->setIndexWidget(index, header);
    headers_[size_t(section)] = header;
  }
}

// The selection is cleared at once, so a tap leaves no row marked. Option rows and missing songs
// end here; after that the two picking modes return early, and every other mode plays.
void OvAlbumListDetailViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (optionSection().isOptionRow(path)) return;
  auto song = songAt(path);
  if (!song) return;
  if (vcMode() == VCModeAddSong) {
    auto& editor = PlaylistEditManager::sharedManager();
    const std::string url = song->assetURL().string();
    // A path the editor reports as present ends the tap without selecting it again or reloading.
    if (editor.existPath(url)) return;
    editor.selectPlaylistMember(url, song->playbackDuration(), deviceType());
    reloadData();
    return;
  }
  if (vcMode() == VCModeQuickLocation) {
    // Ticked among the songs the quick function being made plays.
    if (auto editing = shell::QuickFunctionStore::sharedManager().editingItem()) {
      editing->selectMediaItem(song, deviceType());
      reloadData();
    }
    return;
  }
  // The play list is every song of all the albums, with the tapped one passed along, so playing is
  // not confined to its album.
  playMusicWithMediaItems(allSongs(), song, shell::listPlayManager().prefPlayMode());
}

// Offers a single action, which is why commitEditAction() can ignore the index it is given.
std::vector<ui::EditAction> OvAlbumListDetailViewController::editActions(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path) || !songAt(path) || !albumsongs::hasSongMenu(vcMode(), deviceType())) return {};
  return {{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

void OvAlbumListDetailViewController::commitEditAction(ui::IndexPath path, int) {
  if (optionSection().isOptionRow(path)) return;
  // The menu may answer after this screen has been destroyed; the guard is then null and the
  // callback does nothing.
  QPointer<OvAlbumListDetailViewController> guard(this);
  albumsongs::showSongMenu(*this, songAt(path), documentManagers_, [guard] {
    if (!guard) return;
    // The query is loaded again before the rows, since reloading first would show the songs as
    // they were before the change.
    guard->updateDataSource();
    guard->reloadData();
  });
}

// Plays only the songs of the header's own album; a negative tag names no album and is ignored.
void OvAlbumListDetailViewController::albumHeaderViewPlayShuffle(AlbumHeaderView& view) {
  if (view.tag() < 0) return;
  playMusicWithMediaItems(songsOfAlbum(uint64_t(view.tag())), nullptr, 1);
}

void OvAlbumListDetailViewController::didSelectShuffle() { playMusicWithMediaItems(allSongs(), nullptr, 1); }

// Plays the same songs as shuffle but keeps the user's preferred play mode instead of a fixed one.
void OvAlbumListDetailViewController::didSelectRepeat() {
  playMusicWithMediaItems(allSongs(), nullptr, shell::listPlayManager().prefPlayMode(), 2);
}

}  // namespace screens
