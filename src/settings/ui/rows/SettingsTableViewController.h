// The base of every settings list: a fixed SettingsTable built once, rows painted as
// SettingCells from their table entries, actions keyed by the setting row id instead of the
// position, switches toggled by a click on the switch itself (a click beside it selects the row,
// which switch rows ignore), a section's footer note as a last row of its own kind, and the visible rows refreshed when another screen changes what
// they show (external storage connected or gone, the maximum output rate).
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <optional>
#include <set>

#include "settings/models/SettingsTable.h"
#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/WholeTextWidth.h"

namespace settingsui {

// Posted after every change of the maximum output rate.
inline constexpr const char* OvMaxOutputDACVCDidChangeMaxOutputDACNotification =
    "OvMaxOutputDACVCDidChangeMaxOutputDACNotification";

class SettingsTableViewController : public shell::OvTableViewController, public ui::WholeTextWidth {
  Q_OBJECT
 public:
  explicit SettingsTableViewController(QWidget* parent = nullptr);
  ~SettingsTableViewController() override;

  // The list's width at which every one-line title shows whole beside its icon, value and
  // accessory (titles that wrap need none).
  int widthForWholeText() const override;

  const SettingsTable& dataSource() const { return dataSource_; }
  int64_t settingRowFromIndexPath(ui::IndexPath path) const;
  std::optional<ui::IndexPath> indexPathFromSettingRow(int64_t settingRow) const;
  // What a row paints (updateCell:atIndexPath:), for the table and for tests.
  QVariantMap cellMap(ui::IndexPath path) const;
  // Fills the rows in sight again from the settings as they are now.
  void updateVisibleCell();
  // The switch of the row at `path` was turned (settingCell:didChangeSwitchOn:); rows that are
  // no switch of the screen change nothing.
  void settingCellDidChangeSwitchOn(ui::IndexPath path, bool on);

  int numberOfSections() const override;
  // A section with a footer key has one more row: its footer, after the table's rows.
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  bool isFooter(ui::IndexPath path) const;
  // The footer's text of a section; empty when it has none.
  QString footerTitle(int section) const;
  int headerHeight(int section) const override;
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

  // The progress dialog shown while this screen has the library rebuilt; when the rebuild is
  // done it goes and a completion dialog shows. A rebuild started elsewhere shows nothing here.
  void setProgressDialog(QWidget* dialog) { progressDlg_ = dialog; }
  QWidget* progressDialog() const { return progressDlg_; }
  void documentDataDidUpdate();
  // The row that opened the screen shown beside this one (kept highlighted in a split view).
  std::optional<ui::IndexPath> selectedIndexPath() const { return selectedIndexPath_; }
  // Whether the list is a column of a split view.
  bool isInSplitView() const;

 protected:
  // Opens the screen of `viewType` for the row at `path` (titled with the row's title): beside
  // this list in a split view, else pushed.
  void openSettingScreen(int64_t viewType, ui::IndexPath path);
  // The same with a title key, a device type, and a filter given only when the screen is pushed.
  void openSettingScreen(int64_t viewType, ui::IndexPath path, const char* titleKey, int64_t deviceType,
                         std::shared_ptr<BaseMediaQueryFilter> pushedFilter);
  static constexpr const char* kCellKind = "SettingCell";
  static constexpr const char* kFooterKind = "SettingFooter";
  void setDataSource(SettingsTable table) { dataSource_ = std::move(table); }
  // The row highlighted in a split view before any row is chosen.
  void setSelectedIndexPath(std::optional<ui::IndexPath> path) { selectedIndexPath_ = path; }

  // Hooks of the screens.
  virtual bool switchOnOfSettingRow(int64_t settingRow) const { return false; }
  virtual bool switchEnabledOfSettingRow(int64_t settingRow) const { return true; }
  // Applies a switch; answers whether the row is a switch of this screen.
  virtual bool applySwitchOfSettingRow(int64_t settingRow, bool on) { return false; }
  virtual void updateSettingCell(QVariantMap& cell, int64_t settingRow) const {}
  virtual void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {}
  virtual bool isSettingRowEnabled(int64_t settingRow) const { return true; }
  // The row of `settingRow`, when it is in sight, shows no highlight when pressed until it is
  // filled again (the rows in sight filled anew, the list reloaded, the row scrolled out of sight).
  void turnOffSelectionHighlight(int64_t settingRow);
  double heightForHeaderInSection(int section) const override { return 44; }

  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;
  void willDisappear(bool animated) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SettingsTable dataSource_;
  std::vector<platform::ObserverToken> appearanceObservers_;
  platform::ObserverToken documentObserver_;
  QPointer<QWidget> progressDlg_;
  std::optional<ui::IndexPath> selectedIndexPath_;
  std::set<int64_t> highlightTurnedOff_;
};

}  // namespace settingsui
