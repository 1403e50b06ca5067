// A grid of tiles (album, playlist and artist grids): a QListView in icon mode over a list
// model, tiles of one fixed size, and a ScrollPager that asks for the next page when the
// last tile enters the viewport.
#pragma once

#include <QFont>
#include <QListView>
#include <QStringList>

#include "ui/table/ScrollPager.h"

class QAbstractItemModel;

namespace ui {

class GridView : public QListView {
  Q_OBJECT
 public:
  explicit GridView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  // Tiles of a fixed size, spaced by 8 px.
  void setTileSize(QSize tile);
  // `columns` tiles across the viewport: width (viewport width / columns) - 8, height that + 44;
  // kept on resize.
  void setColumns(int columns);
  ScrollPager& pager() { return pager_; }

  // Checks whether the last tile shows and tells the pager (after scrolls, resizes, inserts).
  void checkLastVisible();

  // The room below a tile's picture: two caption lines.
  static constexpr int kCaptionHeight = 44;
  // Item roles a tile may give: a colour framing its picture with a line a quarter pixel wide,
  // and how many lines its title may take above a subtitle (1 unless given; as many as the
  // caption's room holds).
  static constexpr int kPictureBorderRole = Qt::UserRole + 140;
  static constexpr int kTitleLinesRole = Qt::UserRole + 141;
  // A tile's caption ("title" or "title\nsubtitle") as the lines drawn under its picture, each
  // at most `width` pixels wide in its font: a title alone wraps onto the second line, a title
  // with a subtitle takes `titleLines` lines and the subtitle one; what does not fit ends in an
  // ellipsis.
  static QStringList captionLines(const QString& caption, const QFont& titleFont, const QFont& subtitleFont,
                                  int width, int titleLines = 1);
  static QFont captionTitleFont();
  static QFont captionSubtitleFont();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A scroll bar coming or going narrows or widens the viewport alone: the columns follow.
  bool viewportEvent(QEvent* event) override;
  // Enter opens the current tile, Space too while the focus shows on it; the focus is framed.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyColumns();

  ScrollPager pager_;
  int columns_ = 0;
};

}  // namespace ui
