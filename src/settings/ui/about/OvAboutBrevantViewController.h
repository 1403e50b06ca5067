// The about screen: a line about the program, then the maker's products from the string
// tables (header, name, image, badges) whose page is set; a product row opens its page in the
// browser.
#pragma once

#include "library/model/BaseMediaQuery.h"
#include "settings/ui/about/AboutProducts.h"
#include "shell/list/OvTableViewController.h"

namespace settingsui {

class OvAboutBrevantViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  static constexpr int kProductCellHeight = 85;
  static constexpr int kInfoCellHeight = 64;
  static constexpr int kHeaderHeight = 30;

  explicit OvAboutBrevantViewController(QWidget* parent = nullptr);

  const std::vector<ProductRecord>& productDataSource() const { return productDataSource_; }
  // The information row's text.
  static QString infoText();
  // Where a product row shows its high-resolution badge image; empty for a name without art.
  static QRect badgeRect(const QRect& row, const QString& image, bool newShown);

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return kHeaderHeight; }
  QString headerTitle(int) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath path) const override { return path.row > 0; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvAboutBrevantViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;

 private:
  void loadProducts();

  std::vector<ProductRecord> productDataSource_;
};

}  // namespace settingsui
