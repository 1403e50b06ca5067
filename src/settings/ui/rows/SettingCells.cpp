/*
 * Paints the rows, headers and footers of the settings tables from the values in each item's
 * QVariant, keeping no state between calls. For an ordinary row, arrangeSettingCell turns the cell
 * type and selection style into the parts to show, layoutSettingCell places them, and paint and
 * heightFor both use that placing. Texts that wrap are measured with the same font, flags and line
 * breaks as they are drawn with, so a change to one side has to be made to the other too.
 */
#include "settings/ui/rows/SettingCells.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantMap>
#include <algorithm>

#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {

constexpr int kArrowWidth = 8;
constexpr int kIconSide = 28;

void paintArrow(QPainter& painter, const QRect& row) {
  const double x = row.right() - SettingCellRenderer::kRightMargin - kArrowWidth;
  // Half a pixel down, because QRect::center() gives whole pixels and the antialiased lines are
  // placed at pixel middles.
  const double cy = row.center().y() + 0.5;
  QPen pen(ui::Appearance::inactiveFill(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawPolyline(QPolygonF({QPointF(x + 1, cy - 6), QPointF(x + kArrowWidth - 1, cy), QPointF(x + 1, cy + 6)}));
}

void paintSeparator(QPainter& painter, const QRect& row, double left, double right) {
  // A negative inset runs the line past the row's edge: it then starts at the edge.
  const double x0 = row.left() + std::max(0.0, left);
  // QRect::right() is the last column inside the row, hence the 1. A row from 0 to 399 with insets
  // 15 and 0 gets a line from 15 to 400, which is 385 wide.
  const double x1 = row.right() + 1 - std::max(0.0, right);
  painter.fillRect(QRectF(x0, row.bottom(), x1 - x0, 1), ui::Appearance::separator());
}

}  // namespace

void paintSwitch(QPainter& painter, const QRectF& r, bool on, bool enabled) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The opacity covers track and knob alike, so a disabled switch still shows whether it is on.
  if (!enabled) painter.setOpacity(0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? ui::Appearance::accent() : ui::Appearance::inactiveFill());
  painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  // The knob keeps 2 free above, below and at its end of the track: a track 28 high has a knob of
  // 24, which starts 26 before the right edge when on and 2 after the left edge when off.
  const double knob = r.height() - 4;
  const double x = on ? r.right() - 2 - knob : r.left() + 2;
  painter.setBrush(Qt::white);
  painter.setPen(QPen(ui::Appearance::separator(), 0.5));
  painter.drawEllipse(QRectF(x, r.top() + 2, knob, knob));
  painter.restore();
}

// Steps the size down one pixel at a time until the title fits the width, but not below half the
// size, rounded up: from 15 it tries 15 down to 8. If even the smallest is too wide, that one is
// returned and paint shortens the text.
QFont SettingCellRenderer::fittedTitleFont(const QFont& font, const QString& title, double width) {
  QFont fitted = font;
  // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels.
  const int size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  const int smallest = std::max(1, (size + 1) / 2);
  for (int px = size; px >= smallest; --px) {
    fitted = ui::TypeScale::withPixels(font, px);
    if (QFontMetricsF(fitted).horizontalAdvance(title) <= width) return fitted;
  }
  return fitted;
}

QRect SettingCellRenderer::switchRect(const QRect& row) {
  // Counted from the row's right edge, where layoutSettingCell leaves the switch's width and 8
  // more free when the switch is shown.
  return QRect(row.right() + 1 - kRightMargin - kSwitchWidth, row.center().y() - kSwitchHeight / 2, kSwitchWidth,
               kSwitchHeight);
}

