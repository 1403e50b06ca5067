// The one visual language of the program, set once before its first window: the type scale's
// body face as the application font (proportional faces for Latin and Japanese alike, so no
// label falls to the desktop's default or to a monospaced face), a palette with one accent and
// greys that keep a readable contrast, one flat button style with primary and destructive
// variants, scroll bars only while content overflows, and the locale that Qt's line breaking
// follows. The program and the screenshots tool both start through it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <array>
#include <string>

class QApplication;
class QWidget;

namespace ui {

class Appearance {
 public:
  // Three steps of the type scale (ui/stores/TypeScale.h), in its design sizes.
  static constexpr int kTitleSize = 17;
  static constexpr int kBodySize = 15;
  static constexpr int kCaptionSize = 12;
  enum class TextStyle { Title, Body, Caption };
  static double points(TextStyle style);
  // The application's face at a step of the scale; list cells, headers and tiles draw with it.
  static QFont font(TextStyle style, bool bold = false);
  // `face` (a painter's) at a step of the scale.
  static QFont font(const QFont& face, TextStyle style, bool bold = false);

  // The accent and the greys of text on the window's background.
  static QColor accent();
  // Near-black titles and body text on white, bands and pressed rows.
  static QColor text();
  static QColor secondaryText();
  static QColor sectionText();
  static QColor destructive();
  // The fills of a song's format badges (white text on them): hi-res ones in the accent.
  static QColor badgeFill(bool highResolution);
  // The title of a song that cannot play (no address to open), on a white row.
  static QColor unplayableTitle();
  // Grey bands with near-black titles on them (the home screen's card headers).
  static QColor bandFill();
  // Light grey section bands and grouped settings grounds (sectionText() and text() on them).
  static QColor sectionBand();
  // Hairlines between rows and beside panels; translucent, so they read on bands and selections.
  static QColor separator();
  // Behind a pressed or selected row (near-black text on it).
  static QColor selectedRowFill();
  // Unlit marks and quiet outlines: unlit signal bars, disabled thumbs, button borders.
  static QColor inactiveFill();
  // The favourite mark, on light lists and on the dark now-playing screen alike.
  static QColor favorite();
  // The dark now-playing screen: its ground, the meters' panels on it and its grey text.
  static QColor darkGround();
  static QColor darkPanel();
  static QColor secondaryTextOnDark();
  // Hairlines on the dark grounds (a meter's centre line).
  static QColor separatorOnDark();
  // Translucent black behind a dialog: the screen beneath stays in view, dimmed.
  static QColor dimming();
  // Translucent black under white text drawn over a picture (lyrics, track details, progress):
  // dark enough that the text reads over the brightest artwork.
  static QColor textScrim();
  // The gold ramp of the hi-res mark, left to right (text() on it), and as a style-sheet fill.
  static std::array<QColor, 2> hiResMarkRamp();
  static QString hiResMarkFill();
  // The wide layout's light player panel beside the list.
  static QColor panelGround();
  // The palette apply() sets: lists on white, section bands, selection in the accent.
  static QPalette palette();

  // Applies everything above to `app`; `language` ("en" or "ja") picks the locale.
  static void apply(QApplication& app, const std::string& language);
  // The button variants of the style sheet ("primary", "destructive"; empty for the plain one).
  static void setButtonVariant(QWidget* button, const QString& variant);
  // The style sheet apply() sets (tests read it).
  static QString styleSheet();
};

}  // namespace ui
