#include "shell/list/SearchCell.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <qdrawutil.h>

#include "shell/list/RepeatShuffleCell.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace shell {

SearchCell::SearchCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SearchCell"));
  setFixedHeight(kCellHeight);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("oSearchField"));
  field_->setPlaceholderText(ui::Strings::ids("IDS_BTN_SEARCH"));
  QIcon searchIcon;
  for (const double ratio : {1.0, 2.0}) searchIcon.addPixmap(ui::ImageStore::named(QStringLiteral("icon_search"), {16, 16}, ratio));
  field_->addAction(searchIcon, QLineEdit::LeadingPosition);
  // The field stands on the searchbarbg image the cell paints behind it. A rule of its own: the
  // program's style sheet would otherwise paint the field white over the image.
  field_->setFrame(false);
  field_->setStyleSheet(QStringLiteral("#oSearchField { background: transparent; border: none; }"));
  // The bar fills the row's height between its margins, its rounded ends whole.
  field_->setFixedHeight(kCellHeight - 2 * kFieldMargin);
  // Only a click starts a search: focus handed on along the window's chain (a dialog closing, a
  // list replaced by the next) would otherwise cover a list that just opened with an empty search.
  field_->setFocusPolicy(Qt::ClickFocus);
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The clear button comes with the first text, when it would show: the cell is made again
    // at every reload of its list, and the button's icon lookup cost more than the rest of it.
    if (!text.isEmpty() && !field_->isClearButtonEnabled()) field_->setClearButtonEnabled(true);
    if (!settingText_ && delegate_) delegate_->searchCellDidChangeText(*this, text);
  });
  // Enter, the keyboard's search key, only ends the editing: the field gives up the keyboard and
  // the search with its text stays.
  connect(field_, &QLineEdit::returnPressed, field_, [this] { field_->clearFocus(); });
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(RepeatShuffleCell::kCellLeftMargin, kFieldMargin, RepeatShuffleCell::kCellRightMargin,
                              kFieldMargin);
  layout_->addWidget(field_);
}

QString SearchCell::text() const { return field_->text(); }

void SearchCell::setText(const QString& text) {
  settingText_ = true;
  field_->setText(text);
  settingText_ = false;
}

void SearchCell::setIndexTitlesHide(bool hide) {
  QMargins margins = layout_->contentsMargins();
  margins.setRight(hide ? margins.left() : RepeatShuffleCell::kCellRightMargin);
  layout_->setContentsMargins(margins);
}

void SearchCell::stopSearch() {
  setText(QString());
  field_->clearFocus();
}

void SearchCell::paintEvent(QPaintEvent*) {
  // The image is drawn anew at each paint, so a change of the desktop's light or dark look takes
  // it as it is then; its rounded corners keep their size however wide the field is.
  constexpr int kImage = 28;
  constexpr int kCorner = 10;
  const QPixmap image = ui::ImageStore::named(QStringLiteral("searchbarbg"), {kImage, kImage}, devicePixelRatioF());
  QPainter painter(this);
  const QMargins corners(kCorner, kCorner, kCorner, kCorner);
  const QMargins source = corners * int(image.devicePixelRatio());
  qDrawBorderPixmap(&painter, field_->geometry(), corners, image, image.rect(), source);
}

bool SearchCell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && delegate_) {
    // The field getting its focus back with the window, or from a menu that closed over it, goes
    // on with the editing the user began; it begins none.
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        delegate_->searchCellDidBeginEditing(*this);
    }
    if (event->type() == QEvent::FocusOut) delegate_->searchCellDidEndEditing(*this);
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      // Escape is the field's while it has the focus, not the window's way back.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        event->accept();
        if (event->type() == QEvent::KeyPress) delegate_->searchCellDidCancel(*this);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace shell
