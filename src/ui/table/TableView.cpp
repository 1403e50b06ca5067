/*
 * Shows the model's sections in a scrolling list with a section index beside it, each row drawn by
 * the renderer registered for its kind. The delegate comes back to the table for heights,
 * renderers and edit controls, so sizes and painting draw on the same lookups. Edit controls are
 * not widgets but rectangles worked out on demand: the delegate paints them, and an event filter
 * tests presses against the delete one. The playing mark is a single widget, made on first need
 * and moved to whichever row reports it. Selection, edit actions and menus end in calls to the
 * data source, and moves go through the model.
 */
#include "ui/table/TableView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/dialogs/ActionSheet.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

namespace ui {

// Holds a plain pointer to the table, which is also its QObject parent and so outlives it in
// normal use. Each call works out the row's path and kind afresh; nothing about a row is kept
// between calls.
class TableView::Delegate final : public QStyledItemDelegate {
 public:
  explicit Delegate(TableView* table) : QStyledItemDelegate(table), table_(table) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {option.rect.width(), table_->heightOf(TableModel::pathOf(index))};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString kind = index.data(TableModel::KindRole).toString();
    CellState state;
    state.selected = option.state & QStyle::State_Selected;
    state.enabled = index.flags() & Qt::ItemIsEnabled;
    state.tickSeconds = table_->view_->tickSecondsOf(index);
    state.ticker = table_->renderer(kind).isTicker();
    state.notes = table_->view_->paintNotes();
    // The renderer may change pen, font or clipping; restoring before the edit controls are
    // painted keeps that out of them and out of the next row.
    painter->save();
    painter->setFont(option.font);
    const IndexPath path = TableModel::pathOf(index);
    const QRect deleteControl = table_->deleteControlRect(path);
    const QRect handle = table_->moveHandleRect(path);
    QRect row = option.rect;
    // The content gives way to the controls. QRect::right() is the last pixel inside, hence the +
    // 1: a control covering 0 to 39 lets the content start at 40. The handle on the other side
    // mirrors this with - 1.
    if (!deleteControl.isEmpty()) row.setLeft(deleteControl.right() + 1);
    if (!handle.isEmpty()) row.setRight(handle.left() - 1);
    table_->renderer(kind).paint(*painter, row, index.data(TableModel::DataRole), state);
    painter->restore();
    if (!deleteControl.isEmpty()) paintDeleteControl(*painter, deleteControl);
    if (!handle.isEmpty()) paintMoveHandle(*painter, handle);
  }

  // A red disc with a white bar, as a list in edit mode marks a row that can be deleted.
  static void paintDeleteControl(QPainter& painter, const QRect& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = 22;
    // QRect::center() names a whole pixel, and the added half centres the disc on the middle of
    // that pixel: centre x 20 gives a disc from 9.5 to 31.5, around 20.5.
    const QRectF disc(box.center().x() - side / 2.0 + 0.5, box.center().y() - side / 2.0 + 0.5, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::destructive());
    painter.drawEllipse(disc);
    painter.setBrush(Qt::white);
    // 5 taken off each side of the 22 leaves a bar 12 wide; a radius of half its height of 3 makes
    // its ends round.
    painter.drawRoundedRect(QRectF(disc.left() + 5, disc.center().y() - 1.5, side - 10, 3), 1.5, 1.5);
    painter.restore();
  }

  // Three grey bars: where a row is taken to be moved.
  static void paintMoveHandle(QPainter& painter, const QRect& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::secondaryText());
    const double width = 20, left = box.center().x() - width / 2 + 0.5;
    // For a centre y of 20 the bars start at 13, 19 and 25, each 2 high.
    for (int i = -1; i <= 1; ++i)
      painter.drawRoundedRect(QRectF(left, box.center().y() + 6 * i - 1, width, 2), 1, 1);
    painter.restore();
  }

 private:
  TableView* table_;
};

