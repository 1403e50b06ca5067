// A sectioned table over a TableDataSource: sections as painted header rows with their rows
// under them, fixed heights per cell kind, a section index bar beside it, edit actions as the
// row's context menu (with Move up/down for movable rows), and a tap reported to the data
// source. In edit mode a row with a destructive edit action shows a delete control at its left
// and a movable row a handle at its right: the desktop's visible form of a list being edited.
#pragma once

#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <map>
#include <memory>

#include "ui/table/CellRenderer.h"
#include "ui/table/SectionIndexBar.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"

namespace ui {

class TableView : public QWidget {
  Q_OBJECT
 public:
  explicit TableView(TableDataSource* source, QWidget* parent = nullptr);
  ~TableView() override;

  // Renderers by cell kind; "text" and "header" are there from the start.
  void registerRenderer(const QString& kind, std::shared_ptr<const CellRenderer> renderer);
  const CellRenderer& renderer(const QString& kind) const;
  bool hasRenderer(const QString& kind) const { return renderers_.count(kind) != 0; }
  // The height of a row or of a section header (path.row -1), as the view lays it out.
  int heightOf(IndexPath path) const;

  void reloadData();
  // For rows whose number and kinds are unchanged: heights and contents again, row widgets kept.
  void relayoutRows();
  void scrollToSection(int section);
  void scrollToRow(IndexPath path);

  // Edit mode: a click on a row's delete control, or Delete on the current row, commits the
  // row's (first) destructive edit action; rows are dragged by their handle; a click elsewhere
  // on a row opens nothing.
  void setEditing(bool editing);
  bool isEditing() const { return editing_; }
  // Where a row's delete control and handle are drawn in edit mode (empty when it has none),
  // in the view's viewport.
  QRect deleteControlRect(IndexPath path) const;
  QRect moveHandleRect(IndexPath path) const;
  static constexpr int kEditControlWidth = 44;

  // The context menu of a row: its edit actions, then Move up/down when it can move; empty
  // when it has none. Not shown: the view pops it up on a context-menu request.
  std::unique_ptr<QMenu> editMenuFor(IndexPath path);

  TableModel* model() const { return model_; }
  SectionListView* view() const { return view_; }
  SectionIndexBar* indexBar() const { return indexBar_; }
  // The animated playing mark laid over the playing row (made by its renderer once a row notes
  // one); none until then.
  QWidget* playingMark() const { return playingMark_; }

 private:
  class Delegate;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showContextMenu(const QPoint& pos);
  // The index of the row's first destructive edit action; -1 when it has none.
  int destructiveActionOf(IndexPath path) const;
  void commitDestructive(IndexPath path);
  void placePlayingMark(const QModelIndex& index, const RowNotes& notes);
  void hidePlayingMark();

  TableModel* model_;
  SectionListView* view_;
  SectionIndexBar* indexBar_;
  std::map<QString, std::shared_ptr<const CellRenderer>> renderers_;
  // The renderer of the kind asked last: neighbouring rows are mostly of one kind.
  mutable QString lastKind_;
  mutable const CellRenderer* lastRenderer_ = nullptr;
  QPointer<QWidget> playingMark_;
  QPersistentModelIndex markIndex_;
  bool editing_ = false;
};

}  // namespace ui
