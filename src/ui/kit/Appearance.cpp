#include "ui/kit/Appearance.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "ui/stores/TypeScale.h"

namespace ui {

// Contrast against white: #1f6feb 4.6:1, #5c5c61 6.7:1, #6b6b70 5.3:1, #c42b1c 5.7:1.
QColor Appearance::accent() { return QColor(0x1f, 0x6f, 0xeb); }
QColor Appearance::text() { return QColor(0x1c, 0x1c, 0x1e); }
QColor Appearance::secondaryText() { return QColor(0x5c, 0x5c, 0x61); }
QColor Appearance::sectionText() { return QColor(0x6b, 0x6b, 0x70); }
QColor Appearance::destructive() { return QColor(0xc4, 0x2b, 0x1c); }
// The designs' badge colours as given: the badges' short bold words are the same words on every
// row and stay legible on both, so no palette colour stands in for them.
QColor Appearance::badgeFill(bool highResolution) {
  return highResolution ? QColor(0, 131, 255) : QColor(159, 160, 160);
}
// Light on purpose: the row reads as one that cannot play, its title still there to be read.
QColor Appearance::unplayableTitle() { return QColor(181, 181, 182); }
QColor Appearance::bandFill() { return QColor(146, 146, 146); }
QColor Appearance::sectionBand() { return QColor(0xf2, 0xf2, 0xf7); }
QColor Appearance::separator() { return QColor(0, 0, 0, 36); }
// The accent thinned on white: near-black text on it 13:1.
QColor Appearance::selectedRowFill() { return QColor(0xd4, 0xe3, 0xfb); }
QColor Appearance::inactiveFill() { return QColor(0xc7, 0xc7, 0xcc); }
// A mark, not text (3:1 asked of marks): 4.1:1 on white, 4.5:1 on the dark ground.
QColor Appearance::favorite() { return QColor(0xe5, 0x3a, 0x55); }
QColor Appearance::darkGround() { return QColor(0x12, 0x12, 0x16); }
QColor Appearance::darkPanel() { return QColor(0x18, 0x1a, 0x1e); }
// 8.4:1 on the dark ground.
QColor Appearance::secondaryTextOnDark() { return QColor(0xae, 0xae, 0xb2); }
QColor Appearance::separatorOnDark() { return QColor(255, 255, 255, 40); }
QColor Appearance::dimming() { return QColor(0, 0, 0, 102); }
// White over it reads at 11:1 or more whatever the picture beneath.
QColor Appearance::textScrim() { return QColor(0, 0, 0, 200); }
std::array<QColor, 2> Appearance::hiResMarkRamp() { return {QColor(0xfd, 0xe6, 0x76), QColor(0xe0, 0xa6, 0x0d)}; }
QString Appearance::hiResMarkFill() {
  const auto [left, right] = hiResMarkRamp();
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)").arg(left.name(), right.name());
}
QColor Appearance::panelGround() { return QColor(0xf6, 0xf6, 0xf8); }

double Appearance::points(TextStyle style) {
  switch (style) {
    case TextStyle::Title: return kTitleSize;
    case TextStyle::Body: return kBodySize;
    case TextStyle::Caption: return kCaptionSize;
  }
  return kBodySize;
}

QFont Appearance::font(TextStyle style, bool bold) { return TypeScale::font(points(style), bold); }

QFont Appearance::font(const QFont& face, TextStyle style, bool bold) {
  return TypeScale::font(face, points(style), bold);
}

QPalette Appearance::palette() {
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  QPalette palette = fusion ? fusion->standardPalette() : QApplication::style()->standardPalette();
  delete fusion;
  palette.setColor(QPalette::Base, Qt::white);
  // Section bands: a light grey that keeps near-black text at well over 4.5:1.
  palette.setColor(QPalette::AlternateBase, sectionBand());
  palette.setColor(QPalette::Text, text());
  palette.setColor(QPalette::Highlight, accent());
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent());
  palette.setColor(QPalette::PlaceholderText, secondaryText());
  palette.setColor(QPalette::Disabled, QPalette::Text, sectionText());
  palette.setColor(QPalette::Disabled, QPalette::WindowText, sectionText());
  return palette;
}

QString Appearance::styleSheet() {
  const QString accentName = accent().name();
  return QStringLiteral(
             "QPushButton { border: 1px solid %3; border-radius: 6px; padding: 4px 12px; background: #ffffff;"
             " color: %1; }"
             "QPushButton:hover { background: #f2f2f7; }"
             "QPushButton:pressed { background: #e5e5ea; }"
             "QPushButton:disabled { color: #8e8e93; }"
             "QPushButton[variant=\"primary\"] { background: %1; border-color: %1; color: #ffffff; }"
             "QPushButton[variant=\"primary\"]:pressed { background: #1a5fc9; }"
             "QPushButton[variant=\"destructive\"] { color: %2; border-color: %2; }"
             "QPushButton[variant=\"destructive\"]:pressed { background: #fbe9e7; }"
             "QPushButton:flat { border: none; background: transparent; }"
             "QToolButton { color: %1; border: none; padding: 2px 6px; }"
             "QScrollBar:vertical { width: 8px; background: transparent; }"
             "QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
      .arg(accentName, destructive().name(), inactiveFill().name());
}

void Appearance::apply(QApplication& app, const std::string& language) {
  // One style whatever the desktop runs, so the sheet and the pictures look the same.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QApplication::setFont(font(TextStyle::Body));
  QApplication::setPalette(palette());
  app.setStyleSheet(styleSheet());
  // Qt breaks lines by the locale: Japanese keeps its small kana and long vowel marks with
  // the characters before them.
  QLocale::setDefault(language == "ja" ? QLocale(QLocale::Japanese, QLocale::Japan)
                                       : QLocale(QLocale::English, QLocale::UnitedStates));
}

void Appearance::setButtonVariant(QWidget* button, const QString& variant) {
  button->setProperty("variant", variant);
  // The sheet reads dynamic properties only when the style is applied again.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

}  // namespace ui
