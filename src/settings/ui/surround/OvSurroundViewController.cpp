/*
 * Lists the surround presets under a switch that turns surround on or off. Names and the row count
 * come from the preset store, while the selected index and the on state come from the play
 * manager; a row number is used directly as a preset index. Taps and clicks write to the play
 * manager, and the screen then reads its state back. viewDidLoad builds the switch, which
 * switchSurround needs.
 */
#include "settings/ui/surround/OvSurroundViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVariantMap>

#include "playback/control/MusicPlayManager.h"
#include "settings/presets/SurroundManager.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {

OvSurroundViewController::OvSurroundViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

SurroundManager& OvSurroundViewController::store() const {
  return store_ ? *store_ : SurroundManager::sharedManager();
}

int OvSurroundViewController::numberOfRows(int section) const {
  return section == 0 ? int(store().numberOfPreset()) : 0;
}

QVariant OvSurroundViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  // The row is tested before the cast because -1 would turn into a huge unsigned index. A row
  // without a preset gives an empty map.
  auto preset = path.row >= 0 ? store().presetAtIndex(uint64_t(path.row)) : nullptr;
  if (!preset) return cell;
  cell["title"] = QString::fromStdString(preset->name().value_or(""));
  cell["on"] = uint64_t(path.row) == shell::listPlayManager().surroundIndex();
  // Each row but the last asks for a separator: with 5 presets, row 3 gives 4 < 5 and row 4 gives
  // 5 < 5, which is false.
  cell["separatorMarginEnabled"] = path.row + 1 < numberOfRows(0);
  return cell;
}

void OvSurroundViewController::didSelectRow(ui::IndexPath path) {
  // Clears the table's own highlight even for a rejected path, as the check mark alone shows the
  // choice.
  tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || path.row >= numberOfRows(0)) return;
  shell::listPlayManager().setSurroundIndex(uint64_t(path.row));
  // Moves the check mark to the tapped row, since cellData compares each row with the index just
  // set.
  reloadData();
}

void OvSurroundViewController::switchSurround() { shell::listPlayManager().setSurroundOn(switch_->isChecked()); }

void OvSurroundViewController::viewDidLoad() {
  // The name must match what cellKind returns.
  tableView()->registerRenderer(QStringLiteral("SettingCheckCell"), std::make_shared<SettingCheckCellRenderer>());
  OvTableViewController::viewDidLoad();
  // The switch sits over the list, outside the table: its label, then the settings rows' switch.
  auto* bar = new QWidget(this);
  bar->setMinimumHeight(44);
  // A plain child widget paints its palette's Window colour only with this on.
  bar->setAutoFillBackground(true);
  QPalette ground = bar->palette();
  ground.setColor(QPalette::Window, Qt::white);
  bar->setPalette(ground);
  auto* title = new QLabel(ui::Strings::ids("IDS_LBL_SURROUND_SWITCH"), bar);
  title->setObjectName(QStringLiteral("oSurroundSwitchTitle"));
  switch_ = new SettingSwitchButton(bar);
  switch_->setObjectName(QStringLiteral("oSurroundSwitch"));
  switch_->setAccessibleName(title->text());
  switch_->setToolTip(title->text());
  switch_->setChecked(shell::listPlayManager().surroundOn());
  // clicked comes from the user and not from setChecked, so the observer can update the switch
  // without writing the value back. The button has already toggled by then, so isChecked() gives
  // the new state.
  connect(switch_, &QAbstractButton::clicked, this, [this] { switchSurround(); });
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(15, 0, 15, 0);
  line->addWidget(title, 1);
  line->addWidget(switch_);
  // Position 0 puts the bar above what the layout already holds.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, bar);
}

void OvSurroundViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  surroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeSurroundNotification, nullptr, [this](const platform::Notification&) {
        if (switch_) switch_->setChecked(shell::listPlayManager().surroundOn());
        reloadData();
      });
}

void OvSurroundViewController::didDisappear(bool animated) {
  // Replacing the token with an empty one ends the observation begun in willAppear.
  surroundObserver_ = {};
  OvTableViewController::didDisappear(animated);
}

std::unique_ptr<BaseMediaQuery> OvSurroundViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
