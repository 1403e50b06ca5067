/*
 * Builds and paints small widgets in code: recoloured images, buttons and labels that carry an
 * object name, a busy box, a badge that shortens its text and a picture button. The factory
 * functions hand the new widget to the given parent, which deletes it with itself. The badge keeps
 * its full text and works out the shortened form from its present width on each paint, so its
 * tooltip has to be refreshed whenever text, width or font changes.
 */
#include "screens/nowplaying/MusicViewParts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/controls/BusyIndicator.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"

namespace nowplaying {

QPixmap tinted(const QString& name, int side, const QColor& color, double devicePixelRatio) {
  // With no application object yet the ratio falls back to 1.
  if (devicePixelRatio <= 0) devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap = ui::ImageStore::named(name, QSize(side, side), devicePixelRatio);
  QPainter painter(&pixmap);
  // SourceIn keeps the image's alpha and replaces its colour, so the shape and its soft edges
  // survive. Painting detaches the implicitly shared pixmap, so other copies keep their colours.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

QPushButton* flatButton(QWidget* parent, const char* objectName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  return button;
}

QWidget* busyView(QWidget* parent, const char* objectName) {
  auto* box = new QWidget(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  // A plain QWidget does not paint a style sheet background without this attribute.
  box->setAttribute(Qt::WA_StyledBackground);
  // The rule selects by object name so that it does not reach the spinner inside. HexArgb keeps
  // the scrim's alpha, which the default colour name would drop.
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 6px; }")
                         .arg(QString::fromLatin1(objectName), ui::Appearance::textScrim().name(QColor::HexArgb)));
  box->setFixedSize(kBusySide, kBusySide);
  auto* spinner = new ui::BusyIndicator(box);
  spinner->setColor(Qt::white);
  auto* centred = new QVBoxLayout(box);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(spinner, 0, Qt::AlignCenter);
  // Starts hidden; the caller shows it when there is something to wait for.
  box->hide();
  return box;
}

QLabel* label(QWidget* parent, const char* objectName, double size, bool bold) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(objectName));
  l->setFont(ui::TypeScale::font(size, bold));
  // Song tags may hold "<" or "&", which automatic detection could take for markup.
  l->setTextFormat(Qt::PlainText);
  return l;
}

BadgeLabel::BadgeLabel(QWidget* parent, const char* objectName, double size) : QLabel(parent) {
  setObjectName(QString::fromLatin1(objectName));
  setFont(ui::TypeScale::font(size, true));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(kPadding, 0, kPadding, 0);
}

// Use this rather than setText(), which would leave the tooltip of the former text in place.
void BadgeLabel::setBadgeText(const QString& text) {
  setText(text);
  updateToolTip();
}

void BadgeLabel::setLeastWidth(int width) {
  leastWidth_ = width;
  // Tells the parent layout that the size hint has changed.
  updateGeometry();
}

QSize BadgeLabel::sizeHint() const { return QLabel::sizeHint().expandedTo(QSize(leastWidth_, 0)); }

QString BadgeLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

// Lets a layout squeeze the badge down to an ellipsis and its padding, but asks for no more than
// the whole text needs.
QSize BadgeLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  const int least = fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 2 * kPadding;
  return QSize(std::min(whole.width(), least), whole.height());
}

// Does not call QLabel::paintEvent(), which would draw the unshortened text.
void BadgeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The style sheet's background and corners, then the text as it fits.
  drawFrame(&painter);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), int(alignment()), shownText());
}

void BadgeLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateToolTip();
}

void BadgeLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font or style changes the text's width without a resize, so whether it fits must be
  // decided again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateToolTip();
}

void BadgeLabel::updateToolTip() {
  const QString tip = shownText() == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}

ArtworkButton::ArtworkButton(QWidget* parent) : QPushButton(parent) {
  setObjectName(QStringLiteral("oArtworkBtn"));
  setFocusPolicy(Qt::NoFocus);
}

void ArtworkButton::setImage(const QPixmap& image) {
  image_ = image;
  update();
}

void ArtworkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (image_.isNull()) return;
  // Scaled to cover the button and then centred: a 640x480 picture on a 300x300 face becomes
  // 400x300 and starts at x = -50, losing 50 at either side.
  const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatioByExpanding);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setClipRect(rect());
  painter.drawPixmap(target, image_);
}

}  // namespace nowplaying
