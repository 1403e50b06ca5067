/*
 * Answers colour names from one fixed table of light and dark pairs. A single program-wide flag
 * picks the variant, unless the caller passes its own choice. Changing the flag notifies nobody:
 * colours are returned by value, so one fetched before setDark() keeps its old variant until it is
 * asked for again.
 */
#include "ui/stores/ColorStore.h"

#include <QSet>
#include <QtGlobal>
#include <map>

namespace ui {
namespace {

struct Pair {
  QColor light, dark;
};

const std::map<QString, Pair>& table() {
  // Built at the first lookup, so it is ready even for a caller that runs during static
  // initialisation. Names match case-sensitively: "grayOutTextColor" is found, "GrayOutTextColor"
  // is not.
  static const std::map<QString, Pair> colours{
      {QStringLiteral("BlackWhite"), {QColor(0, 0, 0), QColor(255, 255, 255)}},
      {QStringLiteral("WhiteBlack"), {QColor(255, 255, 255), QColor(0, 0, 0)}},
      {QStringLiteral("FormatLbl_BG_HighRes"), {QColor(140, 104, 0), QColor(140, 104, 0)}},
      {QStringLiteral("FormatLbl_BG_NotHR"), {QColor(99, 99, 102), QColor(99, 99, 102)}},
      {QStringLiteral("InputSamplingLbl_TXT_HR"), {QColor(140, 104, 0), QColor(222, 186, 72)}},
      {QStringLiteral("InputSamplingLbl_TXT_NotHR"), {QColor(110, 110, 115), QColor(174, 174, 178)}},
      {QStringLiteral("LightGrayColor"), {QColor(209, 209, 214), QColor(72, 72, 74)}},
      {QStringLiteral("grayOutTextColor"), {QColor(108, 108, 112), QColor(152, 152, 157)}},
      {QStringLiteral("SettingTableBG"), {QColor(242, 242, 247), QColor(28, 28, 30)}},
      {QStringLiteral("PlayTimer_BG"), {QColor(229, 229, 234), QColor(44, 44, 46)}},
      {QStringLiteral("AlarmDisableButtonTextColor"), {QColor(174, 174, 178), QColor(99, 99, 102)}},
      {QStringLiteral("TitleLabelText"), {QColor(28, 28, 30), QColor(242, 242, 247)}},
      {QStringLiteral("VolumeSliderTint"), {QColor(0x1f, 0x6f, 0xeb), QColor(0x1f, 0x6f, 0xeb)}},
      {QStringLiteral("VolumeSliderMaximumTint"), {QColor(199, 199, 204), QColor(72, 72, 74)}},
      {QStringLiteral("QuickItemBorderColor"), {QColor(199, 199, 204), QColor(99, 99, 102)}},
      {QStringLiteral("ExternalStorageBackGround"), {QColor(242, 242, 247), QColor(28, 28, 30)}},
      {QStringLiteral("GrayText"), {QColor(108, 108, 112), QColor(152, 152, 157)}},
  };
  return colours;
}

bool gDark = false;

}  // namespace

QColor ColorStore::named(const QString& name) {
  auto it = table().find(name);
  if (it == table().end()) {
    // Remembers the names already logged, so a widget that asks at every repaint does not flood
    // the log.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
      reported.insert(name);
      qWarning("ColorStore: no colour named \"%s\"", qUtf8Printable(name));
    }
    return QColor(255, 0, 255);
  }
  // "LightGrayColor" gives (209, 209, 214) in light mode and (72, 72, 74) in dark mode.
  return gDark ? it->second.dark : it->second.light;
}

QColor ColorStore::named(const QString& name, bool dark) {
  auto it = table().find(name);
  // An unknown name goes to the other overload for its warning and magenta; that path returns
  // before the mode flag is read.
  if (it == table().end()) return named(name);
  return dark ? it->second.dark : it->second.light;
}

bool ColorStore::contains(const QString& name) { return table().count(name) > 0; }
void ColorStore::setDark(bool dark) { gDark = dark; }
bool ColorStore::isDark() { return gDark; }

}  // namespace ui
