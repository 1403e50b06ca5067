// The wireless transmitter's sound quality: one of three rows (high quality, balance, stability),
// each a check image and its words, the stored one checked and its words in blue. Clicking a row
// (its check or its words), or an arrow key, runs that row's action, which stores it through the
// play controller. The external device settings offer this screen while a transmitter is attached.
#pragma once

#include <array>
#include <optional>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class ListCheckButton;
class QLabel;

namespace settingsui {

enum LHDCSoundQuality : int64_t {
  LHDCSoundQualityHigh = 0,
  LHDCSoundQualityBalance = 1,
  LHDCSoundQualityStability = 2,
};

class OvSettingExternalDeviceDetailViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvSettingExternalDeviceDetailViewController(QWidget* parent = nullptr);

  // Whether the external device settings offer this screen now: a transmitter is attached.
  static bool isAvailable();

  int numberOfSections() const override { return 0; }
  int numberOfRows(int) const override { return 0; }
  QString cellKind(ui::IndexPath) const override { return {}; }
  QVariant cellData(ui::IndexPath) const override { return {}; }
  int headerHeight(int) const override { return 0; }
  QString headerTitle(int) const override { return {}; }
  QStringList sectionIndexTitles() const override { return {}; }
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

  void setupUI();
  void refresh();
  void checkHighQuality();
  void checkBalance();
  void checkStability();

  ListCheckButton* oHighQualityBtn() const { return buttons_[0]; }
  ListCheckButton* oBalanceBtn() const { return buttons_[1]; }
  ListCheckButton* oStabilityBtn() const { return buttons_[2]; }
  QLabel* label(int row) const { return labels_.at(size_t(row)); }
  // The chosen row; none while the stored value is one the screen does not know.
  std::optional<int> chosenRow() const;

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvSettingExternalDeviceDetailViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void mark(std::optional<int> row);

  QWidget* panel_;
  std::array<ListCheckButton*, 3> buttons_{};
  std::array<QLabel*, 3> labels_{};
  std::optional<int> chosen_;
};

}  // namespace settingsui
