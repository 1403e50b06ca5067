// The wireless transmitter's sound quality: one of three radio buttons (high quality, balance,
// stability), the stored one chosen. Clicking one (or its text), or an arrow key, runs that
// row's action, which stores it through the play controller. The external device settings
// offer this screen while a transmitter is attached.
#pragma once

#include <array>
#include <optional>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class QButtonGroup;
class QRadioButton;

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
  // Each row's action: marks that row alone and stores its quality.
  void checkHighQuality();
  void checkBalance();
  void checkStability();

  QRadioButton* oHighQualityBtn() const { return buttons_[0]; }
  QRadioButton* oBalanceBtn() const { return buttons_[1]; }
  QRadioButton* oStabilityBtn() const { return buttons_[2]; }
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
  QButtonGroup* group_;
  std::array<QRadioButton*, 3> buttons_{};
};

}  // namespace settingsui
