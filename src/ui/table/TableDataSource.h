// What a sectioned table asks of the screen that fills it (the phone table's data source and
// delegate in one): sections and rows, each row's cell kind and data, header titles and
// heights, the section index, selection, edit actions and moves. Defaults make a plain
// one-section table with nothing editable.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "ui/table/IndexPath.h"

namespace ui {

struct EditAction {
  QString title;
  bool destructive = false;
};

class TableDataSource {
 public:
  virtual ~TableDataSource() = default;

  virtual int numberOfSections() const { return 1; }
  virtual int numberOfRows(int section) const = 0;
  // The registered renderer of this kind paints the row and fixes its height.
  virtual QString cellKind(IndexPath) const { return QStringLiteral("text"); }
  // What the renderer paints; the "text" kind takes a string or a map of "title", "subtitle".
  virtual QVariant cellData(IndexPath) const = 0;
  virtual bool isRowEnabled(IndexPath) const { return true; }

  // A header of height 0 is not shown.
  virtual int headerHeight(int section) const { return 0; }
  virtual QString headerTitle(int section) const { return {}; }
  // The registered renderer of this kind paints the section's header (its data: the title).
  virtual QString headerKind(int section) const { return QStringLiteral("header"); }

  // The section index beside the table; empty: none.
  virtual QStringList sectionIndexTitles() const { return {}; }
  // The section an index entry leads to; -1: stay.
  virtual int sectionForSectionIndexTitle(const QString& title, int index) const { return index; }

  virtual void didSelectRow(IndexPath) {}

  // Edit actions, offered as the row's context menu.
  virtual std::vector<EditAction> editActions(IndexPath) const { return {}; }
  virtual void commitEditAction(IndexPath, int actionIndex) {}
  // A right-click: the row's own menu popped up at `globalPos` in place of the edit actions'
  // menu; false when the row has none of its own.
  virtual bool showRowMenu(IndexPath, QPoint /*globalPos*/) { return false; }

  // Reordering inside a section.
  virtual bool canMoveRow(IndexPath) const { return false; }
  virtual void moveRow(IndexPath from, IndexPath to) {}
};

}  // namespace ui
