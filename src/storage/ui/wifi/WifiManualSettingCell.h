// A row of the manual network entry (WifiManualSettingCell): by its type a description (0), a
// title with a text field (1: the network name or the pass phrase) or a title with the chosen
// value and an arrow (2: the security). The field tells its delegate the text when editing
// ends; Return ends editing and is not typed.
#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QLineEdit;

namespace storageui {

class WifiManualSettingCell;

class WifiManualSettingCellDelegate {
 public:
  virtual ~WifiManualSettingCellDelegate() = default;
  virtual void wifiManualSettingCellTextFieldDidEndEditing(WifiManualSettingCell& cell, const QString& text) {}
  virtual void wifiManualSettingCellDidJoin(WifiManualSettingCell& cell) {}
};

class WifiManualSettingCell final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;
  static constexpr int kDescriptionHeight = 60;

  explicit WifiManualSettingCell(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setDescription(const QString& description);
  void setItemTitle(const QString& itemTitle);
  void setType(int64_t type);
  // Fills the field; `isPassword` hides what is typed. The last-cell flag changes nothing here.
  void setTextField(const QString& text, bool isLastCell, bool isPassword);
  int64_t cellType() const { return cellType_; }
  bool lockFlag() const { return lockFlag_; }
  void setDelegate(WifiManualSettingCellDelegate* delegate) { delegate_ = delegate; }
  WifiManualSettingCellDelegate* delegate() const { return delegate_; }

  QLabel* oTitleLbl() const { return titleLbl_; }
  QLabel* oTitleItemLbl() const { return itemLbl_; }
  QLabel* oTitleDescriptionLbl() const { return descriptionLbl_; }
  QLabel* oArrowIV() const { return arrowIV_; }
  QLineEdit* oInputTF() const { return inputTF_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateHidden();
  void layoutParts();
  void textFieldDidEndEditing();

  QLabel* titleLbl_;
  QLabel* itemLbl_;
  QLabel* descriptionLbl_;
  QLabel* arrowIV_;
  QLineEdit* inputTF_;
  int64_t cellType_ = 0;
  bool lockFlag_ = false;
  WifiManualSettingCellDelegate* delegate_ = nullptr;
};

}  // namespace storageui
