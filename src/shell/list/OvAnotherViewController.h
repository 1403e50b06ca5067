// The Others screen: a short menu with a row whose button opens the tab editor (only while no
// selection mode is active) and a row that opens the settings, each under the header of its
// section. Its rows are OtherCells, painted; the edit-tab button is a widget in its row.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QVariantMap>

#include "shell/list/OvTableViewController.h"
#include "ui/table/CellRenderer.h"


namespace shell {

// One row of the Others screen and of the tab editor: icon, title, and an arrow or a check badge
// showing the row's position. Painted from a map of "title", "icon", "enabled", "checkIndex",
// "checkIndexHidden", "bottomSeparatorHidden", "iconNoIndent" and "separatorMarginEnabled"
// (true: the bottom line inset on both sides by the content's left margin; false or missing:
// the cell's own line margin, the whole width).
class OtherCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 50;
  static constexpr int kLineMargin = 0;
  // Where the row's content (icon, else title) starts, from the row's left edge.
  static int contentLeftMargin(const QVariantMap& cell);
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

// A section header of the Others screen: the list's header band, with a line along its top
// unless that is hidden.
class AnotherHeaderRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kTopSeparatorHeight = 1;
  explicit AnotherHeaderRenderer(bool topSeparatorHidden) : topSeparatorHidden_(topSeparatorHidden) {}
  int height() const override { return 36; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  bool topSeparatorHidden_;
};

class OvAnotherViewController : public OvTableViewController {
  Q_OBJECT
 public:
  explicit OvAnotherViewController(QWidget* parent = nullptr);

  // The edit-tab row shows only while no selection mode is active.
  bool isShowEditTabCell() const { return vcMode() == VCModeNormal; }
  QPushButton* editTabButton() const { return editTabBtn_; }
  void otherCellDidSelectEditTab();

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  void didSelectRow(ui::IndexPath path) override;
  // The first section's header has no line along its top; the others have one.
  QString headerKind(int section) const override;
  static constexpr const char* kHeaderKind = "AnotherHeaderView";
  static constexpr const char* kHeaderKindNoTopSeparator = "AnotherHeaderView.noTopSeparator";

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("OtherCell"); }
  QString identifierForHeaderInSection(int) const override { return QStringLiteral("AnotherHeaderView"); }
  bool isShowSectionHeader() const override { return true; }
  double heightForRowAtIndexPath(ui::IndexPath) const override { return OtherCellRenderer::kHeight; }
  double heightForHeaderInSection(int section) const override { return 36; }
  bool isEmptyDataSource() const override { return vcMode() != VCModeNormal; }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void updateHeader(QString& title, int section) const override;
  void viewDidLoad() override;

 private:
  void placeEditTabButton();
  QPointer<QPushButton> editTabBtn_;
};

}  // namespace shell
