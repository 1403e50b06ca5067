/*
 * Lists the categories of the library tab and opens a container for the one tapped. The source
 * decides everything: it selects the preference key, the key selects the stored order or the
 * defaults, and these fill rows_, which the table methods and the reordering share. A notification
 * that changes the source runs the same path again. Opening a category and rebuilding a stored
 * place both go through makeCategoryContainer, so the two give containers with the same filter,
 * mode and source.
 */
#include "screens/library/OvLibraryViewController.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"
#include "ui/table/RowText.h"

namespace screens {

// The rows are fixed: no library query.
std::unique_ptr<BaseMediaQuery> OvLibraryViewController::createMediaQuery() { return nullptr; }

namespace {

constexpr const char* kCategoryCellKind = "SpotifySearchCellTableViewCell";

// The stored order's key of a source; none for the sources without categories.
const char* categoryListKey(int64_t deviceType) {
  // Null has two effects for the callers: getCategoryData leaves the list empty, and
  // updateEditingModeAndSortedData stores nothing.
  if (deviceType == 1) return PreferenceManager::kHighResolutionLibraryList;
  if (deviceType == 0) return PreferenceManager::kAppleMusicLibraryList;
  return nullptr;
}

QString qs(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

}  // namespace

// The title gets what the handle leaves free. In a row from x 0 to 319, right starts at 307; while
// sorting, the handle takes the 24 pixels from 283 and right drops to 275, so the title, starting
// at 16, is 259 wide instead of 291.
void CategoryCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                 const ui::CellState& state) const {
  const QVariantMap cell = data.toMap();
  const QPalette palette = QApplication::palette();
  if (state.selected) painter.fillRect(rect, ui::Appearance::selectedRowFill());
  const QFont font = ui::TypeScale::font(painter.font(), 15);
  painter.setFont(font);
  int right = rect.right() - 12;
  if (cell.value("sorting").toBool()) {
    // The reorder handle.
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(QRect(right - 24, rect.top(), 24, rect.height()), Qt::AlignCenter, QStringLiteral("\u2261"));
    right -= 32;
  }
  const int x = rect.left() + 16;
  painter.setPen(palette.color(QPalette::Text));
  ui::rowtext::draw(painter, state, QRect(x, rect.top(), std::max(0, right - x), rect.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, cell.value("title").toString());
  painter.setPen(ui::Appearance::separator());
  // Inset by the same 16 pixels as the title, so the line starts beneath the text.
  painter.drawLine(rect.bottomLeft() + QPoint(16, 0), rect.bottomRight());
}

OvLibraryViewController::OvLibraryViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

void OvLibraryViewController::viewDidLoad() {
  tableView()->registerRenderer(QString::fromLatin1(kCategoryCellKind), std::make_shared<CategoryCellRenderer>());
  auto& center = platform::NotificationCenter::defaultCenter();
  libraryObservers_.push_back(center.addObserver(upperTabChanged, nullptr,
                                          [this](const platform::Notification& n) { ListReloadedForLibrary(n); }));
  libraryObservers_.push_back(center.addObserver("sortListItem", nullptr, [this](const platform::Notification&) { sortListItem(); }));
  sortingEnable_ = false;
  const char* key = selectedDeviceTypeKeyOfTabType(tabType());
  // A quick function's place is one of the imported files, as its tab container has it (and as
  // it is opened again); the source last chosen on the library tab is not its.
  const bool quickPlace = vcMode() == VCModeQuickLocation;
  // The qualified call stores the source without going through an override in a class between. It
  // has to come before getCategoryData, which picks the stored order by deviceType().
  ContentScreen::setDeviceType(quickPlace ? int64_t(DeviceTypeDocument)
                               : key  ? platform::UserDefaults::standard().integerForKey(key, 0)
                                      : 0);
  rows_.clear();
  getCategoryData();
  if (vcMode() == VCModeQuickLocation) {
    // Puts the library's title into the path being recorded; didSelectRow later adds the
    // category's title behind it.
    if (auto editing = shell::QuickFunctionStore::sharedManager().editingItem())
      editing->addDisplayPath(ListViewDefine::titleIDOfTabType(TabTypeLibrary).value_or(""));
  }
  OvTableViewController::viewDidLoad();
}

// Rebuilds rows_ from scratch, so it can be called again after any change of source. A source
// without a key ends with an empty list.
void OvLibraryViewController::getCategoryData() {
  rows_.clear();
  const char* key = categoryListKey(deviceType());
  if (!key) return;
  // A stored order stands as it is: never merged with the source's defaults.
  if (auto stored = PreferenceManager::sharedManager().getSortedCategoryListForKey(key)) {
    for (const auto& value : *stored) rows_.push_back(value.toInt(-1));
  } else {
    rows_ = ListViewDefine::selectedFeatureTypes(deviceType()).value_or(std::vector<int64_t>{});
  }
  // Done after both branches, so the playlist category is missing from a stored order and from the
  // defaults alike while songs are being added from this source.
  if (vcMode() == VCModeAddSong && deviceType() == 1) std::erase(rows_, int64_t(FeatureTypePlaylist));
}

// One notification serves as a toggle: the first turns sorting on, the next turns it off and
// stores the order. The reload is needed in both directions, because cellData passes the flag to
// the cell that draws the handle.
void OvLibraryViewController::sortListItem() {
  if (!isViewLoaded()) return;
  if (!sortingEnable_) {
    sortingEnable_ = true;
    reloadData();
    return;
  }
  sortingEnable_ = false;
  updateEditingModeAndSortedData();
}

// Writes the complete current order under the source's key, replacing what was there. From then on
// getCategoryData uses this list and no longer the defaults.
void OvLibraryViewController::updateEditingModeAndSortedData() {
  reloadData();
  const char* key = categoryListKey(deviceType());
  if (!key) return;
  platform::Array list;
  for (int64_t row : rows_) list.emplace_back(row);
  PreferenceManager::sharedManager().setSortedCategoryList(list, key);
}

// Nothing is lost by only clearing the flag, as moveRow has already stored each move.
void OvLibraryViewController::endSortingWithoutStoring() { sortingEnable_ = false; }

// Ignores notices that do not concern this screen and those that arrive while another tab is
// selected. A notice without a source keeps the present one but still reads the rows again.
// Sorting ends before rows_ is replaced, so the new source's list does not open with handles.
void OvLibraryViewController::ListReloadedForLibrary(const platform::Notification& notification) {
  if (!shell::framescope::concerns(*this, notification.object)) return;
  if (tabType() != platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, 0)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value != notification.userInfo.end()) ContentScreen::setDeviceType(value->second.toInt(0));
  endSortingWithoutStoring();
  getCategoryData();
  reloadData();
}

int OvLibraryViewController::numberOfRows(int section) const { return section == 0 ? int(rows_.size()) : 0; }

QString OvLibraryViewController::cellKind(ui::IndexPath) const { return QString::fromLatin1(kCategoryCellKind); }

QVariant OvLibraryViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= rows_.size()) return {};
  QVariantMap map;
  map["title"] = qs(ListViewDefine::titleOfFeatureType(rows_[size_t(path.row)]));
  map["sorting"] = sortingEnable_;
  return map;
}

