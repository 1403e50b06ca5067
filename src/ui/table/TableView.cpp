#include "ui/table/TableView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ui {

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
    painter->save();
    painter->setFont(option.font);
    table_->renderer(kind).paint(*painter, option.rect, index.data(TableModel::DataRole), state);
    painter->restore();
  }

 private:
  TableView* table_;
};

TableView::TableView(TableDataSource* source, QWidget* parent) : QWidget(parent) {
  renderers_[QStringLiteral("text")] = std::make_shared<TextCellRenderer>();
  renderers_[QStringLiteral("header")] = std::make_shared<HeaderRenderer>();

  model_ = new TableModel(source, this);
  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("oTableView"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setIndentation(0);
  tree_->setUniformRowHeights(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  tree_->setItemDelegate(new Delegate(this));
  tree_->setModel(model_);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Movable rows can be dragged within their section.
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDropIndicatorShown(true);
  tree_->setDragDropMode(QAbstractItemView::InternalMove);
  tree_->setDefaultDropAction(Qt::MoveAction);
  tree_->expandAll();
  connect(model_, &QAbstractItemModel::modelReset, tree_, &QTreeView::expandAll);
  connect(model_, &QAbstractItemModel::rowsInserted, tree_, &QTreeView::expandAll);
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    const IndexPath path = TableModel::pathOf(index);
    if (path.row >= 0 && (index.flags() & Qt::ItemIsSelectable))
      model_->dataSource()->didSelectRow(path);
  });
  connect(tree_, &QWidget::customContextMenuRequested, this, &TableView::showContextMenu);

  indexBar_ = new SectionIndexBar(this);
  connect(indexBar_, &SectionIndexBar::entrySelected, this, [this](int index, const QString& title) {
    const int section = model_->dataSource()->sectionForSectionIndexTitle(title, index);
    if (section >= 0) scrollToSection(section);
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tree_, 1);
  layout->addWidget(indexBar_);
  indexBar_->setTitles(source->sectionIndexTitles());
}

TableView::~TableView() = default;

void TableView::registerRenderer(const QString& kind, std::shared_ptr<const CellRenderer> renderer) {
  renderers_[kind] = std::move(renderer);
  tree_->doItemsLayout();
}

const CellRenderer& TableView::renderer(const QString& kind) const {
  auto it = renderers_.find(kind);
  // An unknown kind paints as text rather than not at all.
  return it != renderers_.end() ? *it->second : *renderers_.at(QStringLiteral("text"));
}

int TableView::heightOf(IndexPath path) const {
  if (path.section < 0) return 0;
  if (path.row < 0) return std::max(0, model_->dataSource()->headerHeight(path.section));
  return renderer(model_->dataSource()->cellKind(path)).height();
}

void TableView::reloadData() {
  model_->reload();
  indexBar_->setTitles(model_->dataSource()->sectionIndexTitles());
}

void TableView::scrollToSection(int section) {
  const QModelIndex header = model_->headerIndex(section);
  if (header.isValid()) tree_->scrollTo(header, QAbstractItemView::PositionAtTop);
}

void TableView::scrollToRow(IndexPath path) {
  const QModelIndex index = model_->indexFor(path);
  if (index.isValid()) tree_->scrollTo(index, QAbstractItemView::PositionAtTop);
}

std::unique_ptr<QMenu> TableView::editMenuFor(IndexPath path) {
  auto menu = std::make_unique<QMenu>(this);
  if (!model_->indexFor(path).isValid()) return menu;
  TableDataSource* source = model_->dataSource();
  const auto actions = source->editActions(path);
  for (size_t i = 0; i < actions.size(); ++i) {
    QAction* action = menu->addAction(actions[i].title);
    if (actions[i].destructive) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
    }
    connect(action, &QAction::triggered, this,
            [source, path, i] { source->commitEditAction(path, int(i)); });
  }
  if (source->canMoveRow(path)) {
    if (!actions.empty()) menu->addSeparator();
    const int rows = source->numberOfRows(path.section);
    QAction* up = menu->addAction(tr("Move Up"));
    up->setEnabled(path.row > 0);
    connect(up, &QAction::triggered, this,
            [this, path] { model_->moveRow(path, {path.section, path.row - 1}); });
    QAction* down = menu->addAction(tr("Move Down"));
    down->setEnabled(path.row + 1 < rows);
    connect(down, &QAction::triggered, this,
            [this, path] { model_->moveRow(path, {path.section, path.row + 1}); });
  }
  return menu;
}

void TableView::showContextMenu(const QPoint& pos) {
  const IndexPath path = TableModel::pathOf(tree_->indexAt(pos));
  if (path.row < 0) return;
  auto menu = editMenuFor(path);
  if (menu->isEmpty()) return;
  QMenu* shown = menu.release();
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->popup(tree_->viewport()->mapToGlobal(pos));
}

}  // namespace ui
