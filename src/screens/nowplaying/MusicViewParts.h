// Small pieces the now-playing screen is built from: its colours, the design's images drawn in
// a light colour for the dark screen, flat buttons and plain-text labels, and the artwork face.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <string>

namespace nowplaying {

inline constexpr double kArtworkPixels = 640;
inline constexpr int kLongPressMs = 500;

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// The design's dark-on-light image `name` in `color`, made at `devicePixelRatio` (0: the
// application's, so it stays sharp on a HiDPI screen).
QPixmap tinted(const QString& name, int side, const QColor& color, double devicePixelRatio = 0);
QPushButton* flatButton(QWidget* parent, const char* objectName);
QLabel* label(QWidget* parent, const char* objectName, double size, bool bold = false);
// The busy indicator shown over the artwork while a song opens: a white spinner on a dark
// rounded square, kBusySide wide, that turns while it is shown.
inline constexpr int kBusySide = 48;
QWidget* busyView(QWidget* parent, const char* objectName);

// A format or output badge. Its text stays whole as text() and sizeHint(); given less room it
// shows the text shortened with an ellipsis, and the whole text as its tooltip.
class BadgeLabel final : public QLabel {
 public:
  static constexpr int kPadding = 4;
  BadgeLabel(QWidget* parent, const char* objectName, double size);
  void setBadgeText(const QString& text);
  // The width it asks for when its text needs less (a short format name).
  void setLeastWidth(int width);
  QSize sizeHint() const override;
  // The text as drawn in the badge's present width.
  QString shownText() const;
  // Room for an ellipsis between the padding.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateToolTip();
  int leastWidth_ = 0;
};

// The artwork as a button's face, filling its square.
class ArtworkButton final : public QPushButton {
 public:
  explicit ArtworkButton(QWidget* parent);
  void setImage(const QPixmap& image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap image_;
};

}  // namespace nowplaying
