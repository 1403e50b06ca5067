// The wireless transmitter's sound quality: three check rows (high quality, balance, stability),
// the stored one marked. Tapping a row stores it through the play controller. The external device
// settings offer this screen while a transmitter is attached.
#pragma once

#include <array>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class QLabel;
class QPushButton;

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

  QPushButton* oHighQualityBtn() const { return buttons_[0]; }
  QPushButton* oBalanceBtn() const { return buttons_[1]; }
  QPushButton* oStabilityBtn() const { return buttons_[2]; }
  QLabel* oHighQualityLbl() const { return labels_[0]; }
  QLabel* oBalanceLbl() const { return labels_[1]; }
  QLabel* oStabilityLbl() const { return labels_[2]; }
  // The image a row's button shows now ("list_check_2_off" marked, "list_check_1_off" not).
  QString buttonImageName(int row) const { return imageNames_[size_t(row)]; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvSettingExternalDeviceDetailViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void mark(int row);
  void check(int row);

  QWidget* panel_;
  std::array<QPushButton*, 3> buttons_{};
  std::array<QLabel*, 3> labels_{};
  std::array<QString, 3> imageNames_;
};

}  // namespace settingsui
