/*
 * Builds the dialog as a column of choice cells whose number and texts come from the string table,
 * and keeps the pick in selectIndex_ until OK. A click on a cell or on its check arrives as the
 * cell's clicked() signal and goes through didSelectRow into selectIndex_, from which reloadData
 * sets every check again. The play controller is read once, in the constructor, and written once,
 * in ok(), so picking a row changes nothing in playback by itself.
 */
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "playback/control/MusicPlayManager.h"
#include "shell/list/OvTableViewController.h"
#include "ui/controls/ListCheckButton.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {

// `format` holds the row's place ("IDS_LBL_PCMPLAYBALANCE_ITEM%d_TITLE").
QString itemText(int row, const char* format) {
  // With row 1 a title format gives the key "IDS_LBL_PCMPLAYBALANCE_ITEM1_TITLE". The format must
  // hold exactly one %d, since row is the only argument passed for it.
  return ui::Strings::ids(QString::asprintf(format, row).toUtf8().constData());
}

}  // namespace

PCMPlayBalanceItemCell::PCMPlayBalanceItemCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PCMPlayBalanceItemCell"));
  setCursor(Qt::PointingHandCursor);
  // The check decides nothing alone: the dialog turns every other choice off.
  oCheckBtn_ = new ListCheckButton(this);
  oCheckBtn_->setObjectName(QStringLiteral("oCheckBtn"));
  // The check is a button and takes its own mouse and key events, so its click is passed on as the
  // cell's signal; both ways of choosing then reach the same slot.
  connect(oCheckBtn_, &QAbstractButton::clicked, this, &PCMPlayBalanceItemCell::clicked);
  oTitleLbl_ = new WrappingLabel(this);
  oTitleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  // Plain text keeps Qt from reading a string with angle brackets as markup.
  oTitleLbl_->setTextFormat(Qt::PlainText);
  oTitleLbl_->setFont(ui::TypeScale::font(15, true));
  oTitleLbl_->setWordWrap(true);
  oExplainLbl_ = new WrappingLabel(this);
  oExplainLbl_->setObjectName(QStringLiteral("oExplainLbl"));
  oExplainLbl_->setTextFormat(Qt::PlainText);
  oExplainLbl_->setFont(ui::TypeScale::font(12));
  oExplainLbl_->setWordWrap(true);
  oExplainLbl_->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(oTitleLbl_);
  texts->addWidget(oExplainLbl_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(8);
  layout->addWidget(oCheckBtn_, 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
  setOn(false);
}

void PCMPlayBalanceItemCell::setOn(bool on) {
  on_ = on;
  oCheckBtn_->setOn(on);
}

void PCMPlayBalanceItemCell::setTitle(const QString& title, const QString& explain) {
  oTitleLbl_->setText(title);
  oExplainLbl_->setText(explain);
}

void PCMPlayBalanceItemCell::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even when the pointer has left it, so the
  // position is tested: dragging off the cell before letting go chooses nothing.
  if (rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

PCMPlayBalanceDialogView* PCMPlayBalanceDialogView::showWithHandler(ClickButtonHandler handler) {
  auto* dialog = new PCMPlayBalanceDialogView(DialogBaseView::hostWindow());
  // The handler is in place before the dialog shows, so an OK click finds it.
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

int PCMPlayBalanceDialogView::choiceCount() {
  bool ok = false;
  const int count = ui::Strings::ids("IDS_LBL_PCMPLAYBALANCE_ITEM_COUNT").toInt(&ok);
  // Text that is no integer clears ok, and zero or a negative number is refused as well: "3" gives
  // 3 rows, "-2" gives none and leaves only the explanation.
  return ok && count > 0 ? count : 0;
}

PCMPlayBalanceDialogView::PCMPlayBalanceDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("PCMPlayBalanceDialogView"));
  QWidget* panel = oContentsView();
  // The mode doubles as the row number. A stored mode that has no row leaves every check off, and
  // OK without a choice then stores that same mode again.
  selectIndex_ = int64_t(shell::listPlayManager().DSDQualityMode());

  auto* title = dialogparts::titleLabel(panel);
  title->setText(ui::Strings::ids("IDS_LBL_SETTING_ROW_PCMPLAYBALANCE"));
  oTableView_ = new QWidget(panel);
  oTableView_->setObjectName(QStringLiteral("oTableView"));
  auto* rows = new QVBoxLayout(oTableView_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  // Section 0: the explanation; section 1: the choices.
  explainLbl_ = dialogparts::messageLabel(oTableView_);
  explainLbl_->setObjectName(QStringLiteral("PCMPlayBalanceExplainCell"));
  explainLbl_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  explainLbl_->setText(ui::Strings::ids("IDS_LBL_PCMPLAYBALANCE_EXPLAIN"));
  rows->addWidget(explainLbl_);
  for (int row = 0, count = choiceCount(); row < count; ++row) {
    auto* cell = new PCMPlayBalanceItemCell(oTableView_);
    cell->setTitle(itemText(row, "IDS_LBL_PCMPLAYBALANCE_ITEM%d_TITLE"), itemText(row, "IDS_LBL_PCMPLAYBALANCE_ITEM%d_EXPLAIN"));
    // The row is captured by value, so each cell keeps its own number; it equals the cell's place
    // in items_ because both grow together in this loop.
    connect(cell, &PCMPlayBalanceItemCell::clicked, this, [this, row] { didSelectRow(row); });
    rows->addWidget(cell);
    items_.push_back(cell);
  }
  okBtn_ = dialogparts::button(panel, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_BTN_OK"));
  connect(okBtn_, &QPushButton::clicked, this, &PCMPlayBalanceDialogView::ok);
  setKeyButtons(nullptr, okBtn_);

  contentsLayout()->addWidget(title);
  contentsLayout()->addWidget(oTableView_);
  contentsLayout()->addWidget(okBtn_);
  reloadData();
  // Measured last, because the height is worked out from the layout, which must already hold the
  // title, every row and the button with their texts.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// Null for a row outside the list; isRowOn relies on this and answers false there.
PCMPlayBalanceItemCell* PCMPlayBalanceDialogView::itemCell(int row) const {
  return row >= 0 && size_t(row) < items_.size() ? items_[size_t(row)] : nullptr;
}

void PCMPlayBalanceDialogView::reloadData() {
  // Comparing every row with the one index keeps at most one check on: with three rows and index 1
  // the cells get off, on, off.
  for (size_t row = 0; row < items_.size(); ++row) items_[row]->setOn(int64_t(row) == selectIndex_);
}

void PCMPlayBalanceDialogView::didSelectRow(int row) {
  // A row outside the list is ignored and the earlier choice stays.
  if (row < 0 || size_t(row) >= items_.size()) return;
  selectIndex_ = row;
  reloadData();
}

bool PCMPlayBalanceDialogView::isRowOn(int row) const {
  const auto* cell = itemCell(row);
  return cell && cell->on();
}

void PCMPlayBalanceDialogView::ok() {
  // Once the dialog counts as dismissed, another OK neither stores nor reports again.
  if (isDisimised()) return;
  // Stored before the click is reported, so a handler that reads the mode gets the new one.
  shell::listPlayManager().setDSDQualityMode(uint32_t(selectIndex_));
  reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

}  // namespace settingsui
