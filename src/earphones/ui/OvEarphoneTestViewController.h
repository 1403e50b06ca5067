// The earphone button test: three buttons send a single, double or long click into the same path
// as the old-type earphone's event packets, and two labels show the equaliser and surround preset
// in use, dimmed while that function is off.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/list/OvTableViewController.h"

class MusicPlayManager;

namespace earphonesui {

class OvEarphoneTestViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvEarphoneTestViewController(MusicPlayManager* player = nullptr, QWidget* parent = nullptr);

  void actionSingleClick() { sendButtonEvent(1); }
  void actionDoubleClick() { sendButtonEvent(2); }
  void actionLongClick() { sendButtonEvent(3); }
  void sendButtonEvent(int64_t value);
  void updateSettings();

  QLabel* oEqualizerName() const { return oEqualizerName_; }
  QLabel* oSurroundName() const { return oSurroundName_; }

  int numberOfSections() const override { return 0; }
  int numberOfRows(int) const override { return 0; }
  QVariant cellData(ui::IndexPath) const override { return {}; }
  QStringList sectionIndexTitles() const override { return {}; }

 protected:
  QString loadNibName() const override { return QStringLiteral("OvEarphoneTestViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;

 private:
  MusicPlayManager& player() const;
  MusicPlayManager* player_;
  QLabel* oEqualizerName_ = nullptr;
  QLabel* oSurroundName_ = nullptr;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace earphonesui