// The order matters: the built-in renderers and model_ must be in place before the view gets its
// model, because laying out may ask heightOf, which needs both. `source` must not be null, as its
// index titles are read at the end, and it has to outlive the table, which keeps using it without
// owning it.
TableView::TableView(TableDataSource* source, QWidget* parent) : QWidget(parent) {
  renderers_[QStringLiteral("text")] = std::make_shared<TextCellRenderer>();
  renderers_[QStringLiteral("header")] = std::make_shared<HeaderRenderer>();

  model_ = new TableModel(source, this);
  view_ = new SectionListView(this);
  view_->setObjectName(QStringLiteral("oTableView"));
  view_->setHeightSource([this](IndexPath path) { return heightOf(path); });
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setItemDelegate(new Delegate(this));
  view_->setModel(model_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Movable rows can be dragged within their section.
  view_->setDragEnabled(true);
  view_->setAcceptDrops(true);
  view_->setDropIndicatorShown(true);
  // Only drags begun in this view are accepted, so the section and row a drop carries belong to
  // this table's own model.
  view_->setDragDropMode(QAbstractItemView::InternalMove);
  view_->setDefaultDropAction(Qt::MoveAction);
  connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // Rows being edited are deleted and moved, not opened.
    if (editing_) return;
    const IndexPath path = TableModel::pathOf(index);
    // Headers have row -1 and disabled rows lack the selectable flag, so neither reaches
    // didSelectRow.
    if (path.row >= 0 && (index.flags() & Qt::ItemIsSelectable))
      model_->dataSource()->didSelectRow(path);
  });
  connect(view_, &QWidget::customContextMenuRequested, this, &TableView::showContextMenu);
  view_->setRowPainted([this](const QModelIndex& index, const RowNotes& notes) { placePlayingMark(index, notes); });
  // The mark moves with the rows it scrolls with; a row out of sight hides it until painted in
  // sight again, and rows that move take it away until the playing one is painted.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (playingMark_ && !playingMark_->isHidden() &&
        !view_->visualRect(markIndex_).intersects(view_->viewport()->rect()))
      playingMark_->hide();
  });
  // Each of these changes can put another row where the mark stands, so its last geometry can no
  // longer be relied on.
  connect(model_, &QAbstractItemModel::modelReset, this, &TableView::hidePlayingMark);
  connect(model_, &QAbstractItemModel::layoutChanged, this, &TableView::hidePlayingMark);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &TableView::hidePlayingMark);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &TableView::hidePlayingMark);
  connect(model_, &QAbstractItemModel::rowsMoved, this, &TableView::hidePlayingMark);

  indexBar_ = new SectionIndexBar(this);
  connect(indexBar_, &SectionIndexBar::entrySelected, this, [this](int index, const QString& title) {
    const int section = model_->dataSource()->sectionForSectionIndexTitle(title, index);
    if (section >= 0) scrollToSection(section);
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(indexBar_);
  indexBar_->setTitles(source->sectionIndexTitles());
}

TableView::~TableView() = default;

void TableView::hidePlayingMark() {
  if (playingMark_) playingMark_->hide();
}

// Called with each painted row's notes, where an empty rectangle means the row has no mark. Such a
// row hides the mark only if it was the one wearing it; without that test, an ordinary row painted
// after the playing one would take the mark away.
void TableView::placePlayingMark(const QModelIndex& index, const RowNotes& notes) {
  if (notes.playingMark.isEmpty()) {
    if (playingMark_ && markIndex_ == index) playingMark_->hide();
    return;
  }
  if (!playingMark_) {
    // The renderer of the first playing row makes the mark, and later rows reuse it whatever their
    // kind. If it makes none, the next marked row tries again.
    playingMark_ = renderer(index.data(TableModel::KindRole).toString()).makePlayingMark(view_->viewport());
    if (!playingMark_) return;
    // Drawn over the row, which still takes the clicks.
    playingMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  markIndex_ = index;
  if (playingMark_->geometry() != notes.playingMark) playingMark_->setGeometry(notes.playingMark);
  if (playingMark_->isHidden()) playingMark_->show();
}

void TableView::registerRenderer(const QString& kind, std::shared_ptr<const CellRenderer> renderer) {
  renderers_[kind] = std::move(renderer);
  // The cached pointer may refer to the renderer just replaced, which may be gone by now, or to
  // the text fallback used while this kind was unknown.
  lastRenderer_ = nullptr;
  bool followsWidth = false;
  bool ticker = false;
  // Worked out over all renderers rather than from the new one alone, since replacing a renderer
  // can also remove the last one that needed either setting.
  for (const auto& [name, registered] : renderers_) {
    followsWidth = followsWidth || registered->heightFollowsText();
    ticker = ticker || registered->isTicker();
  }
  view_->setLayoutFollowsWidth(followsWidth);
  if (ticker != view_->everyRowTicks()) view_->setEveryRowTicks(ticker);
  // Rows of this kind may have another height now.
  view_->relayout();
}

// The fallback relies on the "text" entry the constructor adds, since at() throws without it. The
// reference stays good only until that kind is registered again.
const CellRenderer& TableView::renderer(const QString& kind) const {
  auto it = renderers_.find(kind);
  // An unknown kind paints as text rather than not at all.
  return it != renderers_.end() ? *it->second : *renderers_.at(QStringLiteral("text"));
}

// Gives 0 for no section, the header's height for {s, -1}, and otherwise the height of the row's
// renderer. A header the source sets to 0 stays hidden even if its renderer wraps text, because
// the text is measured only when the fixed height is above 0.
int TableView::heightOf(IndexPath path) const {
  if (path.section < 0) return 0;
  if (path.row < 0) {
    TableDataSource* source = model_->dataSource();
    const int fixed = std::max(0, source->headerHeight(path.section));
    // A header that wraps its texts is as tall as they are at the list's width.
    const CellRenderer& header = renderer(source->headerKind(path.section));
    if (fixed > 0 && header.heightFollowsText())
      return header.heightFor(source->headerTitle(path.section), view_->viewport()->width(), view_->font());
    return fixed;
  }
  const QString kind = model_->dataSource()->cellKind(path);
  // Neighbouring rows often share a kind, so the last lookup is kept: in a run of a hundred "text"
  // rows the map is searched once.
  if (!lastRenderer_ || kind != lastKind_) {
    lastKind_ = kind;
    lastRenderer_ = &renderer(kind);
  }
  // The cell's data is fetched only for renderers whose height depends on it; the others answer
  // without it.
  if (lastRenderer_->heightFollowsText())
    return lastRenderer_->heightFor(model_->dataSource()->cellData(path), view_->viewport()->width(), view_->font());
  return lastRenderer_->height();
}

// The index titles are not part of the model, so its reset does not refresh the bar and they are
// read again here. During a row move the model's reset waits, but the titles are set at once.
void TableView::reloadData() {
  model_->reload();
  indexBar_->setTitles(model_->dataSource()->sectionIndexTitles());
}

// The model's layoutChanged also hides the playing mark, and the repaint asked for here lets the
// playing row put it back.
void TableView::relayoutRows() {
  model_->relayout();
  view_->viewport()->update();
}

void TableView::scrollToSection(int section) {
  const QModelIndex header = model_->headerIndex(section);
  if (header.isValid()) view_->scrollTo(header, QAbstractItemView::PositionAtTop);
}

// A path that no longer exists leaves the scroll position as it is.
void TableView::scrollToRow(IndexPath path) {
  const QModelIndex index = model_->indexFor(path);
  if (index.isValid()) view_->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void TableView::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  // Two filters are needed because mouse presses arrive at the viewport and keys at the view
  // itself. They are installed only while editing.
  if (editing) {
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
  } else {
    view_->viewport()->removeEventFilter(this);
    view_->removeEventFilter(this);
  }
  // Row heights do not depend on edit mode, so a repaint is enough to show or remove the controls.
  view_->viewport()->update();
}

// Returns the position of the first destructive action in the source's list, which is the number
// commitEditAction expects: for Rename, Delete with only Delete destructive it is 1. Headers,
// missing rows and rows without such an action give -1.
int TableView::destructiveActionOf(IndexPath path) const {
  if (path.row < 0 || !model_->indexFor(path).isValid()) return -1;
  const auto actions = model_->dataSource()->editActions(path);
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i].destructive) return int(i);
  return -1;
}

