/*
 * Lists the categories of one streaming service and lets the user reorder them. The order lives in
 * rows_, a vector of category numbers: getCategoryData fills it, the table reads it through
 * numberOfRows and cellData, and moveRow changes it and has it stored. sortingEnable_ decides what
 * a row does: while it is on, rows can be moved and taps open nothing; while it is off, a tap
 * pushes the category's container. The device type picks both the default order and the key the
 * order is stored under.
 */
#include "streaming/ui/OvStreamingDetailViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QScrollBar>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/UserDefaults.h"
#include "screens/library/OvLibraryViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/NavStack.h"
#include "ui/table/TableView.h"

namespace streamingui {
namespace {

// The table finds the renderer by this text, so viewDidLoad and cellKind must use the same one.
constexpr const char* kStreamingCategoryCellKind = "SpotifySearchCellTableViewCell";

QString titleOfCategory(int64_t category) {
  return QString::fromStdString(ListViewDefine::titleOfFeatureType(category).value_or(""));
}

}  // namespace

OvStreamingDetailViewController::OvStreamingDetailViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

// The observer captures this, so its token is let go while the rows and the sorting flag it works
// on still exist.
OvStreamingDetailViewController::~OvStreamingDetailViewController() { sortObservers_.clear(); }

std::vector<int64_t> OvStreamingDetailViewController::defaultCategories(int64_t deviceType) {
  // Both orders hold six categories: 5 has recently added and no For You, while any other device
  // type has For You and no recently added.
  if (deviceType == 5)
    return {FeatureTypePlaylist, FeatureTypeAlbum,         FeatureTypeArtist,
            FeatureTypeMusicList,    FeatureTypeRecentlyAdded, FeatureTypeSearch};
  return {FeatureTypePlaylist, FeatureTypeAlbum, FeatureTypeArtist, FeatureTypeMusicList, FeatureTypeSearch, FeatureTypeForYou};
}

// Splits on 5 just as defaultCategories does, so a service's defaults and its stored order belong
// together.
const char* OvStreamingDetailViewController::categoryListKey(int64_t deviceType) {
  return deviceType == 5 ? kSpotifyListKey : kAppleMusicListKey;
}

void OvStreamingDetailViewController::viewDidLoad() {
  tableView()->registerRenderer(QString::fromLatin1(kStreamingCategoryCellKind),
                                std::make_shared<screens::CategoryCellRenderer>());
  // Only the sort button of this screen's own container toggles it.
  sortObservers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      "sortStreamingListItem", nullptr, [this](const platform::Notification& n) {
        // The container may sit several levels up, so each ancestor is compared with the sender;
        // the first match toggles once and ends the walk.
        for (QObject* p = parent(); p; p = p->parent())
          if (p == n.object) return sortListItem();
      }));
  sortingEnable_ = false;
  getCategoryData();
  // The base loads last, so whatever it asks of this screen finds the renderer registered and the
  // rows filled.
  OvTableViewController::viewDidLoad();
}

void OvStreamingDetailViewController::getCategoryData() {
  rows_.clear();
  // A stored order stands as it is, also when it lacks a category of the defaults; a value
  // that names no category is left out rather than shown as an empty row.
  if (auto stored = PreferenceManager::sharedManager().getSortedCategoryListForKey(categoryListKey(deviceType()))) {
    for (const auto& value : *stored) {
      // A value that cannot be read as a number becomes -1 and then has to pass the same title
      // check as the others.
      const int64_t category = value.toInt(-1);
      if (ListViewDefine::titleOfFeatureType(category)) rows_.push_back(category);
    }
  } else {
    rows_ = defaultCategories(deviceType());
  }
}

void OvStreamingDetailViewController::sortListItem() {
  if (!isViewLoaded()) return;
  // The flag changes before the redraw, because cellData hands it to each row. Switching on only
  // redraws; switching off also stores the order.
  sortingEnable_ = !sortingEnable_;
  if (sortingEnable_)
    reloadData();
  else
    updateEditingModeAndSortedData();
}

// Stores the whole order, not just the row that moved. It leaves the flag alone, so after a move
// the list is still in sorting mode.
void OvStreamingDetailViewController::updateEditingModeAndSortedData() {
  reloadData();
  platform::Array list;
  for (int64_t row : rows_) list.emplace_back(row);
  PreferenceManager::sharedManager().setSortedCategoryList(list, categoryListKey(deviceType()));
}

int OvStreamingDetailViewController::numberOfRows(int section) const { return section == 0 ? int(rows_.size()) : 0; }

QString OvStreamingDetailViewController::cellKind(ui::IndexPath) const {
  return QString::fromLatin1(kStreamingCategoryCellKind);
}

QVariant OvStreamingDetailViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= rows_.size()) return {};
  QVariantMap map;
  map["title"] = titleOfCategory(rows_[size_t(path.row)]);
  map["sorting"] = sortingEnable_;
  return map;
}

bool OvStreamingDetailViewController::canMoveRow(ui::IndexPath path) const {
  return sortingEnable_ && path.section == 0 && path.row >= 0 && size_t(path.row) < rows_.size();
}

// The target row counts positions after the moved row was taken out. With rows A B C D, moving 0
// to 2 leaves B C D and inserts at 2, giving B C A D. The last valid target, 3, is then the end of
// the shortened vector, which insert accepts.
void OvStreamingDetailViewController::moveRow(ui::IndexPath from, ui::IndexPath to) {
  if (!canMoveRow(from) || to.section != 0 || to.row < 0 || size_t(to.row) >= rows_.size()) return;
  const int64_t moved = rows_[size_t(from.row)];
  rows_.erase(rows_.begin() + from.row);
  rows_.insert(rows_.begin() + to.row, moved);
  // Every move is stored at once.
  updateEditingModeAndSortedData();
  tableView()->view()->verticalScrollBar()->setValue(0);
}

shell::ListContainerViewController* OvStreamingDetailViewController::makeCategoryContainer(int64_t category) {
  const ViewType next = ListViewDefine::viewTypeFromFeatureType(category);
  auto* container = new shell::ListContainerViewController(next);
  auto filter = BaseMediaQueryFilter::filter();
  // In these three modes the user is picking songs, so the song list goes without its shuffle
  // cell.
  const bool choosing = vcMode() == VCModeAddSong || vcMode() == VCModeAlarmSong || vcMode() == VCModeQuickLocation;
  if (next == ViewTypeArtist) filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
  // The grouping for artists is set on the filter before the container receives it.
  container->setFilter(filter);
  const QString title = titleOfCategory(category);
  container->setHeaderTitle(title);
  container->setDeviceType(deviceType());
  container->setVcMode(vcMode());
  container->setShowSuffleCell(next == ViewTypeMusicList && !choosing);
  // The now-playing screen's breadcrumb reads the last category opened per source.
  if (auto name = ListViewDefine::titleOfDeviceType(deviceType()))
    platform::UserDefaults::standard().setString(title.toStdString(), *name);
  return container;
}

void OvStreamingDetailViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (sortingEnable_ || path.section != 0 || path.row < 0 || size_t(path.row) >= rows_.size()) return;
  ui::NavStack* stack = navStack();
  // Checked before the container is made, since making it allocates a widget without a parent and
  // already records the category as the last one opened.
  if (!stack) return;
  stack->push(makeCategoryContainer(rows_[size_t(path.row)]), true);
}

std::unique_ptr<BaseMediaQuery> OvStreamingDetailViewController::createMediaQuery() { return nullptr; }

}  // namespace streamingui
