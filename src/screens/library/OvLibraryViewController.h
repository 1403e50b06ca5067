// The top screen of a library: one row per category (playlists, artists, songs, albums, ...)
// of the library source chosen on the screen's bottom tab, in an order the user can change
// and that is kept per source. A row opens that category's list in a new container.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/list/OvTableViewController.h"
#include "ui/table/CellRenderer.h"

namespace screens {

// A category row: its title in the system font of 15 points, and a reorder handle while the
// rows are being reordered. Painted from a map of "title" and "sorting".
class CategoryCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 40;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

class OvLibraryViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvLibraryViewController(QWidget* parent = nullptr);

  const std::vector<int64_t>& oServiceFeaturesArray() const { return rows_; }
  bool isSortingEnable() const { return sortingEnable_; }

  void getCategoryData();
  // The sort button: starts reordering, or ends it and stores the order.
  void sortListItem();
  void updateEditingModeAndSortedData();
  // The library source of a tab changed; only this screen's own tab counts.
  void ListReloadedForLibrary(const platform::Notification& notification);
  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }
  bool canMoveRow(ui::IndexPath path) const override;
  void moveRow(ui::IndexPath from, ui::IndexPath to) override;

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;

 private:
  // The container a category row opens, with its filter, title, source and mode.
  shell::ListContainerViewController* makeCategoryContainer(int64_t viewType, const QString& title);
  void endSortingWithoutStoring();

  std::vector<int64_t> rows_;
  std::vector<platform::ObserverToken> libraryObservers_;
  bool sortingEnable_ = false;
};

}  // namespace screens