// Used both to paint the control and to test presses, so the two always agree. The rectangle is in
// viewport coordinates and spans the whole row height, giving a larger target than the disc; an
// empty one means the row has no control.
QRect TableView::deleteControlRect(IndexPath path) const {
  if (!editing_ || destructiveActionOf(path) < 0) return {};
  const QRect row = view_->visualRect(model_->indexFor(path));
  return QRect(row.left(), row.top(), kEditControlWidth, row.height());
}

QRect TableView::moveHandleRect(IndexPath path) const {
  if (!editing_ || path.row < 0 || !model_->indexFor(path).isValid() || !model_->dataSource()->canMoveRow(path))
    return {};
  const QRect row = view_->visualRect(model_->indexFor(path));
  // right() is the last pixel inside the row, so for a row covering 0 to 399 and a control 40 wide
  // the left edge is 399 + 1 - 40 = 360.
  return QRect(row.right() + 1 - kEditControlWidth, row.top(), kEditControlWidth, row.height());
}

// Looks the action up again rather than taking a number from the caller, so it matches the
// source's list at this moment. Telling the model about a removed row is left to the source.
void TableView::commitDestructive(IndexPath path) {
  const int action = destructiveActionOf(path);
  if (action >= 0) model_->dataSource()->commitEditAction(path, action);
}

