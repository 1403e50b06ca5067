/*
 * Drives the main window with synthetic mouse events, so that a screen is reached through the
 * program's own handlers. The steps settle pending events before looking for the next widget,
 * because a click may only queue the work that shows it. A scenario starts with
 * showProgramWindow(); the other steps act on what is visible by then.
 */
#include "ReachSteps.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMouseEvent>
#include <QPushButton>
#include <QRect>
#include <QToolButton>

#include "Scenarios.h"
#include "app/MainWindow.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableView.h"

namespace shots::reach {

MainWindow* showProgramWindow(Stage& stage, QSize size, MusicPlayManager& manager) {
  // Installed before the window is constructed and cleared when it is destroyed, so `manager` must
  // outlive the window.
  shell::installListPlayManager(&manager);
  auto* window = new MainWindow(false, stage.window);
  window->setWindowFlag(Qt::Window);
  window->setGeometry(QRect(QPoint(0, 0), size));
  window->show();
  stage.captured = window;
  QObject::connect(window, &QObject::destroyed, [] { shell::installListPlayManager(nullptr); });
  ui::settle();
  return window;
}

void click(QWidget* widget, QPoint at) {
  if (!widget) return;
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // On release the set of held buttons is already empty, while the button that caused the event
    // is still the left one.
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
  ui::settle();
}

void click(QWidget* widget) {
  if (widget) click(widget, widget->rect().center());
}

void clickRow(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->tableView()) return;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return;
  // The row's rectangle is read only after scrolling has settled; taken earlier, it could lie
  // outside the viewport.
  view->scrollTo(index);
  ui::settle();
  click(view->viewport(), view->visualRect(index).center());
}

settingsui::OvUIUXSettingViewController* openSettings(MainWindow* window) {
  click(window->tabs()->itemButton(TabTypeHome));
  QAction* settingsAction = nullptr;
  // Hidden home lists are passed over; if several match, the last one found wins.
  for (auto* c : window->findChildren<shell::ListContainerViewController*>())
    if (c->isVisible() && c->viewType() == ViewTypeHomeView && !c->navigationItem().rightActions.isEmpty())
      settingsAction = c->navigationItem().rightActions.front();
  QToolButton* button = nullptr;
  // The button is known by its action, not its text, so this works in both languages. Without an
  // action nothing matches and the click does nothing.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* b = qobject_cast<QToolButton*>(widget); b && b->isVisible() && settingsAction && b->defaultAction() == settingsAction)
      button = b;
  click(button);
  return shownWidget<settingsui::OvUIUXSettingViewController>();
}

}  // namespace shots::reach