// The check for a negative row must precede the cast to size_t, which would turn -1 into a huge
// index.
bool OvLibraryViewController::canMoveRow(ui::IndexPath path) const {
  return sortingEnable_ && path.section == 0 && path.row >= 0 && size_t(path.row) < rows_.size();
}

// The target is the row's final position, counted after removal: moving row 0 of A B C D to 2
// leaves B C D, then gives B C A D. A move to the last row, 3, inserts at the end of the shortened
// list, which is still a valid position.
void OvLibraryViewController::moveRow(ui::IndexPath from, ui::IndexPath to) {
  if (!canMoveRow(from) || to.section != 0 || to.row < 0 || size_t(to.row) >= rows_.size()) return;
  const int64_t moved = rows_[size_t(from.row)];
  rows_.erase(rows_.begin() + from.row);
  rows_.insert(rows_.begin() + to.row, moved);
  // Every move is stored at once, not only when sorting ends.
  updateEditingModeAndSortedData();
  tableView()->view()->verticalScrollBar()->setValue(0);
}

// Returns a container without a parent, so the caller must hand it on or delete it. The filter
// depends on the view type: folders start at "/", artists are grouped by album artist, and other
// types get an empty filter. Only folders and the song list can have the shuffle row, and not
// while songs or a place are being chosen.
shell::ListContainerViewController* OvLibraryViewController::makeCategoryContainer(int64_t viewType,
                                                                                  const QString& title) {
  auto* container = new shell::ListContainerViewController(viewType);
  auto filter = BaseMediaQueryFilter::filter();
  bool showShuffle = false;
  const bool choosing = vcMode() == VCModeAddSong || vcMode() == VCModeAlarmSong || vcMode() == VCModeQuickLocation;
  if (viewType == ViewTypeDirectory)
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(std::string("/"))));
  if (viewType == ViewTypeArtist) filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
  if (viewType == ViewTypeDirectory || viewType == ViewTypeMusicList) showShuffle = !choosing;
  container->setFilter(filter);
  container->setHeaderTitle(title);
  // The mode first: a chooser's source is its own and must not be stored as the tab's.
  container->setVcMode(vcMode());
  container->setDeviceType(deviceType());
  container->setShowSuffleCell(showShuffle);
  // The now-playing screen's breadcrumb reads the last category opened per source.
  if (auto name = ListViewDefine::titleOfDeviceType(deviceType()))
    platform::UserDefaults::standard().setString(title.toStdString(), *name);
  return container;
}

// Tapping builds the container first and announces the library tab. For a quick function it then
// records both the category's title, for display, and the step from this view type to the next
// with its source, for opening the place again.
void OvLibraryViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= rows_.size()) return;
  const int64_t category = rows_[size_t(path.row)];
  const ViewType next = ListViewDefine::viewTypeFromFeatureType(category);
  auto* container = makeCategoryContainer(next, qs(ListViewDefine::titleOfFeatureType(category)));
  platform::NotificationCenter::defaultCenter().post(BottomTabChanged, this,
                                                     {{ChangeTabUserInfoKey, platform::Value(int64_t(TabTypeLibrary))}});
  if (vcMode() == VCModeQuickLocation) {
    if (auto editing = shell::QuickFunctionStore::sharedManager().editingItem()) {
      editing->addDisplayPath(ListViewDefine::titleIDOfFeatureType(category).value_or(""));
      editing->addLocation(viewType(), next, nullptr, deviceType());
    }
  }
  ui::NavStack* stack = navStack();
  // With no stack to take it over, the parentless container would leak, so it is deleted here.
  if (!stack) {
    delete container;
    return;
  }
  stack->push(container, true);
}

// Only the view type is known here, so the title is found by mapping it back to its category.
// Unlike a tap, this posts no tab change and records no step.
shell::ListContainerViewController* OvLibraryViewController::nextListContainerVCWithViewType(int64_t viewType, Item) {
  return makeCategoryContainer(viewType, qs(ListViewDefine::titleOfFeatureType(ListViewDefine::featureTypeFromViewType(viewType))));
}

}  // namespace screens
