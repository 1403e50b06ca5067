/*
 * Shows one server container and keeps its scroll position across page loads. The filter gives the
 * server and container ids, makeModel() turns them into a paging model, and the model calls back
 * to reload the table or show the progress bar. Scrolling goes the other way:
 * scrollViewDidScroll() reports the offset and the last visible row, and the model decides whether
 * to browse on. Since a reload moves the scroll bar itself, restoring_ mutes those reports until
 * restoreScrollOffset() has put the kept offset back.
 */
#include "playback/ui/OvNASDeviceObjectListViewController.h"

#include <QAbstractItemView>
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/NASObjectItem.h"
#include "playback/control/MusicPlayManager.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "screens/cells/MediaCellLoader.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace playbackui {

namespace {

// Null for a missing filter as well as for one of another kind. The pointer is borrowed, so it is
// good only while the shared filter lives.
const NASDeviceContentDirectoryFilter* nasFilter(const std::shared_ptr<BaseMediaQueryFilter>& filter) {
  return dynamic_cast<const NASDeviceContentDirectoryFilter*>(filter.get());
}

}  // namespace

OvNASDeviceObjectListViewController::OvNASDeviceObjectListViewController(QWidget* parent)
    : OvTableViewController(parent) {
  setHideSearchCell(true);
}

OvNASDeviceObjectListViewController::~OvNASDeviceObjectListViewController() { observers_.clear(); }

std::string OvNASDeviceObjectListViewController::udn() const {
  const auto* filter = nasFilter(this->filter());
  return filter ? filter->udn() : std::string();
}

std::string OvNASDeviceObjectListViewController::objectId() const {
  const auto* filter = nasFilter(this->filter());
  return filter ? filter->objectId() : std::string();
}

// The base class must store the filter first, because udn() and objectId() read it back. Without a
// model yet, viewDidLoad() makes one; a replaced model fetches its first page at the next
// willAppear().
void OvNASDeviceObjectListViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  OvTableViewController::setFilter(std::move(filter));
  // Another container is another list.
  if (model_ && (model_->udn() != udn() || model_->objectId() != objectId())) makeModel();
}

// Replacing model_ destroys the old one, and an answer still due to it is then dropped. The
// closures call networkDevices() on each use, so lists installed later are honoured.
void OvNASDeviceObjectListViewController::makeModel() {
  NASDeviceObjectListModel::Environment environment;
  environment.deviceOfUdn = [](const std::string& udn) { return networkDevices().servers->deviceOfUdn(udn); };
  environment.research = [] { networkDevices().servers->research(); };
  environment.playOutputMode = [] { return shell::listPlayManager().playOutputMode(); };
  model_ = std::make_unique<NASDeviceObjectListModel>(std::move(environment), udn(), objectId());
  model_->reloadData = [this] {
    // Set before the reload: the reset moves the bar to 0, and that report would overwrite the
    // offset the model keeps.
    restoring_ = true;
    reloadData();
  };
  model_->setProgressShown = [this](bool shown) {
    if (progressView_) progressView_->setVisible(shown);
  };
}

void OvNASDeviceObjectListViewController::viewDidLoad() {
  if (!model_) makeModel();
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("NASFolderCell"), std::make_shared<NASFolderCellRenderer>(loader_));
  tableView()->registerRenderer(QStringLiteral("NASSongCell"), std::make_shared<NASSongCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());

  progressView_ = new QProgressBar(this);
  progressView_->setObjectName(QStringLiteral("oProgressView"));
  progressView_->setRange(0, 0);  // busy
  progressView_->setTextVisible(false);
  progressView_->setFixedSize(120, 6);
  progressView_->hide();

  auto& center = platform::NotificationCenter::defaultCenter();
  // The playing mark follows the music.
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadData(); }));

  QScrollBar* bar = tableView()->view()->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] {
    if (!restoring_) scrollViewDidScroll();
  });
  // A reload resets the table's offset: once the rows are laid out again the kept offset is
  // put back, and rows that now fit in sight may ask for the next page at once.
  connect(bar, &QScrollBar::rangeChanged, this, [this] { restoreScrollOffset(); });
  connect(tableView()->model(), &QAbstractItemModel::modelReset, this, [this] {
    // With no rows there is nothing to restore, and a flag left set would mute later scrolling.
    // The zero delay runs the restore from the event loop, after the table has handled the reset,
    // which also covers a reload that leaves the bar's range unchanged.
    if (numberOfRows(0) == 0) restoring_ = false;
    restoreCall_.schedule(std::chrono::milliseconds(0), [this] { restoreScrollOffset(); });
  });
  OvTableViewController::viewDidLoad();
}

