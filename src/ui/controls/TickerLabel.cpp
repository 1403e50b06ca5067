#include "ui/controls/TickerLabel.h"

#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QLabel>
#include <QPointer>
#include <cmath>

#include "ui/kit/Anim.h"

namespace {

// Fades the label's edges so scrolling text dissolves there instead of being sliced; the left
// edge only once the text has moved off its start.
class EdgeFade : public QGraphicsEffect {
 public:
  EdgeFade(TickerLabel* label) : QGraphicsEffect(label), label_(label) {}

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const double w = pixmap.deviceIndependentSize().width();
    if (w > 2 * TickerLabel::kFadePx) {
      QPainter mask(&pixmap);
      mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      QLinearGradient alpha(0, 0, w, 0);
      const double edge = TickerLabel::kFadePx / w;
      alpha.setColorAt(0, QColor(0, 0, 0, label_->contentView()->x() < 0 ? 0 : 255));
      alpha.setColorAt(edge, Qt::black);
      alpha.setColorAt(1 - edge, Qt::black);
      alpha.setColorAt(1, QColor(0, 0, 0, 0));
      mask.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), alpha);
    }
    painter->drawPixmap(offset, pixmap);
  }

 private:
  TickerLabel* label_;
};

}  // namespace

bool TickerLabel::fadesEdges() const { return graphicsEffect() && graphicsEffect()->isEnabled(); }

TickerLabel::TickerLabel(QWidget* parent, ui::Scheduler* scheduler)
    : QWidget(parent), font_(QWidget::font()), pending_(scheduler) {
  setObjectName(QStringLiteral("TickerLabel"));
  // Clips to its bounds: the content moves inside it.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  contentView_ = new QWidget(this);
  contentView_->setObjectName(QStringLiteral("contentView"));
  contentView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  contentView_->setGeometry(0, 0, 0, height());
  auto makeCopy = [this](const char* name) {
    auto* label = new QLabel(contentView_);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setGeometry(0, 0, 0, height());
    label->setFont(font_);
    return label;
  };
  firstLbl_ = makeCopy("firstLbl");
  secondLbl_ = makeCopy("secondLbl");
  secondLbl_->hide();
  restingLbl_ = new QLabel(this);
  restingLbl_->setObjectName(QStringLiteral("restingLbl"));
  restingLbl_->setTextFormat(Qt::PlainText);
  restingLbl_->setWordWrap(false);
  restingLbl_->setAttribute(Qt::WA_TransparentForMouseEvents);
  restingLbl_->setFont(font_);
  restingLbl_->hide();
  auto* fade = new EdgeFade(this);
  fade->setEnabled(false);
  setGraphicsEffect(fade);
}

TickerLabel::~TickerLabel() { pending_.cancelAll(); }

int TickerLabel::sizeOf(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF()));
}

QFont TickerLabel::withSize(const QFont& font, int size) {
  QFont sized = font;
  if (font.pixelSize() > 0)
    sized.setPixelSize(std::max(1, size));
  else
    sized.setPointSizeF(std::max(1, size));
  return sized;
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
  secondLbl_->setText(text);
  needTextSize_ = true;
  // Laid out for the new text at once: the old text's width would cut a longer one (a new
  // song in the mini player) until the next resize.
  if (isVisible()) layoutSubviews();
}

void TickerLabel::setFont(const QFont& font) {
  font_ = font;
  firstLbl_->setFont(font);
  secondLbl_->setFont(font);
  restingLbl_->setFont(font);
  needTextSize_ = true;
}

void TickerLabel::setTextColor(const QColor& color) {
  textColor_ = color;
  for (QLabel* label : {firstLbl_, secondLbl_, restingLbl_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
}

int TickerLabel::passDurationMs() const { return (firstLbl_->width() + kGap) * kMillisecondsPerPoint; }

void TickerLabel::updateWidth() {
  if (needTextSize_) {
    const int w = int(std::ceil(QFontMetricsF(firstLbl_->font()).horizontalAdvance(text_)));
    firstLbl_->setGeometry(firstLbl_->x(), 0, w, height());
    secondLbl_->setGeometry(secondLbl_->x(), 0, w, height());
    needTextSize_ = false;
  }
  // Qt clips children to their parent: the moving content is never narrower than the label.
  if (contentView_->width() < width()) contentView_->resize(width(), height());
  const int w = firstLbl_->width();
  updateResting();
  if (width() < w) return;
  switch (textAlignment_) {
    case 0: firstLbl_->move(0, 0); break;
    case 2: firstLbl_->move(width() - w, 0); break;
    // Half away from zero, as the designs round.
    case 1: firstLbl_->move(int(std::lround((width() - w) / 2.0)), 0); break;
    default: break;
  }
}

void TickerLabel::updateResting() {
  const bool overflows = firstLbl_->width() > width();
  // Wider text that stands still is cut with an ellipsis rather than sliced at the edge; the
  // copies show only while they move, and then the edges fade.
  const bool resting = overflows && !animating_;
  if (resting) {
    restingLbl_->setFont(firstLbl_->font());
    restingLbl_->setGeometry(rect());
    restingLbl_->setText(QFontMetrics(firstLbl_->font()).elidedText(text_, Qt::ElideRight, width()));
  }
  restingLbl_->setVisible(resting);
  contentView_->setVisible(!resting);
  if (QGraphicsEffect* fade = graphicsEffect()) fade->setEnabled(overflows && animating_);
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
  secondLbl_->show();
  firstLbl_->move(0, 0);
  secondLbl_->move(w + kGap, 0);
  contentView_->setGeometry(0, 0, 2 * w + kGap, height());
  pending_.schedule(std::chrono::milliseconds(kPauseMs), [this] { delayStartAnimation(); });
}

void TickerLabel::delayStartAnimation() {
  if (animating_) return;
  animating_ = true;
  updateResting();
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
        self->updateResting();
        if (finished)
          self->pending_.schedule(std::chrono::milliseconds(kPauseMs),
                                  [t = self.data()] { t->delayStartAnimation(); });
      });
}

void TickerLabel::stopAnimation() {
  animating_ = false;
  secondLbl_->hide();
  ui::Anim::stopAll(contentView_);
  pending_.cancelAll();
  updateResting();
}

void TickerLabel::adjustFontSize() {
  if (baseWidth_ <= 0) return;
  const int size = int(std::lround(width() / baseWidth_ * sizeOf(font_)));
  if (size == sizeOf(firstLbl_->font())) return;
  const QFont scaled = withSize(font_, size);
  firstLbl_->setFont(scaled);
  secondLbl_->setFont(scaled);
  needTextSize_ = true;
  updateWidth();
}

void TickerLabel::layoutSubviews() {
  contentView_->resize(contentView_->width(), height());
  firstLbl_->resize(firstLbl_->width(), height());
  secondLbl_->resize(secondLbl_->width(), height());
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
