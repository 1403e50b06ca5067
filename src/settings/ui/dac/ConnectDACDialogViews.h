// The dialogs that greet a DAC found at start-up or plugged in while the player runs:
// ConnectBrevantDACDialogView shows the data sheet of one of the maker's DACs from its
// model record (rows without a value close up; two models relabel three captions),
// ConnectLightningDACDialogView greets the maker's headphone-port DAC, and
// ConnectOtherDACDialogView any other DAC. The first two carry a do-not-show-again check: the
// start button writes its inverse into the start-up or the confirm preference, by how the
// dialog was opened, then reports 0 and closes. Without a handler the start button does
// nothing.
#pragma once

#include <array>

#include "settings/dac/DACInfo.h"
#include "ui/dialogs/DialogBaseView.h"

class CheckTitleBtn;
class QLabel;
class QPushButton;

namespace settingsui {

class ConnectBrevantDACDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  // The seven rows of the sheet; all but the model are left out when the record has no value.
  enum Row { Model, Frequency, SN, Format, Distorition, Bit, Sampling, kRowCount };

  static ConnectBrevantDACDialogView* showWithAnimated(bool animated, const QString& title,
                                                       const QString& okButtonTitle, const DACInfo& info,
                                                       bool startUp, ClickButtonHandler handler);

  explicit ConnectBrevantDACDialogView(QWidget* window = nullptr);
  void fill(const QString& title, const QString& okButtonTitle, const DACInfo& info, bool startUp);

  // Button actions.
  void start();
  void switchCheck();

  bool startUp() const { return startUp_; }
  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QPushButton* oStartBtn() const { return oStartBtn_; }
  CheckTitleBtn* oCheckBtn() const { return oCheckBtn_; }
  QLabel* oDeviceImageIV() const { return oDeviceImageIV_; }
  QWidget* rowArea(Row row) const { return areas_[row]; }
  QLabel* rowCaption(Row row) const { return captions_[row]; }
  QLabel* rowValue(Row row) const { return values_[row]; }
  // Whether a row takes room in the sheet.
  bool isRowShown(Row row) const;

 private:
  QLabel* oTitleLbl_;
  QLabel* oDeviceInfoLbl_;
  QLabel* oDeviceImageIV_;
  QLabel* oEnjoyLbl_;
  QPushButton* oStartBtn_;
  CheckTitleBtn* oCheckBtn_;
  std::array<QWidget*, kRowCount> areas_{};
  std::array<QLabel*, kRowCount> captions_{};
  std::array<QLabel*, kRowCount> values_{};
  bool startUp_ = false;
};

class ConnectLightningDACDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static ConnectLightningDACDialogView* showWithAnimated(bool animated, const QString& title,
                                                         const QString& okButtonTitle, bool startUp,
                                                         ClickButtonHandler handler);

  explicit ConnectLightningDACDialogView(QWidget* window = nullptr);
  void fill(const QString& title, const QString& okButtonTitle, bool startUp);

  void start();
  void switchCheck();

  bool startUp() const { return startUp_; }
  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QPushButton* oStartBtn() const { return oStartBtn_; }
  CheckTitleBtn* oCheckBtn() const { return oCheckBtn_; }

 private:
  QLabel* oTitleLbl_;
  QLabel* oAsteriskLbl_;
  QLabel* oEnjoyLbl_;
  QPushButton* oStartBtn_;
  CheckTitleBtn* oCheckBtn_;
  bool startUp_ = false;
};

class ConnectOtherDACDialogView final : public DialogBaseView {
  Q_OBJECT
 public:
  static ConnectOtherDACDialogView* showWithHandler(ClickButtonHandler handler);

  explicit ConnectOtherDACDialogView(QWidget* window = nullptr);

  void start();
  // Opens the player's web site outside the player; the dialog stays open.
  void showWebSite();

  QLabel* oTitleLbl() const { return oTitleLbl_; }
  QLabel* oMessageLbl() const { return oMessageLbl_; }
  QPushButton* oWebSiteBtn() const { return oWebSiteBtn_; }
  QPushButton* oStartBtn() const { return oStartBtn_; }

 private:
  QLabel* oTitleLbl_;
  QLabel* oMessageLbl_;
  QPushButton* oWebSiteBtn_;
  QPushButton* oStartBtn_;
};

}  // namespace settingsui
