/*
 * Colours are built from numbers or hex text, text is measured with QFontMetrics, and labels and
 * buttons take their text from ui::Strings by key. No state is kept between calls. The measuring
 * functions only compute, but heightWithWidth resizes the widget it is given, and the label
 * setters also choose the label's text format.
 */
#include "ui/util/OVUtilityUi.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QWidget>
#include <algorithm>

#include "ui/stores/Strings.h"

namespace OVUtility {

QColor grayColor() { return QColor(201, 202, 202); }

QColor colorFromHexString(QStringView text) {
  uint32_t value = 0;
  // For "#C9CACA" the loop builds 0xC9CACA, split below into 201, 202 and 202; of "#12345678" the
  // last six digits, 345678, remain.
  for (qsizetype i = 1; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) break;
    // Only the low 24 bits are used; a longer text keeps shifting without overflow.
    value = ((value << 4) | static_cast<uint32_t>(digit)) & 0xFFFFFFu;
  }
  return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QColor colorWith255Red(int red, int green, int blue) {
  return QColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
}

QSize wrapperSizeWithFont(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QSize wrapperSizeWithFont(const QString& text, const QFont& font, QSize constrainedTo,
                          LineBreakMode lineBreakMode) {
  const QFontMetrics metrics(font);
  const int wrap = lineBreakMode == LineBreakMode::ByCharWrapping ? Qt::TextWrapAnywhere
                                                                 : Qt::TextWordWrap;
  // A word wider than the box makes this rectangle wider too, which is why the result is cut back
  // to constrainedTo.
  const QRect bounds = metrics.boundingRect(QRect(QPoint(0, 0), constrainedTo), Qt::AlignLeft | Qt::AlignTop | wrap, text);
  return bounds.size().boundedTo(constrainedTo);
}

int heightWithWidth(QWidget* widget, int width) {
  widget->resize(width, widget->height());
  // Activating now settles the layout at the new width before its height is asked for; the second
  // call places the children in the final height.
  if (QLayout* layout = widget->layout()) layout->activate();
  const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                                 : widget->sizeHint().height();
  widget->resize(width, std::max(height, 0));
  if (QLayout* layout = widget->layout()) layout->activate();
  return widget->height();
}

bool isPortraitInterfaceOrientation(const QWidget* widget) {
  const QWidget* window = widget->window();
  return window->width() <= window->height();
}

void setLocalizedKey(QLabel* label, const char* key) {
  if (!key || !*key) return;
  // Set each time because setLocalizedWithIndentKey may have left the label in rich text, where a
  // "<" would be read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(ui::Strings::ids(key));
}

void setLocalizedWithIndentKey(QLabel* label, const char* key) {
  if (!key || !*key) return;
  // The text is escaped into the markup, so a "<" in a translation stays a character.
  label->setTextFormat(Qt::RichText);
  // The 8 px margin and the -8 px indent cancel on the first line only (8 - 8 = 0).
  label->setText(QStringLiteral("<p style=\"margin-left:8px; text-indent:-8px; white-space:pre-wrap\">%1</p>")
                     .arg(ui::Strings::ids(key).toHtmlEscaped()));
}

void setLocalizedKey(QAbstractButton* button, const char* key) {
  if (!key || !*key) return;
  button->setText(ui::Strings::ids(key));
}

}  // namespace OVUtility
