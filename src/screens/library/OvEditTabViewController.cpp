#include "screens/library/OvEditTabViewController.h"

#include <algorithm>

#include "library/model/BaseMediaQuery.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvAnotherViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/table/TableView.h"

namespace screens {

// The rows are fixed: no library query.
std::unique_ptr<BaseMediaQuery> OvEditTabViewController::createMediaQuery() { return nullptr; }

OvEditTabViewController::OvEditTabViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
  dataSource_ = ListViewDefine::visibleTabTypesWithExceptTabTypes({});
  const auto invisible = ListViewDefine::invisibleTabTypes();
  dataSource_.insert(dataSource_.end(), invisible.begin(), invisible.end());
  selectedTabs_ = ListViewDefine::visibleTabTypesWithExceptTabTypes({});
}

size_t OvEditTabViewController::selectionLimit(bool pad) {
  // 6 tabs on a pad and 4 on a phone, but never more than there are tab types: with only three,
  // a limit of 4 could never be reached, the completion button would never enable and no choice
  // of tabs could ever be saved.
  return std::min<size_t>(pad ? 6 : 4, ListViewDefine::allTabTypes().size());
}

bool OvEditTabViewController::selected() const { return selectedTabs_.size() >= selectionLimit(shell::isPad()); }

void OvEditTabViewController::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("OtherCell"), std::make_shared<shell::OtherCellRenderer>());
  OvTableViewController::viewDidLoad();
}

QVariant OvEditTabViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return {};
  const int64_t tab = dataSource_[size_t(path.row)];
  QVariantMap map;
  map["title"] = QString::fromStdString(ListViewDefine::titleOfTabType(tab).value_or(""));
  map["iconNoIndent"] = true;
  map["checkIndexHidden"] = false;
  auto chosen = std::find(selectedTabs_.begin(), selectedTabs_.end(), tab);
  const uint64_t checkIndex = chosen == selectedTabs_.end() ? 0ULL : 1ULL + uint64_t(chosen - selectedTabs_.begin());
  map["checkIndex"] = QVariant::fromValue<qulonglong>(checkIndex);
  // A tab not chosen looks disabled, and can still be chosen.
  map["enabled"] = checkIndex > 0;
  return map;
}

void OvEditTabViewController::didSelectRow(ui::IndexPath path) {
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return;
  const bool before = selected();
  const int64_t tab = dataSource_[size_t(path.row)];
  auto chosen = std::find(selectedTabs_.begin(), selectedTabs_.end(), tab);
  if (chosen != selectedTabs_.end()) {
    // The later tabs' numbers move up.
    selectedTabs_.erase(chosen);
  } else if (selectedTabs_.size() < selectionLimit(shell::isPad())) {
    selectedTabs_.push_back(tab);
  } else {
    return;
  }
  reloadData();
  if (selected() != before) didChangeSelected();
}

void OvEditTabViewController::didChangeSelected() {
  for (QObject* p = parent(); p; p = p->parent()) {
    if (auto* container = qobject_cast<shell::ListContainerViewController*>(p)) {
      container->updateNavigationItemAnimated(false);
      return;
    }
  }
}

void OvEditTabViewController::save() { ListViewDefine::setVisibleTabTypes(selectedTabs_); }

}  // namespace screens
