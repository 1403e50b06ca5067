/*
 * Shows one folder level of the imported files, with folder rows among the song rows. The row
 * methods ask folderOf whether an item is a directory entry: if so they handle it here, otherwise
 * they pass the call on to the song list. Opening a folder pushes a container whose filter holds
 * that folder's path, and the next screen's load reads nothing but its filter, so the path travels
 * from level to level inside the filter.
 */
#include "screens/library/OvDirectoryListViewController.h"

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DirectoryItemData.h"
#include "library/model/DocumentItem.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/library/FolderCellRenderer.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

constexpr const char* kFolderCell = "FolderTableViewCell";

}  // namespace

OvDirectoryListViewController::OvDirectoryListViewController(QWidget* parent) : OvMusicListViewController(parent) {}

// Null stands for "not a folder" at every step: no item, an item without the directory flag, one
// that is no DocumentItem, or a row of another type. Callers therefore need a single test before
// they fall back to the song list.
std::shared_ptr<const DirectoryItemData> OvDirectoryListViewController::folderOf(const Item& mediaItem) {
  if (!mediaItem || !mediaItem->isDirectoryItem()) return nullptr;
  const auto* document = dynamic_cast<const DocumentItem*>(mediaItem.get());
  return document ? std::dynamic_pointer_cast<const DirectoryItemData>(document->row()) : nullptr;
}

// The slash is always appended: "Rock/Live" becomes "Rock/Live/", and an empty path becomes "/",
// the value with which the library screen opens the top folder.
std::shared_ptr<BaseMediaQueryFilter> OvDirectoryListViewController::folderFilter(const std::string& relativePath) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(relativePath + "/")));
  return filter;
}

void OvDirectoryListViewController::viewDidLoad() {
  OvMusicListViewController::viewDidLoad();
  // Folder rows take the song cell's height, so both kinds line up in one list. The name
  // registered here has to be the one identifierForCellAtIndexPath returns.
  tableView()->registerRenderer(QString::fromLatin1(kFolderCell),
                                std::make_shared<FolderCellRenderer>(mediacell::SongCellRenderer::kHeight));
}

// False in the modes that choose songs or a place. The result is also handed to each folder
// container opened from here, so deeper levels follow the same rule.
bool OvDirectoryListViewController::showsShuffleRowBelow() const {
  return vcMode() != VCModeAddSong && vcMode() != VCModeAlarmSong && vcMode() != VCModeQuickLocation;
}

std::function<void(BaseMediaQuery&)> OvDirectoryListViewController::backgroundQueryLoad() {
  // The returned function holds a copy of its own, so it does not depend on the screen's filter
  // object when it runs later. Without a filter it loads with an empty one, as updateDataSource
  // does.
  auto copy = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  return [copy](BaseMediaQuery& query) { query.loadSongsByDirectoryWithFilter(*copy); };
}

void OvDirectoryListViewController::updateDataSource() {
  if (!query()) return;
  query()->loadSongsByDirectoryWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
}

QString OvDirectoryListViewController::identifierForCellAtIndexPath(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path)) return QStringLiteral("SongCell");
  // The item lookup is not const but this override is, hence the cast.
  auto* self = const_cast<OvDirectoryListViewController*>(this);
  return folderOf(self->mediaItemAtIndexPath(path)) ? QString::fromLatin1(kFolderCell) : QStringLiteral("SongCell");
}

void OvDirectoryListViewController::updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) {
  // The cell data must match the renderer picked by identifierForCellAtIndexPath; both decide
  // through folderOf. The early return keeps the song list from replacing the folder's data with a
  // song's.
  if (auto folder = folderOf(mediaItem)) {
    FolderCellData data;
    data.name = QString::fromStdString(folder->dirName());
    cell = QVariant::fromValue(data);
    return;
  }
  OvMusicListViewController::updateCell(cell, path, mediaItem);
}

void OvDirectoryListViewController::didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) {
  if (auto folder = folderOf(mediaItem)) {
    // Folders open in every selection mode: songs deeper down can be chosen too.
    pushListContainerVCWithFilter(folderFilter(folder->relativePath), QString::fromStdString(folder->dirName()),
                                  mediaItem, showsShuffleRowBelow());
    return;
  }
  // A song: the song list's tap, which plays the query's songs (never its folders).
  OvMusicListViewController::didSelectRowAtIndexPath(path, mediaItem);
}

std::vector<ui::EditAction> OvDirectoryListViewController::editActionsForItem(ui::IndexPath path,
                                                                              const Item& mediaItem) const {
  if (folderOf(mediaItem)) return {};
  return OvMusicListViewController::editActionsForItem(path, mediaItem);
}

void OvDirectoryListViewController::commitEditActionForItem(ui::IndexPath path, int actionIndex,
                                                            const Item& mediaItem) {
  // A folder has no song menu: it would offer deleting a "song" that is a folder.
  if (folderOf(mediaItem)) return;
  OvMusicListViewController::commitEditActionForItem(path, actionIndex, mediaItem);
}

// The container comes from OvTableViewController directly, passing over the song list's own
// version, and is then given its filter, title and shuffle row here. Only a directory view type
// together with a folder item yields a folder filter; any other pair gets an empty filter and an
// empty title.
shell::ListContainerViewController* OvDirectoryListViewController::nextListContainerVCWithViewType(int64_t viewType,
                                                                                                  Item mediaItem) {
  auto* container = OvTableViewController::nextListContainerVCWithViewType(viewType, mediaItem);
  auto folder = folderOf(mediaItem);
  if (viewType == ViewTypeDirectory && folder) {
    container->setFilter(folderFilter(folder->relativePath));
    container->setHeaderTitle(QString::fromStdString(folder->dirName()));
  } else {
    container->setFilter(BaseMediaQueryFilter::filter());
    container->setHeaderTitle(QString());
  }
  container->setShowSuffleCell(showsShuffleRowBelow());
  return container;
}

}  // namespace screens
