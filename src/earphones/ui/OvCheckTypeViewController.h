// What the buttons of the connected earphone model do: its photo, then the four surround presets
// and the four equaliser settings a next press steps through, each group under a row that opens
// its slot editor. Rows are settings rows; their ids encode kind and slot (kind * 4 + slot).
#pragma once

#include <optional>
#include <string>

#include "settings/ui/rows/SettingsTableViewController.h"
#include "ui/table/CellRenderer.h"

class EarphoneEventManager;

namespace earphonesui {

// The photo row: the model's picture centred in the row.
class TypeImageCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 158;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

class OvCheckTypeViewController : public settingsui::SettingsTableViewController {
  Q_OBJECT
 public:
  enum RowKind : int64_t {
    kRowKindSurroundGroup = 0,
    kRowKindEqualizerGroup = 1,
    kRowKindSurroundSlot = 2,
    kRowKindEqualizerSlot = 3,
    kRowKindPhoto = 4,
  };
  static constexpr const char* kImageCellKind = "TypeImageCell";

  explicit OvCheckTypeViewController(EarphoneEventManager* manager = nullptr, QWidget* parent = nullptr);

  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  const std::optional<std::string>& deviceName() const { return deviceName_; }
  // The row kind, -1 for a row without one.
  int64_t typeShowRowFromIndexPath(ui::IndexPath path) const;
  std::optional<ui::IndexPath> indexPathFromTypeShowRow(int64_t kind) const;
  // The photo's image name for a model ("" for none).
  static QString imageNameOfModel(const std::optional<std::string>& model);

  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override { return section == 0 ? 0 : 30; }
  bool isRowEnabled(ui::IndexPath path) const override;

 protected:
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;

 private:
  EarphoneEventManager& manager() const;
  EarphoneEventManager* manager_;
  std::optional<std::string> deviceName_;
  std::optional<ui::IndexPath> selectedIndexPath_;
};

}  // namespace earphonesui
