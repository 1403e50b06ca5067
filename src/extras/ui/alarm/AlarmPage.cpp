/*
 * Builds a scrolling page and swaps it in for a screen's table; makePage comes first, then the
 * caller fills the column, then showInPlaceOfTable.
 */
#include "extras/ui/alarm/AlarmPage.h"

#include <QBoxLayout>
#include <QScrollArea>

#include "shell/list/OvTableViewController.h"
#include "ui/table/TableView.h"

namespace alarmpage {

QVBoxLayout* makePage(QScrollArea& area, int spacing, QWidget** page) {
  area.setObjectName(QStringLiteral("oScrollView"));
  area.setWidgetResizable(true);
  area.setFrameShape(QFrame::NoFrame);
  *page = new QWidget;
  auto* column = new QVBoxLayout(*page);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(spacing);
  return column;
}

void showInPlaceOfTable(shell::OvTableViewController& screen, QScrollArea& area, QWidget* page) {
  // The scroll area takes ownership of the page, which had no parent until now.
  area.setWidget(page);
  // The table keeps no room: the screen's own page takes its place.
  screen.tableView()->hide();
  // The stretch of 1 lets the area take the room left over.
  if (auto* box = qobject_cast<QBoxLayout*>(screen.layout())) {
    box->removeWidget(screen.tableView());
    box->insertWidget(0, &area, 1);
  }
}

}  // namespace alarmpage
