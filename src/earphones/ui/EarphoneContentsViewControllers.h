// The two slot editors of an earphone model: every equaliser preset and user setting, or every
// surround preset, as rows; tapping rows numbers them 1 to 4 in the order tapped, and with four
// numbered the container's completion stores them as the model's slots. Both store under the
// model they were opened for, whatever is connected by then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/presets/EqualizerManager.h"
#include "shell/list/OvTableViewController.h"

class EarphoneEventManager;

namespace earphonesui {

class EarphoneSlotEditor : public shell::OvTableViewController {
  Q_OBJECT
  Q_PROPERTY(bool selected READ selected)
 public:
  const std::optional<std::string>& deviceName() const { return deviceName_; }
  // Whether four are chosen: the completion button is enabled.
  bool selected() const { return chosenCount() > 3; }
  Q_INVOKABLE virtual void save() = 0;
  // The 1-based position of the row among the chosen, 0 when it is not chosen.
  virtual uint64_t checkIndex(ui::IndexPath path) const = 0;

  QString cellKind(ui::IndexPath) const override { return QStringLiteral("OtherCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 30; }
  QStringList sectionIndexTitles() const override { return {}; }
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;

 protected:
  explicit EarphoneSlotEditor(EarphoneEventManager* manager, QWidget* parent);
  EarphoneEventManager& manager() const;
  virtual size_t chosenCount() const = 0;
  virtual QString rowTitle(ui::IndexPath path) const = 0;
  // Whether the row's line is inset to the content's margin; none: the cell's own line margin.
  virtual std::optional<bool> separatorMarginEnabled(ui::IndexPath) const { return std::nullopt; }
  // Takes the row out of the chosen when it is there, else appends it when fewer than 4 are.
  virtual void toggle(ui::IndexPath path) = 0;
  void didChangeSelected();
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;

  EarphoneEventManager* manager_;
  std::optional<std::string> deviceName_;
};

class OvEqualizerContentsViewController : public EarphoneSlotEditor {
  Q_OBJECT
 public:
  explicit OvEqualizerContentsViewController(EarphoneEventManager* manager = nullptr, QWidget* parent = nullptr);
  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  const std::vector<EqualizerManager::IndexPath>& selectedTabs() const { return selectedTabs_; }
  void save() override;
  uint64_t checkIndex(ui::IndexPath path) const override;
  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString headerTitle(int section) const override;

 protected:
  size_t chosenCount() const override { return selectedTabs_.size(); }
  QString rowTitle(ui::IndexPath path) const override;
  std::optional<bool> separatorMarginEnabled(ui::IndexPath path) const override;
  void toggle(ui::IndexPath path) override;

 private:
  std::vector<EqualizerManager::IndexPath> selectedTabs_;
};

class OvSurroundContentsViewController : public EarphoneSlotEditor {
  Q_OBJECT
 public:
  explicit OvSurroundContentsViewController(EarphoneEventManager* manager = nullptr, QWidget* parent = nullptr);
  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  const std::vector<int64_t>& selectedTabs() const { return selectedTabs_; }
  void save() override;
  uint64_t checkIndex(ui::IndexPath path) const override;
  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString headerTitle(int) const override { return {}; }

 protected:
  size_t chosenCount() const override { return selectedTabs_.size(); }
  QString rowTitle(ui::IndexPath path) const override;
  void toggle(ui::IndexPath path) override;

 private:
  std::vector<int64_t> selectedTabs_;
};

}  // namespace earphonesui
