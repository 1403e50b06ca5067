/*
 * Builds a button from two child labels, which do all the drawing because the button's own
 * paintEvent is empty. Its look follows two flags: setOn and setHighlighted each store one and
 * call showImage, which fetches the image that shownImageName picks for the pair. The pressed and
 * released signals drive the highlight.
 */
#include "ui/controls/CheckTitleBtn.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/controls/WrappingLabel.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/util/OVUtilityUi.h"
#include "ui/kit/Appearance.h"

namespace {
constexpr int kIconSide = 22;
}

CheckTitleBtn::CheckTitleBtn(QWidget* parent)
    : QAbstractButton(parent), oTitleLbl_(new WrappingLabel(this)), oIconIV_(new QLabel(this)) {
  oTitleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  oIconIV_->setObjectName(QStringLiteral("oIconIV"));
  oIconIV_->setFixedSize(kIconSide, kIconSide);
  oTitleLbl_->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  oTitleLbl_->setWordWrap(true);
  oTitleLbl_->setTextFormat(Qt::PlainText);
  // A child of a button would draw in the button-text colour; the title is plain text.
  oTitleLbl_->setForegroundRole(QPalette::WindowText);
  // Clicks land on the control, not on its labels.
  oTitleLbl_->setAttribute(Qt::WA_TransparentForMouseEvents);
  oIconIV_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(8);
  // Top alignment keeps the box beside the title's first line when the title wraps.
  layout->addWidget(oIconIV_, 0, Qt::AlignTop);
  layout->addWidget(oTitleLbl_, 1);
  connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
  connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
  // on_ is already false; the call is needed for its showImage, which loads the first picture.
  setOn(false);
}

void CheckTitleBtn::setOn(bool on) {
  on_ = on;
  showImage();
}

void CheckTitleBtn::setTitle(const QString& title) { oTitleLbl_->setText(title); }

void CheckTitleBtn::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  // setDown emits neither pressed nor released, so this does not call back into setHighlighted.
  if (isDown() != highlighted) setDown(highlighted);
  // The normal colour comes from the button's palette, since the label's own may still hold the
  // pressed grey.
  QPalette palette = oTitleLbl_->palette();
  palette.setColor(QPalette::WindowText, highlighted ? OVUtility::grayColor().darker(135)
                                                     : this->palette().color(QPalette::WindowText));
  oTitleLbl_->setPalette(palette);
  showImage();
}

// The digit tells unchecked (1) from checked (2), the suffix whether the button is held: checked
// and not held gives list_check_2_off.
QString CheckTitleBtn::shownImageName() const {
  const char* name = on_ ? (highlighted_ ? "list_check_2_on" : "list_check_2_off")
                         : (highlighted_ ? "list_check_1_on" : "list_check_1_off");
  return QString::fromLatin1(name);
}

void CheckTitleBtn::showImage() {
  oIconIV_->setPixmap(ui::ImageStore::named(shownImageName(), QSize(kIconSide, kIconSide),
                                            devicePixelRatioF()));
}

QSize CheckTitleBtn::sizeHint() const { return layout()->sizeHint(); }
