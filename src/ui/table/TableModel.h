// The item model of a TableView: sections as top-level items (their header rows) and rows as
// their children, read from a TableDataSource. Holds no copy of the data: a reload resets it.
#pragma once

#include <QAbstractItemModel>
#include <functional>

#include "ui/table/TableDataSource.h"

namespace ui {

class TableModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, DataRole, IsHeaderRole };

  explicit TableModel(TableDataSource* source, QObject* parent = nullptr)
      : QAbstractItemModel(parent), source_(source) {}

  // Asked while a row moves (a data source that reloads from its own moveRow), the reload waits
  // for the end of the move: a reset inside a move's announcements leaves the views' indexes
  // pointing at rows that are gone.
  void reload();
  // The same rows, laid out and painted again: unlike a reload, the views keep their row widgets.
  void relayout();
  // Rows the data source adds at its end, told without a reset so that the view keeps its
  // place, selection and row widgets: rows first..last of `section`, or sections first..last.
  // `show` makes them part of the data source's counts, between the two announcements.
  void appendRows(int section, int first, int last, const std::function<void()>& show);
  void appendSections(int first, int last, const std::function<void()>& show);
  // Rows first..last of `section` the data source drops, told in one batch without a reset;
  // `hide` takes them out of its counts, between the two announcements.
  void removeSectionRows(int section, int first, int last, const std::function<void()>& hide);
  TableDataSource* dataSource() const { return source_; }

  QModelIndex indexFor(IndexPath path) const;
  QModelIndex headerIndex(int section) const;
  // The path of a row index; the header of section s gives {s, -1}.
  static IndexPath pathOf(const QModelIndex& index);

  // Moves one row inside its section through the data source's moveRow.
  bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                const QModelIndex& destinationParent, int destinationChild) override;
  bool moveRow(IndexPath from, IndexPath to);

  // Dragging a movable row within its section: the drag carries its path, the drop moves it
  // through moveRow (between rows: to that place; onto a row: to that row's place).
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The source and target of a drop, or false when it is not a move inside one section.
  bool dropPaths(const QMimeData* data, int row, const QModelIndex& parent, IndexPath* from,
                 IndexPath* to) const;

  TableDataSource* source_;
  bool moving_ = false;
  bool reloadAfterMove_ = false;
};

}  // namespace ui
