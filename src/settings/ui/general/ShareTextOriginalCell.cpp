/*
 * Pairs a tappable title row carrying a check with a text field for the user's message. It stores
 * nothing itself: a tap on the title and each edit of the text go to the delegate, and the owner
 * sets the check back through setOn(). Presses are handled by the cell, while the title row's
 * background is painted from an event filter, with pressed_ linking the two.
 */
#include "settings/ui/general/ShareTextOriginalCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/stores/ImageStore.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {
constexpr int kCheckSide = 22;
}  // namespace

ShareTextOriginalCell::ShareTextOriginalCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ShareTextOriginalCell"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setFixedHeight(kHeight);

  titleRow_ = new QWidget(this);
  titleRow_->setObjectName(QStringLiteral("oTitleRow"));
  titleRow_->setFixedHeight(44);
  // A plain QWidget paints no pressed state, so eventFilter() draws this row's background.
  titleRow_->installEventFilter(this);
  titleLbl_ = new QLabel(titleRow_);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  titleLbl_->setTextFormat(Qt::PlainText);
  titleLbl_->setFont(ui::TypeScale::font(15));
  checkIV_ = new QLabel(titleRow_);
  checkIV_->setObjectName(QStringLiteral("oCheckIV"));
  // Where the check rows above show theirs.
  checkIV_->setFixedWidth(kCheckSide);
  checkIV_->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout(titleRow_);
  row->setContentsMargins(15, 0, 15, 0);
  row->addWidget(titleLbl_, 1);
  row->addWidget(checkIV_);

  textView_ = new QPlainTextEdit(this);
  textView_->setObjectName(QStringLiteral("oTextView"));
  textView_->setFont(ui::TypeScale::font(14));
  textView_->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { border: 1px solid rgb(201, 202, 202); border-radius: 3px; background: white; }"));
  placeholderLbl_ = new QLabel(textView_);
  placeholderLbl_->setObjectName(QStringLiteral("oPlaceholderLbl"));
  placeholderLbl_->setTextFormat(Qt::PlainText);
  placeholderLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  placeholderLbl_->setFont(ui::TypeScale::font(14));
  placeholderLbl_->move(6, 5);
  // A click on the hint reaches the text field below and starts the typing there.
  placeholderLbl_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The title row takes 44 pixels and the bottom margin 10; the stretch gives the text field the
  // other kHeight - 54.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setSpacing(0);
  layout->addWidget(titleRow_);
  auto* textRow = new QHBoxLayout;
  textRow->setContentsMargins(15, 0, 15, 0);
  textRow->addWidget(textView_);
  layout->addLayout(textRow, 1);

  connect(textView_, &QPlainTextEdit::textChanged, this, &ShareTextOriginalCell::textDidChange);
  setOn(false);
  updatePlaceholder();
}

void ShareTextOriginalCell::setOn(bool on) {
  on_ = on;
  showCheck();
}

// The check image of the state, its highlighted one while the row is pressed, as on the rows above.
void ShareTextOriginalCell::showCheck() {
  // The digit follows the check and the suffix follows the press: a checked row at rest uses
  // "list_check_2_off", and the same row under the finger "list_check_2_on".
  const char* name = on_ ? (pressed_ ? "list_check_2_on" : "list_check_2_off") : (pressed_ ? "list_check_1_on" : "list_check_1_off");
  checkIV_->setPixmap(ui::ImageStore::named(QString::fromLatin1(name), {kCheckSide, kCheckSide}, devicePixelRatioF()));
}

void ShareTextOriginalCell::setSelectable(bool selectable) {
  selectable_ = selectable;
  // A press under way is dropped, or the row would keep its highlight after being switched off.
  if (!selectable) setPressed(false);
}

void ShareTextOriginalCell::setPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  titleRow_->update();
  showCheck();
}

bool ShareTextOriginalCell::eventFilter(QObject* watched, QEvent* event) {
  // The title row's ground: the selection fill while pressed, as the check rows above paint it.
  if (watched == titleRow_ && event->type() == QEvent::Paint) {
    QPainter painter(titleRow_);
    // The filter runs before the row's own painting, and the labels, being children, are drawn
    // over this fill.
    painter.fillRect(titleRow_->rect(), pressed_ ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
  }
  return QWidget::eventFilter(watched, event);
}

void ShareTextOriginalCell::setTitle(const QString& title) { titleLbl_->setText(title); }

void ShareTextOriginalCell::setTitleColor(const QColor& color) {
  titleLbl_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void ShareTextOriginalCell::setTitleLeftMargin(int margin) {
  titleRow_->layout()->setContentsMargins(margin, 0, 15, 0);
}

void ShareTextOriginalCell::setOriginalText(const QString& text) {
  // setPlainText() emits textChanged before it returns. The flag makes textDidChange() skip the
  // delegate, so only edits by the user are reported.
  filling_ = true;
  textView_->setPlainText(text);
  filling_ = false;
  updatePlaceholder();
}

void ShareTextOriginalCell::setOriginalTextColor(const QColor& color) {
  QPalette palette = textView_->palette();
  palette.setColor(QPalette::Text, color);
  textView_->setPalette(palette);
}

void ShareTextOriginalCell::setOriginalTextEditable(bool editable) {
  textView_->setReadOnly(!editable);
  // Must follow setReadOnly(), which sets interaction flags of its own; in the other order a
  // read-only message could still be selected with the mouse.
  textView_->setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
  textView_->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void ShareTextOriginalCell::setPlaceholder(const QString& text) {
  placeholderLbl_->setText(text);
  placeholderLbl_->adjustSize();
}

void ShareTextOriginalCell::mousePressEvent(QMouseEvent* event) {
  // Taken, so the release that selects comes here.
  const bool onTitle = titleRow_->geometry().contains(event->position().toPoint());
  event->setAccepted(onTitle);
  // A row that is not selectable still takes the press but shows no highlight.
  if (onTitle && event->button() == Qt::LeftButton && selectable_) setPressed(true);
}

void ShareTextOriginalCell::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared wherever the button comes up: a press dragged off the title loses its highlight and
  // selects nothing.
  setPressed(false);
  // selectable_ is not asked here, so the delegate decides whether a tap counts.
  if (event->button() == Qt::LeftButton && titleRow_->geometry().contains(event->position().toPoint()) && delegate_)
    delegate_->shareTextOriginalCellDidSelect(*this);
  QWidget::mouseReleaseEvent(event);
}

void ShareTextOriginalCell::updatePlaceholder() { placeholderLbl_->setVisible(textView_->toPlainText().isEmpty()); }

void ShareTextOriginalCell::textDidChange() {
  updatePlaceholder();
  // The placeholder follows each change, by program or by typing; the delegate hears only of those
  // outside setOriginalText().
  if (!filling_ && delegate_) delegate_->shareTextOriginalCellDidChangeOriginalText(*this, textView_->toPlainText());
}

}  // namespace settingsui
