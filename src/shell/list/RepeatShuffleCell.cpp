/*
 * Builds a fixed-height row whose five buttons are all created once, in the constructor, and
 * afterwards only shown or hidden by setMode. Two of them, the centred and the right-hand shuffle
 * button, lead to the same playShuffle, so the delegate cannot tell which was clicked. Clicks run
 * through the small action methods to the delegate, and without one they do nothing. The layout's
 * right margin is the only record of whether room is kept for the index column.
 */
#include "shell/list/RepeatShuffleCell.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace shell {

namespace {

// An image button: the word is its tooltip and its accessible name.
QPushButton* makeImageButton(QWidget* parent, const char* name, const char* image, const QString& word) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  const QString imageName = QString::fromLatin1(image);
  QIcon icon;
  // One pixmap for each screen scale, 1 and 2, lets the icon pick the one that suits the screen it
  // is drawn on.
  for (const double ratio : {1.0, 2.0})
    icon.addPixmap(ui::ImageStore::named(imageName, {RepeatShuffleCell::kImageSide, RepeatShuffleCell::kImageSide}, ratio));
  button->setIcon(icon);
  button->setIconSize({RepeatShuffleCell::kImageSide, RepeatShuffleCell::kImageSide});
  // An icon does not tell which image it was made from, so the name is kept on the button.
  button->setProperty("imageName", imageName);
  button->setToolTip(word);
  button->setAccessibleName(word);
  button->setFlat(true);
  return button;
}

}  // namespace

RepeatShuffleCell::RepeatShuffleCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RepeatShuffleCell"));
  setFixedHeight(kHeight);
  repeatBtn_ = makeImageButton(this, "oRepeatBtn", "btn_list_repeat", ui::Strings::ids("IDS_BTN_REPEAT"));
  shuffleBtn_ = makeImageButton(this, "oShuffleBtn", "btn_list_shuffle", ui::Strings::ids("IDS_BTN_SHUFFLE"));
  centerShuffleBtn_ =
      makeImageButton(this, "oCenterShuffleBtn", "btn_list_shuffle", ui::Strings::ids("IDS_BTN_SHUFFLE"));
  editBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_EDIT"), this);
  editBtn_->setObjectName(QStringLiteral("oEditBtn"));
  editBtn_->setFlat(true);
  playBtn_ = makeImageButton(this, "oPlayBtn", "btn_list_play", ui::Strings::ids("IDS_BTN_PLAY"));
  connect(repeatBtn_, &QPushButton::clicked, this, &RepeatShuffleCell::playRepeat);
  connect(shuffleBtn_, &QPushButton::clicked, this, &RepeatShuffleCell::playShuffle);
  connect(centerShuffleBtn_, &QPushButton::clicked, this, &RepeatShuffleCell::playShuffle);
  connect(editBtn_, &QPushButton::clicked, this, &RepeatShuffleCell::editAction);
  connect(playBtn_, &QPushButton::clicked, this, &RepeatShuffleCell::playAction);

  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(kCellLeftMargin, 0, kCellRightMargin, 0);
  layout_->addWidget(editBtn_);
  layout_->addWidget(repeatBtn_);
  // Hidden buttons take no room, so the two equal stretches serve every mode: they hold the
  // centred shuffle button in the middle, or push repeat and shuffle to opposite ends when it is
  // hidden. With margins of 12 and 28 the middle lies about 8 pixels left of the row's own.
  layout_->addStretch(1);
  layout_->addWidget(centerShuffleBtn_);
  layout_->addStretch(1);
  layout_->addWidget(shuffleBtn_);
  layout_->addWidget(playBtn_);
  // Comes last because it touches all five buttons; the initial mode 0 shows the centred shuffle
  // button.
  setMode(mode_);
}

void RepeatShuffleCell::setMode(int64_t mode) {
  mode_ = mode;
  // Everything is hidden first, so no button of the previous mode stays. An unknown mode, say 7,
  // is still stored and returned by mode().
  for (QPushButton* button : {repeatBtn_, shuffleBtn_, centerShuffleBtn_, editBtn_, playBtn_}) button->setVisible(false);
  switch (mode) {
    case RepeatShuffleCellModeShuffle:
      centerShuffleBtn_->setVisible(true);
      break;
    case RepeatShuffleCellModeRepeatShuffle:
      repeatBtn_->setVisible(true);
      shuffleBtn_->setVisible(true);
      break;
    case RepeatShuffleCellModeShuffleEditPlay:
      centerShuffleBtn_->setVisible(true);
      editBtn_->setVisible(true);
      playBtn_->setVisible(true);
      break;
    case RepeatShuffleCellModeShufflePlay:
      centerShuffleBtn_->setVisible(true);
      playBtn_->setVisible(true);
      break;
    default:
      break;
  }
}

void RepeatShuffleCell::setIndexTitlesHide(bool hide) {
  QMargins margins = layout_->contentsMargins();
  // Without an index column the right margin matches the left, 12 instead of 28, which centres the
  // content again.
  margins.setRight(hide ? margins.left() : kCellRightMargin);
  layout_->setContentsMargins(margins);
}

// Read from the layout, so it follows setIndexTitlesHide: 12 while the index is hidden, otherwise
// 28.
int RepeatShuffleCell::rightMargin() const { return layout_->contentsMargins().right(); }
int RepeatShuffleCell::leftMargin() const { return layout_->contentsMargins().left(); }

void RepeatShuffleCell::playRepeat() {
  if (delegate_) delegate_->repeatShuffleCellPlayRepeat(*this);
}
void RepeatShuffleCell::playShuffle() {
  if (delegate_) delegate_->repeatShuffleCellPlayShuffle(*this);
}
void RepeatShuffleCell::editAction() {
  if (delegate_) delegate_->repeatShuffleCellEdit(*this);
}
void RepeatShuffleCell::playAction() {
  if (delegate_) delegate_->repeatShuffleCellPlay(*this);
}

}  // namespace shell
