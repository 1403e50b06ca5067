/*
 * Tints a cell while it is highlighted or selected, and measures its row height. setHighlighted
 * and setSelected both go through keepingInnerColors, which when switching on records the colours
 * below parentView, lets applyRowState tint the cell and clear the backgrounds inside, then puts
 * the recorded colours back. Colours are matched to views by position alone, so capture and
 * restore must walk the tree in the same order, with no views added or removed in between.
 */
#include "ui/controls/BaseCell.h"

#include <QLayout>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>

#include "ui/kit/Appearance.h"
#include "ui/util/OVUtilityUi.h"

namespace {

std::map<std::string, double>& measuredHeights() {
  static std::map<std::string, double> heights;
  return heights;
}

QList<QWidget*> childWidgets(const QWidget* view) {
  return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void collectDescendants(QWidget* view, std::vector<QWidget*>& out) {
  for (QWidget* child : childWidgets(view)) {
    out.push_back(child);
    collectDescendants(child, out);
  }
}

}  // namespace

BaseCell::BaseCell(QWidget* parent) : QWidget(parent), contentView_(new QWidget(this)) {
  contentView_->setObjectName(QStringLiteral("contentView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(contentView_);
}

BaseCell::~BaseCell() = default;

QWidget* BaseCell::parentView() const {
  const QList<QWidget*> children = childWidgets(contentView_);
  return children.isEmpty() ? nullptr : children.front();
}

std::optional<QColor> BaseCell::backgroundColor(const QWidget* view) {
  if (!view->autoFillBackground()) return std::nullopt;
  return view->palette().color(view->backgroundRole());
}

void BaseCell::setBackgroundColor(QWidget* view, std::optional<QColor> color) {
  if (!color) {
    // Only the fill flag is cleared; the old colour stays in the palette, which is why
    // backgroundColor tests the flag first.
    view->setAutoFillBackground(false);
    return;
  }
  QPalette palette = view->palette();
  palette.setColor(view->backgroundRole(), *color);
  view->setPalette(palette);
  view->setAutoFillBackground(true);
}

void BaseCell::backgroundColorInSubviews(QWidget* view, Colors& colors) {
  colors.push_back(backgroundColor(view));
  for (QWidget* child : childWidgets(view)) backgroundColorInSubviews(child, colors);
}

namespace {

// Returns false once the entries have run out.
bool restoreColors(QWidget* view, BaseCell::Colors& colors, size_t& next) {
  // `next` is shared by the whole walk. For a view with children A and B, entries 0, 1 and 2 go to
  // the view, A and B. An entry of none is used up too, or the later colours would land on the
  // wrong views.
  if (next >= colors.size()) return false;
  if (const std::optional<QColor>& color = colors[next++]) BaseCell::setBackgroundColor(view, *color);
  for (QWidget* child : childWidgets(view))
    if (!restoreColors(child, colors, next)) return false;
  return true;
}

}  // namespace

void BaseCell::setBackgroundColorsInSubviews(QWidget* view, Colors& colors) {
  size_t next = 0;
  restoreColors(view, colors, next);
  colors.erase(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(next));
}

QColor BaseCell::rowTint() { return ui::Appearance::selectedRowFill(); }

void BaseCell::applyRowState(bool highlighted, bool selected) {
  highlighted_ = highlighted;
  selected_ = selected;
  const bool tinted = highlighted || selected;
  if (tinted) {
    setBackgroundColor(this, rowTint());
    std::vector<QWidget*> inner;
    collectDescendants(contentView_, inner);
    for (QWidget* view : inner) {
      // Only views that draw a background now are recorded, so a second call while tinted adds
      // nothing for those still cleared.
      if (const std::optional<QColor> color = backgroundColor(view)) {
        clearedBackgrounds_.emplace_back(view, *color);
        setBackgroundColor(view, std::nullopt);
      }
    }
  } else {
    setBackgroundColor(this, std::nullopt);
    // The pointer is null if the view was deleted meanwhile. A view that has a background again,
    // such as one keepingInnerColors restored, keeps it.
    for (auto& [view, color] : clearedBackgrounds_)
      if (view && !view->autoFillBackground()) setBackgroundColor(view, color);
    clearedBackgrounds_.clear();
  }
}

void BaseCell::keepingInnerColors(Colors& colors, bool on, const std::function<void()>& apply) {
  QWidget* parent = parentView();
  if (!on || !parent) {
    apply();
    return;
  }
  // The capture has to come before apply(), which clears these very backgrounds.
  colors.clear();
  // parentView itself is not kept; its children and all below them are.
  for (QWidget* child : childWidgets(parent)) backgroundColorInSubviews(child, colors);
  apply();
  // The walk reads a copy, and `colors` stays as the record that highlightedColors() or
  // selectedColors() gives out.
  Colors pending = colors;
  size_t next = 0;
  for (QWidget* child : childWidgets(parent))
    if (!restoreColors(child, pending, next)) break;
}

void BaseCell::setHighlighted(bool highlighted, bool /*animated*/) {
  keepingInnerColors(highlightedColors_, highlighted,
                     [&] { applyRowState(highlighted, selected_); });
}

void BaseCell::setSelected(bool selected, bool /*animated*/) {
  keepingInnerColors(selectedColors_, selected, [&] { applyRowState(highlighted_, selected); });
}

int BaseCell::heightWithTableViewWidth(int width) {
  OVUtility::heightWithWidth(this, width);
  const QWidget* first = parentView();
  return first ? first->height() : 0;
}

double BaseCell::heightWithTableView(const QWidget* table) {
  // typeid of *this names the most derived class, so each subclass gets its own entry.
  const std::string key = typeid(*this).name();
  auto& heights = measuredHeights();
  // A stored 0, as from a cell with an empty content view, counts as not measured and is tried
  // again.
  if (auto found = heights.find(key); found != heights.end() && found->second > 0) return found->second;
  const double height = heightWithTableViewWidth(table->width());
  heights[key] = height;
  return height;
}
