/*
 * Builds a dialog with one checkable cell per storage choice and keeps the check in selectIndex_.
 * The constructor reads the stored location from the play manager; a clicked cell goes through
 * didSelectRow, which moves the index and has reloadData update the checks; ok writes the index
 * back before it reports and closes.
 */
#include "stores/ui/settings/ImportSettingDialogView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "playback/control/MusicPlayManager.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/stores/Strings.h"

namespace storesui {
namespace {

QString appName() { return ui::Strings::ids("CFBundleDisplayName"); }

// Expects row 1 or 2: any other value gets the second name, so the callers deal with row 0 first.
QString deviceName(int row) {
  return ui::Strings::ids(row == 1 ? "IDS_LBL_IMPORT_SETTING_VX_Q20" : "IDS_LBL_IMPORT_SETTING_VX_W80");
}

}  // namespace

QString ImportSettingDialogView::choiceTitle(int row) {
  if (row == 0) return ui::Strings::ids("IDS_LBL_IMPORT_SETTING_ITEM0_TITLE");
  return ui::Strings::formatIds("IDS_LBL_IMPORT_SETTING_ITEMX_TITLE", {deviceName(row)});
}

QString ImportSettingDialogView::choiceExplain(int row) {
  if (row == 0) return ui::Strings::formatIds("IDS_LBL_IMPORT_SETTING_ITEM0_EXPLAIN", {appName()});
  return ui::Strings::formatIds("IDS_LBL_IMPORT_SETTING_ITEMX_EXPLAIN", {deviceName(row), deviceName(row), appName()});
}

ImportSettingDialogView* ImportSettingDialogView::showWithHandler(ClickButtonHandler handler) {
  auto* dialog = new ImportSettingDialogView(DialogBaseView::hostWindow());
  // The handler is set before the dialog is shown, so no click can come without it.
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

ImportSettingDialogView::ImportSettingDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ImportSettingDialogView"));
  QWidget* panel = oContentsView();
  // A stored value out of range (an older or edited file) shows the library checked.
  selectIndex_ = shell::listPlayManager().importStorageLocation();
  // The correction is in memory only: a stored 7 shows row 0 checked, and 0 replaces it in the
  // play manager only if OK is pressed.
  if (selectIndex_ < 0 || selectIndex_ >= kChoiceCount) selectIndex_ = 0;

  auto* title = dialogparts::titleLabel(panel);
  title->setText(ui::Strings::ids("IDS_LBL_PURCHASE_ROW_IMPORT"));
  oTableView_ = new QWidget(panel);
  oTableView_->setObjectName(QStringLiteral("oTableView"));
  auto* rows = new QVBoxLayout(oTableView_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  explainCell_ = dialogparts::messageLabel(oTableView_);
  explainCell_->setObjectName(QStringLiteral("PurchaseImportExplainCell"));
  explainCell_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  explainCell_->setText(ui::Strings::ids("IDS_LBL_IMPORT_SETTING_EXPLAIN"));
  rows->addWidget(explainCell_);
  for (int row = 0; row < kChoiceCount; ++row) {
    auto* cell = new settingsui::PCMPlayBalanceItemCell(oTableView_);
    cell->setTitle(choiceTitle(row), choiceExplain(row));
    connect(cell, &settingsui::PCMPlayBalanceItemCell::clicked, this, [this, row] { didSelectRow(row); });
    rows->addWidget(cell);
    // A cell's position in items_ is its row number; itemCell and reloadData depend on that.
    items_.push_back(cell);
  }
  okBtn_ = dialogparts::button(panel, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_BTN_OK"));
  connect(okBtn_, &QPushButton::clicked, this, &ImportSettingDialogView::ok);
  setKeyButtons(nullptr, okBtn_);

  contentsLayout()->addWidget(title);
  contentsLayout()->addWidget(oTableView_);
  contentsLayout()->addWidget(okBtn_);
  reloadData();
  // Measured last, when the layout holds every part and the texts are set.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

settingsui::PCMPlayBalanceItemCell* ImportSettingDialogView::itemCell(int row) const {
  return row >= 0 && size_t(row) < items_.size() ? items_[size_t(row)] : nullptr;
}

void ImportSettingDialogView::reloadData() {
  // selectIndex_ stays within 0 to 2, so exactly one cell is on after this.
  for (size_t row = 0; row < items_.size(); ++row) items_[row]->setOn(int64_t(row) == selectIndex_);
}

void ImportSettingDialogView::didSelectRow(int row) {
  if (row < 0 || row >= kChoiceCount) return;
  selectIndex_ = row;
  reloadData();
}

bool ImportSettingDialogView::isRowOn(int row) const {
  const auto* cell = itemCell(row);
  return cell && cell->on();
}

void ImportSettingDialogView::ok() {
  // A second press once the dialog is dismissed does nothing. The choice is stored before
  // reportClick, so a handler that reads it back gets the new value.
  if (isDisimised()) return;
  shell::listPlayManager().setImportStorageLocation(selectIndex_);
  reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

// Reports no click, unlike ok.
void ImportSettingDialogView::cancelByKey() {
  if (!isDisimised()) dismissWithAnimated(true);
}

}  // namespace storesui