bool TableView::eventFilter(QObject* watched, QEvent* event) {
  if (!editing_) return QWidget::eventFilter(watched, event);
  if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    const QPoint at = press->position().toPoint();
    const IndexPath path = TableModel::pathOf(view_->indexAt(at));
    // A press on blank space gives the path {-1, -1}, whose control rectangle is empty and
    // contains no point.
    if (press->button() == Qt::LeftButton && deleteControlRect(path).contains(at)) {
      commitDestructive(path);
      // Taking the press here keeps the view from also selecting the row or starting a drag on it.
      return true;
    }
  } else if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat is ignored, so holding the key down does not delete one row after another.
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && !key->isAutoRepeat()) {
      const QModelIndex current = view_->currentIndex();
      if (current.isValid() && destructiveActionOf(TableModel::pathOf(current)) >= 0) {
        commitDestructive(TableModel::pathOf(current));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// For a row that does not exist the menu comes back empty, not null, and showContextMenu tests for
// that.
std::unique_ptr<QMenu> TableView::editMenuFor(IndexPath path) {
  if (!model_->indexFor(path).isValid()) return std::make_unique<QMenu>(this);
  TableDataSource* source = model_->dataSource();
  const auto edits = source->editActions(path);
  std::vector<ActionSheet::Action> actions;
  // Kept in the order of the source's list, because the chosen index goes straight to
  // commitEditAction; a negative index commits nothing.
  for (const EditAction& edit : edits) actions.push_back({edit.title, true, edit.destructive});
  // Drawn as every menu of the program is, destructive entries in their colour.
  std::unique_ptr<QMenu> menu(ActionSheet(QString(), std::move(actions), [source, path](int index) {
                                if (index >= 0) source->commitEditAction(path, index);
                              }).buildMenu(this));
  if (source->canMoveRow(path)) {
    if (!edits.empty()) menu->addSeparator();
    const int rows = source->numberOfRows(path.section);
    QAction* up = menu->addAction(Strings::ids("IDS_MENU_MOVE_UP"));
    up->setEnabled(path.row > 0);
    connect(up, &QAction::triggered, this,
            [this, path] { model_->moveRow(path, {path.section, path.row - 1}); });
    QAction* down = menu->addAction(Strings::ids("IDS_MENU_MOVE_DOWN"));
    // With 5 rows the last is row 4, and 4 + 1 < 5 fails, so Down is disabled there as Up is on
    // row 0. The path is captured when the menu is built; if the rows change before the choice,
    // moveRow checks it again.
    down->setEnabled(path.row + 1 < rows);
    connect(down, &QAction::triggered, this,
            [this, path] { model_->moveRow(path, {path.section, path.row + 1}); });
  }
  return menu;
}

void TableView::showContextMenu(const QPoint& pos) {
  const IndexPath path = TableModel::pathOf(view_->indexAt(pos));
  if (path.row < 0 || !model_->indexFor(path).isValid()) return;
  // The row's own menu comes first; the edit menu is built only when the source says it has shown
  // none.
  if (model_->dataSource()->showRowMenu(path, view_->viewport()->mapToGlobal(pos))) return;
  auto menu = editMenuFor(path);
  if (menu->isEmpty()) return;
  // popup() returns while the menu is still open, so the unique_ptr would destroy it at the end of
  // this function. It is released, and the menu deletes itself on closing.
  QMenu* shown = menu.release();
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->popup(view_->viewport()->mapToGlobal(pos));
}

}  // namespace ui
