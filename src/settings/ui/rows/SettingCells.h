// The painted rows and headers of settings lists. A SettingCell row shows a title (with an
// optional icon) and, by its cell type, a disclosure arrow, a switch, a value text or a title
// image; a SettingCheckCell row a title and a check mark; a SettingSectionView header a title
// over a line; a footer a wrapped note. Rows are painted from a QVariantMap the screen fills (keys below), so a list
// of any length costs nothing per row.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include "settings/models/SettingsTable.h"
#include "ui/table/CellRenderer.h"

namespace settingsui {

inline constexpr const char* kSettingCellKind = "SettingCell";
inline constexpr const char* kSettingCheckCellKind = "SettingCheckCell";

// SettingCell data: "title", "cellType", "titleMargin", "separatorLeft", "separatorRight",
// "icon" (image name), "switchOn", "switchEnabled", "itemTitle" (value text),
// "itemEnabled", "titleImage" (image name), "minimumHeight" (of a multi-line row),
// "separatorHidden" (no line under the row), "titleColor" (the title's colour in place of the
// enabled or disabled one), "selectionHighlight" (false: a press or a selection leaves the row
// white, whatever its cell type gives).
// A multi-line row is as high as its wrapped title needs, never lower than its minimum height
// (the one-line rows' height when it has none); every other row is one line high.
class SettingCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 47;
  static constexpr int kSwitchWidth = 51;
  static constexpr int kSwitchHeight = 31;
  static constexpr int kRightMargin = 15;
  // Above and below a wrapped title.
  static constexpr int kMultiLineMargin = 12;

  int height() const override { return kHeight; }
  bool heightFollowsText() const override { return true; }
  int heightFor(const QVariant& data, int width, const QFont& font) const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  // Where the switch of a switch row lies in a row's rectangle.
  static QRect switchRect(const QRect& row);
  // The room a row's title has beside its icon and accessories, painted in `font`.
  static QRectF titleRect(const QRect& row, const QVariantMap& data, const QFont& font);
  // A one-line title's font: `font`, shrunk by whole pixels (to half its size at most) until
  // `title` fits `width`; what still does not fit is elided.
  static QFont fittedTitleFont(const QFont& font, const QString& title, double width);
};

// SettingCheckCell data: "title", "on", "enabled", "titleLeftMargin", "separatorMarginEnabled",
// "separatorRight" (the line's right inset; the left one's without it), "fontSize" (the title's
// points; the list's font without it).
class SettingCheckCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 44;
  static constexpr int kCheckSide = 22;
  static constexpr int kCheckRightMargin = 15;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  // The check image: filled when on, an empty box when off; the "_on" art while the row is highlighted.
  static QString checkImageName(bool on, bool highlighted);
  static QRect checkRect(const QRect& row);
};

// SettingHeaderView: the section title alone, as it is written (a device's name keeps its case),
// small, in the section text's colour at the foot of the band, no line under it. Data: the title.
class SettingHeaderRenderer final : public ui::CellRenderer {
 public:
  explicit SettingHeaderRenderer(int height = 30) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  int height_;
};

// SettingSectionView: the section title over a line; the "header" kind of settings tables.
class SettingSectionRenderer final : public ui::CellRenderer {
 public:
  explicit SettingSectionRenderer(int height = 44) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  int height_;
};

// A section whose header is a description: the text in the section text's colour, in normal
// case, wrapped to the list's width, with no line under it. Data: the text.
class SettingDescriptionHeaderRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kSideMargin = 15;
  static constexpr int kTopMargin = 8;
  explicit SettingDescriptionHeaderRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  int height_;
};

// A section's footer: a note in the section text's colour under the rows, in normal case,
// wrapped to the list's width, as high as its lines need. Data: the text.
class SettingFooterRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kSideMargin = 15;
  static constexpr int kTopMargin = 8;
  static constexpr int kBottomMargin = 12;
  int height() const override { return kTopMargin + kBottomMargin; }
  bool heightFollowsText() const override { return true; }
  int heightFor(const QVariant& data, int width, const QFont& font) const override;
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  // Where the text lies in a footer's rectangle.
  static QRect textRect(const QRect& footer);
};

// Paints a switch (the platform's on/off control) in `rect`.
void paintSwitch(QPainter& painter, const QRectF& rect, bool on, bool enabled);

}  // namespace settingsui