// With 900 kept and a maximum of 400, the bar stops at 400 and restoring_ stays set; when the
// range grows to 1500 the bar goes to 900 and the flag clears. The bar's own signal is muted
// meanwhile, so the final scrollViewDidScroll() makes the report.
void OvNASDeviceObjectListViewController::restoreScrollOffset() {
  if (!restoring_ || !model_) return;
  QScrollBar* bar = tableView()->view()->verticalScrollBar();
  const int wanted = int(model_->scrollOffsetY());
  if (bar->maximum() < wanted && numberOfRows(0) > 0) {
    // Not laid out to that length yet.
    bar->setValue(wanted);
    return;
  }
  bar->setValue(wanted);
  restoring_ = false;
  scrollViewDidScroll();
}

void OvNASDeviceObjectListViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  // viewDidLoad() must have made model_ by now. Placing comes first since the model may show the
  // bar at once.
  placeProgressView();
  model_->viewWillAppear();
}

void OvNASDeviceObjectListViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeProgressView();
}

void OvNASDeviceObjectListViewController::placeProgressView() {
  if (!progressView_) return;
  // Centred, a third of the way down but at most 160: in an 800 by 900 view the 120 wide bar goes
  // to x 340, y 160.
  progressView_->move((width() - progressView_->width()) / 2, std::min(height() / 3, 160));
  progressView_->raise();
}

void OvNASDeviceObjectListViewController::scrollViewDidScroll() {
  if (!model_ || !isViewLoaded()) return;
  QAbstractItemView* view = tableView()->view();
  const int rows = numberOfRows(0);
  std::optional<size_t> last;
  if (rows > 0) {
    const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1));
    const ui::IndexPath path = ui::TableModel::pathOf(bottom);
    if (bottom.isValid() && path.row >= 0) {
      last = size_t(path.row);
    } else {
      // Below the last row: the list ends in sight. Only once the table has laid that row out: a
      // page that came is shown by the reload after it, and until then nothing is in sight.
      const QRect lastRow = view->visualRect(tableView()->model()->indexFor({0, rows - 1}));
      if (lastRow.isValid() && lastRow.bottom() < view->viewport()->height()) last = size_t(rows - 1);
    }
  }
  // Reported even when last is unset: the offset is kept, but no page is asked for.
  model_->scrollViewDidScroll(view->verticalScrollBar()->value(), last);
}

int OvNASDeviceObjectListViewController::numberOfRows(int section) const {
  return section == 0 && model_ ? int(model_->numberOfRows()) : 0;
}

QString OvNASDeviceObjectListViewController::cellKind(ui::IndexPath path) const {
  // A missing object falls back to the folder kind, for which cellData() returns nothing.
  auto object = model_ ? model_->UPnPObjectAtIndex(size_t(std::max(0, path.row))) : nullptr;
  const bool song = object && nasRowKindOfObjectType(object->objectType()) == NASRowKind::Song;
  return song ? QStringLiteral("NASSongCell") : QStringLiteral("NASFolderCell");
}

QVariant OvNASDeviceObjectListViewController::cellData(ui::IndexPath path) const {
  auto object = model_ ? model_->UPnPObjectAtIndex(size_t(std::max(0, path.row))) : nullptr;
  if (!object) return {};
  if (nasRowKindOfObjectType(object->objectType()) == NASRowKind::Song) {
    auto item = std::make_shared<NASObjectItem>(object);
    auto playing = shell::listPlayingItem();
    // Items are built anew for each call, so the URL decides, not the pointer. The validity test
    // is needed because two empty URLs compare equal.
    const bool isPlaying = playing && item->assetURL().isValid() && playing->assetURL() == item->assetURL();
    return QVariant::fromValue(nasSongCellContent(item, isPlaying));
  }
  return QVariant::fromValue(nasFolderCellContent(*object));
}

void OvNASDeviceObjectListViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  auto object = model_ && path.row >= 0 ? model_->UPnPObjectAtIndex(size_t(path.row)) : nullptr;
  if (!object) return;
  if (nasRowKindOfObjectType(object->objectType()) == NASRowKind::Folder) {
    pushListContainerVCWithFilter(std::make_shared<NASDeviceContentDirectoryFilter>(udn(), object->ID()),
                                  QString::fromStdString(object->title()), nullptr, false);
    return;
  }
  const ItemList items = model_->allItems();
  // Rows count folders, items do not: with two folders above, row 2 is item 0. The song is
  // therefore found by its object, whose pointer the model and its items share.
  auto start = std::find_if(items.begin(), items.end(), [&](const Item& item) {
    auto* nas = dynamic_cast<NASObjectItem*>(item.get());
    return nas && nas->object() == object;
  });
  if (start == items.end()) return;
  playMusicWithMediaItems(items, *start, shell::listPlayManager().prefPlayMode());
}

}  // namespace playbackui
