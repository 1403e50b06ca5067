// The screens' own helpers over Qt types: fixed and hex colours, text measuring, a widget's
// height at a width, the orientation of a window, and the localised-text setters for labels
// and buttons. (OVUtility is a namespace; the library and playback layers hold their parts.)
// No feedback generator: a desktop has no haptic engine to prepare, and the long presses it
// accompanied are right clicks here.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringView>

class QAbstractButton;
class QFont;
class QLabel;
class QWidget;

namespace OVUtility {

// Red 201, green 202, blue 202 (of 255), opaque.
QColor grayColor();
// "#RRGGBB": the first character is skipped and the hexadecimal number after it gives red
// (bits 16-23), green (8-15) and blue (0-7). Reading stops at the first other character, so
// a text without digits gives black.
QColor colorFromHexString(QStringView text);
// Components of 0-255 (clamped), opaque.
QColor colorWith255Red(int red, int green, int blue);

// The size of the text drawn on one line in the font.
QSize wrapperSizeWithFont(const QString& text, const QFont& font);
enum class LineBreakMode { ByWordWrapping, ByCharWrapping, ByClipping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle };
// The bounding size of the text in the font, wrapped within `constrainedTo` (by words, or
// anywhere for character wrapping; the truncating modes wrap by words and cut the last line),
// never larger than `constrainedTo`.
QSize wrapperSizeWithFont(const QString& text, const QFont& font, QSize constrainedTo,
                          LineBreakMode lineBreakMode);

// Sets the widget's width, lays it out, and gives the height its layout asks for at that
// width; the widget is left at that size. Qt's layouts skip the children of a widget that was
// never shown, so measure a widget once it is in a shown window.
int heightWithWidth(QWidget* widget, int width);

// Portrait while the window is not wider than it is tall.
bool isPortraitInterfaceOrientation(const QWidget* widget);

// The label's text becomes the localised text of `key`; an empty key changes nothing.
void setLocalizedKey(QLabel* label, const char* key);
// The same with a hanging indent: every line after the first starts 8 px in.
void setLocalizedWithIndentKey(QLabel* label, const char* key);
// The button's title becomes the localised text of `key`; an empty key changes nothing.
void setLocalizedKey(QAbstractButton* button, const char* key);

}  // namespace OVUtility
