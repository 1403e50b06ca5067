/*
 * One row of the manual entry, shown as a description, a text field or a title with a value and an
 * arrow. The constructor creates the parts for all three forms, and setType picks the visible ones
 * and lays them out again. Text goes back to the delegate when editing ends, not with each key.
 */
#include "storage/ui/wifi/WifiManualSettingCell.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"

namespace storageui {

WifiManualSettingCell::WifiManualSettingCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("WifiManualSettingCell"));
  setAutoFillBackground(false);
  titleLbl_ = new QLabel(this);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  itemLbl_ = new QLabel(this);
  itemLbl_->setObjectName(QStringLiteral("oTitleItemLbl"));
  itemLbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  itemLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  descriptionLbl_ = new WrappingLabel(this);
  descriptionLbl_->setObjectName(QStringLiteral("oTitleDescriptionLbl"));
  descriptionLbl_->setWordWrap(true);
  descriptionLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  arrowIV_ = new QLabel(this);
  arrowIV_->setObjectName(QStringLiteral("oArrowIV"));
  arrowIV_->setFixedSize(8, 14);
  inputTF_ = new QLineEdit(this);
  inputTF_->setObjectName(QStringLiteral("oInputTF"));
  inputTF_->setFrame(false);
  inputTF_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Lets eventFilter see the field's key presses before the field does.
  inputTF_->installEventFilter(this);
  connect(inputTF_, &QLineEdit::editingFinished, this, [this] { textFieldDidEndEditing(); });
  updateHidden();
}

void WifiManualSettingCell::setTitle(const QString& title) { titleLbl_->setText(title); }
void WifiManualSettingCell::setDescription(const QString& description) { descriptionLbl_->setText(description); }
void WifiManualSettingCell::setItemTitle(const QString& itemTitle) { itemLbl_->setText(itemTitle); }

void WifiManualSettingCell::setType(int64_t type) {
  cellType_ = type;
  updateHidden();
}

// Filling the field does not emit editingFinished, so the delegate hears only of edits by the
// user. The middle argument has no effect.
void WifiManualSettingCell::setTextField(const QString& text, bool, bool isPassword) {
  inputTF_->setText(text);
  inputTF_->setEchoMode(isPassword ? QLineEdit::Password : QLineEdit::Normal);
}

void WifiManualSettingCell::updateHidden() {
  // Only types 0 to 2 have a form; with another value the parts stay as they were.
  if (cellType_ > 2 || cellType_ < 0) return;
  descriptionLbl_->setVisible(cellType_ == 0);
  titleLbl_->setVisible(cellType_ != 0);
  itemLbl_->setVisible(cellType_ == 2);
  inputTF_->setVisible(cellType_ == 1);
  arrowIV_->setVisible(cellType_ == 2);
  // Rows without a field pass taps through to the list, which selects them.
  setAttribute(Qt::WA_TransparentForMouseEvents, cellType_ != 1);
  layoutParts();
  update();
}

// Positions depend on the type as well as the size, so this runs on both changes. The widths are
// held at zero or more for a cell that is still very narrow.
void WifiManualSettingCell::layoutParts() {
  const int w = width(), h = height();
  descriptionLbl_->setGeometry(15, 4, std::max(0, w - 30), std::max(0, h - 8));
  titleLbl_->setGeometry(15, 0, std::max(0, w / 2 - 15), h);
  // The value leaves room for the arrow. At a width of 320 it spans 160 to 287, the arrow starts
  // at 297 and, being 8 wide, ends at 305, the same 15 margin the text field keeps.
  const int right = cellType_ == 2 ? w - 33 : w - 15;
  itemLbl_->setGeometry(w / 2, 0, std::max(0, right - w / 2), h);
  inputTF_->setGeometry(w / 3, 4, std::max(0, w - 15 - w / 3), std::max(0, h - 8));
  arrowIV_->move(w - 23, (h - arrowIV_->height()) / 2);
}

void WifiManualSettingCell::resizeEvent(QResizeEvent*) { layoutParts(); }

void WifiManualSettingCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Qt::white);
  // The arrow label has no picture; it only supplies the visibility and the rectangle. Two strokes
  // from its left corners meet at the middle of its right edge.
  if (arrowIV_->isVisible()) {
    painter.setPen(QPen(ui::Appearance::inactiveFill(), 2));
    const QRect a = arrowIV_->geometry();
    painter.drawLine(a.topLeft(), QPoint(a.right(), a.center().y()));
    painter.drawLine(a.bottomLeft(), QPoint(a.right(), a.center().y()));
  }
  painter.fillRect(QRectF(15, height() - 1, width() - 15, 1), ui::Appearance::separator());
}

bool WifiManualSettingCell::eventFilter(QObject* watched, QEvent* event) {
  // Return ends editing rather than being typed.
  if (watched == inputTF_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Losing the focus ends editing; a field without it ends here.
      if (inputTF_->hasFocus()) inputTF_->clearFocus();
      else textFieldDidEndEditing();
      // The key is consumed, since the line edit would otherwise handle Return itself and report
      // the end of editing again.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WifiManualSettingCell::textFieldDidEndEditing() {
  // Reached from editingFinished and from the Return key; a cell without a delegate drops the
  // text.
  if (delegate_) delegate_->wifiManualSettingCellTextFieldDidEndEditing(*this, inputTF_->text());
}

}  // namespace storageui
