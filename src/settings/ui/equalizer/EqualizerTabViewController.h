// The equaliser screen: a modal screen with its title and Close, the equaliser switch, a content
// area and three tab buttons for the preset list, the graphic editor and the spline editor.
// Showing an editor tab starts it from the settings that play now. The preset list checks the
// selected preset; a user preset's Edit action renames or deletes it, a deletion keeping the
// selection on the same preset (or the first fixed one when that preset was deleted).
#pragma once

#include <QPointer>
#include <array>

#include "platform/NotificationCenter.h"
#include "settings/models/EqualizerEditing.h"
#include "settings/ui/equalizer/EqualizerEditorScreens.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/Screen.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace settingsui {

enum EqualizerTabType : int64_t {
  EqualizerTabTypePreset = 0,
  EqualizerTabTypeGraphic = 1,
  EqualizerTabTypeSpline = 2,
};

class OvEqualizerPresetViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  OvEqualizerPresetViewController(EqualizerManager& store, EqualizerPlayerPort& player, QWidget* parent = nullptr);
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("SettingCheckCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override;
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  // User presets offer Edit, which opens the rename/delete choice.
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;
  bool isEditingCellAtIndexPath(ui::IndexPath path) const { return path.section > 0; }
  void commitEditingAtIndexPath(ui::IndexPath path);
  // The two answers of the choice, with the texts the dialogs return.
  void renamePreset(int64_t row, const std::string& name);
  void deletePreset(int64_t row);

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;

 private:
  EqualizerManager& store_;
  EqualizerPlayerPort& player_;
  int64_t tag_ = EqualizerTabTypePreset;
  platform::ObserverToken observer_;
};

class EqualizerTabViewController : public ui::Screen {
  Q_OBJECT
 public:
  EqualizerTabViewController(int64_t equalizerType, EqualizerManager& store, EqualizerPlayerPort& player,
                             QWidget* parent = nullptr);
  // The program's stores and play controller.
  static EqualizerTabViewController* initWithEqualizerType(int64_t equalizerType);

  static QString titleFromEqualizerType(int64_t type);
  int64_t selectedEqualizerType() const { return selected_; }
  void changeContentsOfEqualizerType(int64_t type);
  QWidget* viewControllerFromEqualizerType(int64_t type) const;
  OvEqualizerPresetViewController* presetList() const { return preset_; }
  OvEqualizerGraphicViewController* graphicEditor() const { return graphic_; }
  OvEqualizerSplineViewController* splineEditor() const { return spline_; }
  SettingSwitchButton* oEqualizerSwitch() const { return switch_; }
  const QString& headerTitle() const { return headerTitle_; }
  void setHeaderTitle(const QString& title);

  void equalizerOn();
  void dismissEqualizer();

 protected:
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;
  std::vector<ui::Screen*> visibleChildScreens() const override;

 private:
  EqualizerPlayerPort& player_;
  int64_t selected_ = -1;
  QString headerTitle_;
  QLabel* titleLbl_;
  QLabel* switchTitleLbl_;
  SettingSwitchButton* switch_;
  QPushButton* closeBtn_;
  QStackedWidget* content_;
  std::array<QPushButton*, 3> itemBtns_{};
  OvEqualizerPresetViewController* preset_;
  OvEqualizerGraphicViewController* graphic_;
  OvEqualizerSplineViewController* spline_;
  platform::ObserverToken observer_;
};

}  // namespace settingsui
