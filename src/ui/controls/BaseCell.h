// The base of the app's table cells built from widgets. A row's highlight and selection tint
// the row and clear the backgrounds of the views inside it, as a list row does; a BaseCell
// puts its inner views' own background colours back afterwards, so coloured badges and
// panels keep their colour in a highlighted row. It also measures its row height once per
// cell class.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class BaseCell : public QWidget {
 public:
  // One entry per view of a capture, in depth-first order: its background, or none.
  using Colors = std::vector<std::optional<QColor>>;

  explicit BaseCell(QWidget* parent = nullptr);
  ~BaseCell() override;

  // The view the cell's content is built in.
  QWidget* contentView() const { return contentView_; }
  // The first child of the content view; null when the content view is empty.
  QWidget* parentView() const;

  bool isHighlighted() const { return highlighted_; }
  bool isSelected() const { return selected_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  virtual void setSelected(bool selected, bool animated = false);

  // The row height for a table: measured at the table's width the first time any cell of
  // this class asks, then the same for every cell of the class in the process. A class
  // whose height depends on its content overrides this.
  virtual double heightWithTableView(const QWidget* table);
  // Lays the cell out at `width` and gives the height of the first child of its content
  // view (0 when it has none).
  int heightWithTableViewWidth(int width);

  // The background a view draws (none when it draws none), and setting it (none: draws none).
  static std::optional<QColor> backgroundColor(const QWidget* view);
  static void setBackgroundColor(QWidget* view, std::optional<QColor> color);
  // Appends the backgrounds of `view` and all its descendants, depth first (a view before its
  // children, children in order).
  static void backgroundColorInSubviews(QWidget* view, Colors& colors);
  // Walks the same views in the same order, taking one entry off the front of `colors` for
  // each: a colour becomes that view's background, none leaves the view as it is. Stops when
  // the entries run out.
  static void setBackgroundColorsInSubviews(QWidget* view, Colors& colors);

  const Colors& highlightedColors() const { return highlightedColors_; }
  const Colors& selectedColors() const { return selectedColors_; }

  // The tint of a highlighted or selected row.
  static QColor rowTint();

 protected:
  // The stock row behaviour: the row is tinted while highlighted or selected and every view
  // inside loses its background then; the backgrounds come back when the row is neither.
  void applyRowState(bool highlighted, bool selected);

 private:
  void keepingInnerColors(Colors& colors, bool on, const std::function<void()>& apply);

  QWidget* contentView_;
  bool highlighted_ = false;
  bool selected_ = false;
  Colors highlightedColors_;
  Colors selectedColors_;
  // Backgrounds the row state cleared, to give back when it ends.
  std::vector<std::pair<QPointer<QWidget>, QColor>> clearedBackgrounds_;
};
