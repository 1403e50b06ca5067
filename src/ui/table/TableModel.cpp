/*
 * Answers a Qt view's questions about a two-level tree by asking the data source each time. An
 * index carries a row and an internal id; pathOf, index and parent convert between these and
 * section/row paths. Views must hear of a change just before and just after the source makes it,
 * so the append and remove calls take the source's change as a callback. While a row moves,
 * moving_ holds back other announcements and reloadAfterMove_ gathers them into one reload at the
 * end. A drag carries a path and ends in the same moveRow as the other moves.
 */
#include "ui/table/TableModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <utility>

namespace ui {

// internalId: 0 for a section's header row, section + 1 for the rows under it.

void TableModel::reload() {
  if (moving_) {
    reloadAfterMove_ = true;
    return;
  }
  beginResetModel();
  endResetModel();
}

void TableModel::relayout() {
  if (moving_) {
    // One flag serves both kinds of request, so a relayout asked for during a move comes out as a
    // full reload.
    reloadAfterMove_ = true;
    return;
  }
  // No persistent index is remapped between the two signals, so the rows must have kept their
  // number and order.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

void TableModel::appendRows(int section, int first, int last, const std::function<void()>& show) {
  if (moving_) {
    show();
    reloadAfterMove_ = true;
    return;
  }
  const QModelIndex parent = headerIndex(section);
  // beginInsertRows needs a real range under a real parent, so an empty range (first 3, last 2) or
  // an unknown section is not announced. `show` still runs, or the source's own change would be
  // lost.
  if (!parent.isValid() || last < first) {
    show();
    return;
  }
  beginInsertRows(parent, first, last);
  show();
  endInsertRows();
}

void TableModel::removeSectionRows(int section, int first, int last, const std::function<void()>& hide) {
  if (moving_) {
    hide();
    reloadAfterMove_ = true;
    return;
  }
  const QModelIndex parent = headerIndex(section);
  if (!parent.isValid() || last < first) {
    hide();
    return;
  }
  beginRemoveRows(parent, first, last);
  hide();
  endRemoveRows();
}

void TableModel::appendSections(int first, int last, const std::function<void()>& show) {
  if (moving_) {
    show();
    reloadAfterMove_ = true;
    return;
  }
  if (last < first) {
    show();
    return;
  }
  // Sections are top-level items, so their parent is the invalid root index.
  beginInsertRows({}, first, last);
  show();
  endInsertRows();
}

QModelIndex TableModel::indexFor(IndexPath path) const {
  // The section is tested first, so the source is asked for row counts of existing sections only;
  // without a source rowCount() is 0 and source_ is not touched.
  if (path.section < 0 || path.section >= rowCount() || path.row < 0 ||
      path.row >= source_->numberOfRows(path.section))
    return {};
  // Section 2, row 5 becomes row 5 with id 3. The + 1 keeps the rows of section 0 apart from the
  // headers, whose id is 0.
  return createIndex(path.row, 0, quintptr(path.section) + 1);
}

QModelIndex TableModel::headerIndex(int section) const {
  if (section < 0 || section >= rowCount()) return {};
  return createIndex(section, 0, quintptr(0));
}

// An invalid index gives {-1, -1}, so a negative row alone does not tell a header from no item at
// all; the section does.
IndexPath TableModel::pathOf(const QModelIndex& index) {
  if (!index.isValid()) return {-1, -1};
  if (index.internalId() == 0) return {index.row(), -1};
  return {int(index.internalId() - 1), index.row()};
}

QModelIndex TableModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row < rowCount() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
  if (parent.internalId() != 0) return {};
  return indexFor({parent.row(), row});
}

QModelIndex TableModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TableModel::rowCount(const QModelIndex& parent) const {
  if (!source_) return 0;
  // A negative count from the source is taken as none.
  if (!parent.isValid()) return std::max(0, source_->numberOfSections());
  if (parent.internalId() != 0) return 0;
  return std::max(0, source_->numberOfRows(parent.row()));
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const IndexPath path = pathOf(index);
  const bool header = path.row < 0;
  switch (role) {
    case IsHeaderRole:
      return header;
    case KindRole:
      return header ? source_->headerKind(path.section) : source_->cellKind(path);
    case DataRole:
      return header ? QVariant(source_->headerTitle(path.section)) : source_->cellData(path);
    case Qt::DisplayRole: {
      if (header) return source_->headerTitle(path.section);
      const QVariant value = source_->cellData(path);
      if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(QStringLiteral("title"));
      return value.toString();
    }
    default:
      return {};
  }
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const IndexPath path = pathOf(index);
  // A drop between two rows arrives with the header as its parent, so headers must accept drops,
  // though they can be neither selected nor dragged.
  if (path.row < 0) return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  if (!source_->isRowEnabled(path)) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  if (source_->canMoveRow(path)) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

bool TableModel::moveRow(IndexPath from, IndexPath to) {
  if (from.section != to.section || from == to || !indexFor(from).isValid() ||
      !indexFor(to).isValid() || !source_->canMoveRow(from))
    return false;
  const QModelIndex parent = headerIndex(from.section);
  // Qt counts the destination before the move; a row moving down lands before `to.row + 1`.
  const int destination = to.row > from.row ? to.row + 1 : to.row;
  // Row 1 moving to 3 is announced with destination 4, row 3 moving to 1 with destination 1.
  // moving_ is tested first, so a move asked for inside another is refused before anything is
  // announced.
  if (moving_ || !beginMoveRows(parent, from.row, from.row, parent, destination)) return false;
  moving_ = true;
  source_->moveRow(from, to);
  moving_ = false;
  endMoveRows();
  // The flag is cleared as it is read, so the next move does not reload again on account of this
  // one.
  if (std::exchange(reloadAfterMove_, false)) reload();
  return true;
}

bool TableModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                          const QModelIndex& destinationParent, int destinationChild) {
  if (count != 1 || !sourceParent.isValid() || sourceParent != destinationParent) return false;
  const int section = sourceParent.row();
  // Turns Qt's count from before the move back into the final place: row 1 with child 4 ends at 3.
  // Children 1 and 2 both give 1, where the row already is, and moveRow refuses that.
  const int to = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
  return moveRow({section, sourceRow}, {section, to});
}

namespace {
const QString kPathMime = QStringLiteral("application/x-orvalo-indexpath");
}

QStringList TableModel::mimeTypes() const { return {kPathMime}; }

QMimeData* TableModel::mimeData(const QModelIndexList& indexes) const {
  // With null the view starts no drag, so several rows at once, or a header, cannot be dragged.
  if (indexes.size() != 1) return nullptr;
  const IndexPath path = pathOf(indexes.front());
  if (path.row < 0) return nullptr;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // dropPaths reads the two numbers back in this order and width.
  out << qint32(path.section) << qint32(path.row);
  auto* data = new QMimeData;
  data->setData(kPathMime, bytes);
  return data;
}

bool TableModel::dropPaths(const QMimeData* data, int row, const QModelIndex& parent,
                           IndexPath* from, IndexPath* to) const {
  if (!data || !data->hasFormat(kPathMime) || !parent.isValid()) return false;
  QDataStream in(data->data(kPathMime));
  qint32 section = -1, fromRow = -1;
  in >> section >> fromRow;
  if (in.status() != QDataStream::Ok) return false;
  *from = {section, fromRow};
  const IndexPath target = pathOf(parent);
  if (target.row >= 0) {
    *to = target;  // onto a row: take its place
  } else {
    const int rows = source_->numberOfRows(target.section);
    // In a section of 5 rows, row 1 dropped before row 4 ends at 3, since taking it out shifts the
    // rows below up by one. Dropped on the header (row -1), `before` is 5 and it ends at 4, the
    // last place.
    const int before = row < 0 ? rows : std::min(row, rows);  // between rows (or at the end)
    *to = {target.section, before > from->row ? before - 1 : before};
  }
  // The source may have changed since the drag began, so both places are checked against its
  // present counts.
  return from->section == to->section && indexFor(*from).isValid() && indexFor(*to).isValid() &&
         source_->canMoveRow(*from);
}

bool TableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                 const QModelIndex& parent) const {
  IndexPath from, to;
  return action == Qt::MoveAction && dropPaths(data, row, parent, &from, &to);
}

bool TableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                              const QModelIndex& parent) {
  IndexPath from, to;
  if (action != Qt::MoveAction || !dropPaths(data, row, parent, &from, &to)) return false;
  // Dropped where it already is, the row needs no move; the drop still counts as handled, while
  // moveRow would return false.
  if (from == to) return true;
  return moveRow(from, to);
}

}  // namespace ui
