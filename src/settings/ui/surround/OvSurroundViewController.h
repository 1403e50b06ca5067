// The surround presets: the surround switch over a list of the preset store's presets, the
// selected one checked. Both the switch and a tap go through the play controller, which stores
// and applies them; the screen follows surround changes made elsewhere while it shows.
#pragma once

#include "platform/NotificationCenter.h"
#include "library/model/BaseMediaQuery.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "shell/list/OvTableViewController.h"

class SurroundManager;

namespace settingsui {

class OvSurroundViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvSurroundViewController(QWidget* parent = nullptr);
  // A store other than the shared one (tests).
  void setStore(SurroundManager* store) { store_ = store; }

  SettingSwitchButton* oSurroundSwitch() const { return switch_; }
  void switchSurround();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("SettingCheckCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvSurroundViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;

 private:
  SurroundManager& store() const;

  SurroundManager* store_ = nullptr;
  SettingSwitchButton* switch_ = nullptr;
  platform::ObserverToken surroundObserver_;
};

}  // namespace settingsui
