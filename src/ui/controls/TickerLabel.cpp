#include "ui/controls/TickerLabel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <cmath>

#include "ui/kit/Anim.h"
#include "ui/stores/TypeScale.h"

TickerLabel::TickerLabel(QWidget* parent, ui::Scheduler* scheduler)
    : QWidget(parent), font_(QWidget::font()), pending_(scheduler) {
  setObjectName(QStringLiteral("TickerLabel"));
  // Clips to its bounds: the content moves inside it.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  contentView_ = new QWidget(this);
  contentView_->setObjectName(QStringLiteral("contentView"));
  contentView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  contentView_->setGeometry(0, 0, 0, height());
  firstLbl_ = makeLabel(contentView_, "firstLbl");
  firstLbl_->setGeometry(0, 0, 0, height());
  // The second copy is made when a text first overflows: most never does, and each label
  // costs a polish as its screen opens.
}

TickerLabel::~TickerLabel() { pending_.cancelAll(); }

QLabel* TickerLabel::makeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setFont(font_);
  if (textColor_.isValid()) setLabelColor(label, textColor_);
  return label;
}

void TickerLabel::setLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QLabel* TickerLabel::secondLbl() {
  if (!secondLbl_) {
    // The first copy's twin: its text, face and width, behind it while it scrolls.
    secondLbl_ = makeLabel(contentView_, "secondLbl");
    secondLbl_->hide();
    secondLbl_->setFont(firstLbl_->font());
    secondLbl_->setText(firstLbl_->text());
    secondLbl_->setGeometry(0, 0, firstLbl_->width(), height());
  }
  return secondLbl_;
}

int TickerLabel::sizeOf(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF()));
}

QFont TickerLabel::withSize(const QFont& font, int size) {
  // A label sized in points keeps its points; the scale's fonts are sized in pixels.
  if (font.pixelSize() <= 0 && sizeOf(font) > 0) return ui::TypeScale::scaled(font, double(std::max(1, size)) / sizeOf(font));
  return ui::TypeScale::withPixels(font, size);
}

void TickerLabel::setText(const QString& given) {
  // One line: a break or control character (tags come from files) shows as a space, or the
  // copies would lay out several lines inside the one-line height, cut and drawn over another.
  // Its start only: past what Qt's text layout places on one line (about 8.4 million pixels,
  // a megabyte-long tag) the copies wrap, and measuring it all costs seconds.
  QString text = given.left(kMaxShownLength);
  if (text.size() < given.size() && text.back().isHighSurrogate()) text.chop(1);
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  text_ = text;
  firstLbl_->setText(text);
  if (secondLbl_) secondLbl_->setText(text);
  needTextSize_ = true;
  // Laid out for the new text at once: the old text's width would cut a longer one (a new
  // song in the mini player) until the next resize.
  if (isVisible()) layoutSubviews();
}

void TickerLabel::setFont(const QFont& font) {
  font_ = font;
  firstLbl_->setFont(font);
  if (secondLbl_) secondLbl_->setFont(font);
  needTextSize_ = true;
}

void TickerLabel::setTextColor(const QColor& color) {
  textColor_ = color;
  for (QLabel* label : {firstLbl_, secondLbl_})
    if (label) setLabelColor(label, color);
}

int TickerLabel::passDurationMs() const { return (firstLbl_->width() + kGap) * kMillisecondsPerPoint; }

void TickerLabel::updateWidth() {
  if (needTextSize_) {
    const int w = int(std::ceil(QFontMetricsF(firstLbl_->font()).horizontalAdvance(text_)));
    firstLbl_->setGeometry(firstLbl_->x(), 0, w, height());
    if (secondLbl_) secondLbl_->setGeometry(secondLbl_->x(), 0, w, height());
    needTextSize_ = false;
  }
  // Qt clips children to their parent: the moving content is never narrower than the label.
  if (contentView_->width() < width()) contentView_->resize(width(), height());
  const int w = firstLbl_->width();
  if (width() < w) return;
  switch (textAlignment_) {
    case 0: firstLbl_->move(0, 0); break;
    case 2: firstLbl_->move(width() - w, 0); break;
    // Half away from zero, as the designs round.
    case 1: firstLbl_->move(int(std::lround((width() - w) / 2.0)), 0); break;
    default: break;
  }
}

void TickerLabel::startAnimation() {
  stopAnimation();
  contentView_->move(0, 0);
  updateWidth();
  const int w = firstLbl_->width();
  if (w <= width()) {
    contentView_->setGeometry(0, 0, std::max(width(), firstLbl_->geometry().right() + 1), height());
    return;
  }
  secondLbl()->show();
  firstLbl_->move(0, 0);
  secondLbl_->move(w + kGap, 0);
  contentView_->setGeometry(0, 0, 2 * w + kGap, height());
  pending_.schedule(std::chrono::milliseconds(kPauseMs), [this] { delayStartAnimation(); });
}

void TickerLabel::delayStartAnimation() {
  if (animating_) return;
  animating_ = true;
  const int distance = firstLbl_->width() + kGap;
  QPointer<TickerLabel> self(this);
  ui::Anim::run(
      contentView_, passDurationMs(), 0, -distance,
      [self](const QVariant& x) {
        if (self) self->contentView_->move(x.toInt(), 0);
      },
      [self](bool finished) {
        if (!self) return;
        self->contentView_->move(0, 0);
        self->animating_ = false;
        if (finished)
          self->pending_.schedule(std::chrono::milliseconds(kPauseMs),
                                  [t = self.data()] { t->delayStartAnimation(); });
      });
}

void TickerLabel::stopAnimation() {
  animating_ = false;
  if (secondLbl_) secondLbl_->hide();
  ui::Anim::stopAll(contentView_);
  pending_.cancelAll();
}

void TickerLabel::adjustFontSize() {
  if (baseWidth_ <= 0) return;
  const int size = int(std::lround(width() / baseWidth_ * sizeOf(font_)));
  if (size == sizeOf(firstLbl_->font())) return;
  const QFont scaled = withSize(font_, size);
  firstLbl_->setFont(scaled);
  if (secondLbl_) secondLbl_->setFont(scaled);
  needTextSize_ = true;
  updateWidth();
}

void TickerLabel::layoutSubviews() {
  contentView_->resize(contentView_->width(), height());
  firstLbl_->resize(firstLbl_->width(), height());
  if (secondLbl_) secondLbl_->resize(secondLbl_->width(), height());
  adjustFontSize();
  updateWidth();
  if (firstLbl_->width() <= width()) {
    stopAnimation();
    updateWidth();
  } else {
    startAnimation();
  }
}

void TickerLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutSubviews();
}

void TickerLabel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopAnimation();
}

// Hidden, the ticker stopped; shown again without a resize (its window restored from the task
// bar, or shown again from the tray), it scrolls again when its text does not fit.
void TickerLabel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutSubviews();
}