namespace {

// Where a row's parts lie, left to right: the icon, the title, the title image, the value text,
// the check mark, the arrow and the switch. Painting and the title's room both follow it.
struct SettingCellLayout {
  // The room still free for the title: left moves in past the icon, right moves in past each part
  // placed at that end. right is the edge just after the last free pixel.
  double left = 0;
  double right = 0;
  QRect iconRect;
  QRectF valueRect;
  // Carries only a left edge and the mark's middle height in top. Its height is 0, but the width
  // of 14 keeps isNull() false, which is how paint knows there is a mark.
  QRectF checkMark;
};

// Works inwards from both edges, so the order matters: each part is placed against the current
// left or right, which then moves past it.
SettingCellLayout layoutSettingCell(const QRect& rect, const QVariantMap& map, const QFont& font) {
  // The fallback style for a map without one must be the same here, in heightFor and in paint, or
  // the three would arrange the same row differently.
  const SettingCellArrangement a =
      arrangeSettingCell(map.value("cellType").toLongLong(), map.value("selectionStyle", 3).toLongLong());
  SettingCellLayout l;
  l.left = rect.left() + map.value("titleMargin", 15).toDouble();
  if (!map.value("icon").toString().isEmpty()) {
    l.iconRect = QRect(int(l.left), rect.center().y() - kIconSide / 2, kIconSide, kIconSide);
    // With the usual margin of 15 and an icon of 28, the title starts at 15 + 28 + 10 = 53.
    l.left += kIconSide + 10;
  }
  // The right space kept free follows the accessory and the value text's width.
  l.right = rect.right() + 1 - SettingCellRenderer::kRightMargin;
  if (a.switchShown) l.right -= SettingCellRenderer::kSwitchWidth + 8;
  if (a.arrow) l.right -= kArrowWidth + 8;
  // Placed before the next line takes its room away, so the mark ends at the current right edge.
  if (map.value("checked").toBool()) l.checkMark = QRectF(l.right - 14, rect.center().y() + 0.5, 14, 0);
  if (map.contains("checked")) l.right -= 14 + 12;  // every choice keeps the mark's room, so values line up
  // A title image row may say something of its own beside the image (a service's state).
  if (a.valueText || (a.titleImage && map.contains("itemTitle"))) {
    // The value takes its full width first and the title gets the rest. With right at 385 and a
    // text 60 wide, the value starts at 385 - 61 = 324 and the title's room ends at 316.
    const int width = QFontMetrics(font).horizontalAdvance(map.value("itemTitle").toString()) + 1;
    l.valueRect = QRectF(l.right - width, rect.top(), width, rect.height());
    l.right -= width + 8;
  }
  return l;
}

}  // namespace

QRectF SettingCellRenderer::titleRect(const QRect& row, const QVariantMap& data, const QFont& font) {
  const SettingCellLayout l = layoutSettingCell(row, data, font);
  // Wide values can use up the row; the width then stays at 0 rather than turning negative.
  return QRectF(l.left, row.top(), std::max(0.0, l.right - l.left), row.height());
}

int SettingCellRenderer::heightFor(const QVariant& data, int width, const QFont& font) const {
  const QVariantMap map = data.toMap();
  // Only multi-line rows grow with their title; the others keep the fixed height and ignore
  // "minimumHeight".
  if (!arrangeSettingCell(map.value("cellType").toLongLong(), map.value("selectionStyle", 3).toLongLong()).multiLine)
    return kHeight;
  const int minimum = map.value("minimumHeight", kHeight).toInt();
  // Only the width of this rectangle is used, so the height given for the row does not matter.
  // Measuring through titleRect takes account of the icon, switch, arrow and value that narrow the
  // title.
  const QRectF room = titleRect(QRect(0, 0, width, kHeight), map, font);
  const int inner = std::max(1, int(room.width()));
  const QString title = map.value("title").toString();
  const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, inner, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap,
                                                       ui::textbreaks::forLayout(title, font, inner));
  // The minimum holds until the wrapped title with its margin above and below is taller.
  return std::max(minimum, bounds.height() + 2 * kMultiLineMargin);
}

void SettingCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                const ui::CellState& state) const {
  const QVariantMap map = data.toMap();
  const SettingCellArrangement a =
      arrangeSettingCell(map.value("cellType").toLongLong(), map.value("selectionStyle", 3).toLongLong());
  const SettingCellLayout l = layoutSettingCell(rect, map, painter.font());
  painter.save();
  // A selected row is tinted only if its style allows selection and the map does not switch the
  // highlight off.
  const bool highlight = a.selectionStyle != SettingSelectionNone && map.value("selectionHighlight", true).toBool();
  painter.fillRect(rect, state.selected && highlight ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
  painter.setRenderHint(QPainter::Antialiasing);

  if (!l.iconRect.isNull())
    painter.drawPixmap(l.iconRect, ui::ImageStore::named(map.value("icon").toString(), l.iconRect.size(),
                                                         painter.device()->devicePixelRatioF()));
  if (a.switchShown)
    paintSwitch(painter, switchRect(rect), map.value("switchOn").toBool(), map.value("switchEnabled", true).toBool());
  if (a.arrow) paintArrow(painter, rect);
  if (!l.checkMark.isNull()) {
    // The chosen one of a list of choices (the output chooser).
    const double x = l.checkMark.left(), cy = l.checkMark.top();
    painter.setPen(QPen(ui::Appearance::accent(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(x, cy), QPointF(x + 5, cy + 5), QPointF(x + 14, cy - 6)}));
  }
  if (!l.valueRect.isNull()) {
    painter.setPen(map.value("itemEnabled", true).toBool() ? ui::Appearance::secondaryText() : ui::Appearance::sectionText());
    painter.drawText(l.valueRect, Qt::AlignRight | Qt::AlignVCenter, map.value("itemTitle").toString());
  }
  if (a.titleImage) {
    const QString image = map.value("titleImage").toString();
    if (!image.isEmpty()) {
      // The image may take half the title's room and leaves 8 above and below: a room of 300 in a
      // row 44 high gives 150 by 28.
      const QSize size(int(l.right - l.left) / 2, rect.height() - 16);
      painter.drawPixmap(QRect(QPoint(int(l.left), rect.top() + 8), size),
                         ui::ImageStore::named(image, size, painter.device()->devicePixelRatioF()));
    }
  }
  // A row that only shows a value is not chosen but still reads as available: "titleEnabled".
  if (map.contains("titleColor")) painter.setPen(map.value("titleColor").value<QColor>());
  else painter.setPen(map.value("titleEnabled", state.enabled).toBool() ? ui::Appearance::text() : ui::Appearance::sectionText());
  const QRectF titleRect(l.left, rect.top(), std::max(0.0, l.right - l.left), rect.height());
  const QString title = map.value("title").toString();
  if (a.multiLine) {
    // Broken and wrapped as in heightFor, so the title fills the height that was reserved for it.
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(title, painter.font(), titleRect.width()));
  } else {
    painter.save();
    // Shrinking comes first, and the text is elided only if it is still too wide at the smallest
    // size. The inner save and restore keep the smaller font from outliving the title.
    painter.setFont(fittedTitleFont(painter.font(), title, titleRect.width()));
    const QFontMetrics fm(painter.font());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(title, Qt::ElideRight, int(titleRect.width())));
    painter.restore();
  }
  if (!map.value("separatorHidden").toBool())
    paintSeparator(painter, rect, separatorInset(map.value("separatorLeft").toDouble()),
                   separatorInset(map.value("separatorRight").toDouble()));
  painter.restore();
}

QString SettingCheckCellRenderer::checkImageName(bool on, bool highlighted) {
  // The number tells whether the row is checked, the ending whether it is highlighted: a checked
  // row that is not highlighted uses "list_check_2_off".
  return QString::fromLatin1(on ? (highlighted ? "list_check_2_on" : "list_check_2_off")
                                : (highlighted ? "list_check_1_on" : "list_check_1_off"));
}

QRect SettingCheckCellRenderer::checkRect(const QRect& row) {
  return QRect(row.right() + 1 - kCheckRightMargin - kCheckSide, row.center().y() - kCheckSide / 2 + 1, kCheckSide,
               kCheckSide);
}

void SettingCheckCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                     const ui::CellState& state) const {
  const QVariantMap map = data.toMap();
  const bool enabled = map.value("enabled", true).toBool();
  painter.save();
  // A disabled row is not tinted even when the table reports it selected; its check image follows
  // the same rule.
  painter.fillRect(rect, state.selected && enabled ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(enabled ? 1.0 : 0.5);
  const double left = rect.left() + map.value("titleLeftMargin", 15).toDouble();
  if (map.contains("fontSize")) painter.setFont(ui::TypeScale::font(map.value("fontSize").toDouble()));
  painter.setPen(ui::Appearance::text());
  // Leaves the right end to the check: in a row starting at 0 and 400 wide, a margin of 15 gives
  // the title 335, so it ends at 350.
  const QRectF titleRect(left, rect.top(), rect.width() - left - 50, rect.height());
  const QFontMetrics fm(painter.font());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(map.value("title").toString(), Qt::ElideRight, int(titleRect.width())));
  const QRect check = checkRect(rect);
  painter.drawPixmap(check, ui::ImageStore::named(checkImageName(map.value("on").toBool(), state.selected && enabled),
                                                  check.size(), painter.device()->devicePixelRatioF()));
  // Back to full opacity, so the line under a disabled row is as strong as the others.
  painter.setOpacity(1.0);
  // Separator: inset to the title's margin, or the whole width for the last row; its right
  // inset the same unless given.
  const double inset = map.value("separatorMarginEnabled", true).toBool() ? left - rect.left() : 0;
  // In a row 400 wide with an inset of 15 the line is 370 wide; a "separatorRight" of 0 makes it
  // 385, reaching the right edge.
  const double rightInset = map.contains("separatorRight") ? map.value("separatorRight").toDouble() : inset;
  painter.fillRect(QRectF(rect.left() + inset, rect.bottom(), rect.width() - inset - rightInset, 1), ui::Appearance::separator());
  painter.restore();
}

void SettingHeaderRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState&) const {
  painter.save();
  painter.fillRect(rect, ui::Appearance::sectionBand());
  painter.setFont(ui::Appearance::font(painter.font(), ui::Appearance::TextStyle::Caption));
  painter.setPen(ui::Appearance::sectionText());
  // The caption stands on the lower edge of this rectangle, 4 above the band's end, and is cut
  // with an ellipsis at 15 from either side.
  const QRectF text(rect.left() + 15, rect.top(), rect.width() - 30, rect.height() - 4);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom,
                   painter.fontMetrics().elidedText(data.toString(), Qt::ElideRight, int(text.width())));
  painter.restore();
}

void SettingSectionRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                   const ui::CellState&) const {
  painter.save();
  painter.fillRect(rect, ui::Appearance::sectionBand());
  painter.setFont(ui::Appearance::font(painter.font(), ui::Appearance::TextStyle::Caption));
  painter.setPen(ui::Appearance::sectionText());
  painter.drawText(QRectF(rect.left() + 15, rect.top(), rect.width() - 30, rect.height() - 6),
                   Qt::AlignLeft | Qt::AlignBottom, data.toString());
  // bottom() is the last pixel row inside the band, so the line closes the band without touching
  // the row below.
  painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), ui::Appearance::separator());
  painter.restore();
}

namespace {
QFont footerFont(const QFont& font) { return ui::Appearance::font(font, ui::Appearance::TextStyle::Caption); }
// Shared by the footer's measuring and the painting, which must wrap alike.
constexpr int kFooterTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// A band in the section colour with a wrapped caption in `text`.
void paintCaptionBand(QPainter& painter, const QRect& band, const QRect& text, const QString& words) {
  painter.save();
  painter.fillRect(band, ui::Appearance::sectionBand());
  // Derived from the painter's font before that is replaced, just as heightFor derives it from the
  // font it is given; deriving it after setFont would apply the caption style twice.
  const QFont shown = footerFont(painter.font());
  painter.setFont(shown);
  painter.setPen(ui::Appearance::sectionText());
  painter.drawText(text, kFooterTextFlags, ui::textbreaks::forLayout(words, shown, text.width()));
  painter.restore();
}
}  // namespace

void SettingDescriptionHeaderRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                             const ui::CellState&) const {
  // No margin is kept at the bottom, so the text may use the band down to its lower edge.
  paintCaptionBand(painter, rect, rect.adjusted(kSideMargin, kTopMargin, -kSideMargin, 0), data.toString());
}

QRect SettingFooterRenderer::textRect(const QRect& footer) {
  // The margins taken off here are those heightFor adds, so a footer of the measured height leaves
  // exactly the text's height.
  return footer.adjusted(kSideMargin, kTopMargin, -kSideMargin, -kBottomMargin);
}

int SettingFooterRenderer::heightFor(const QVariant& data, int width, const QFont& font) const {
  const QString text = data.toString();
  // Without text there is nothing to measure and the fixed height applies.
  if (text.isEmpty()) return height();
  const QFont shown = footerFont(font);
  // The same width textRect leaves for drawing, but at least 1 for a very narrow table.
  const int inner = std::max(1, width - 2 * kSideMargin);
  const QRect bounds = QFontMetrics(shown).boundingRect(QRect(0, 0, inner, 1 << 20), kFooterTextFlags,
                                                        ui::textbreaks::forLayout(text, shown, inner));
  return kTopMargin + bounds.height() + kBottomMargin;
}

void SettingFooterRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                  const ui::CellState&) const {
  paintCaptionBand(painter, rect, textRect(rect), data.toString());
}

}  // namespace settingsui
