#include "ui/dialogs/ActionSheet.h"

#include <QWidgetAction>
#include <QLabel>
#include <memory>

#include "ui/stores/Strings.h"

namespace ui {

QMenu* ActionSheet::buildMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ActionSheet"));
  if (!title_.isEmpty()) menu->addSection(title_);
  auto chosen = std::make_shared<bool>(false);
  Handler handler = handler_;
  for (size_t i = 0; i < actions_.size(); ++i) {
    const Action& a = actions_[i];
    QAction* action = menu->addAction(Strings::literal(a.title));
    action->setObjectName(QStringLiteral("oActionSheetItem%1").arg(i));
    action->setEnabled(a.enabled);
    if (a.destructive) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
      action->setProperty("destructive", true);
    }
    QObject::connect(action, &QAction::triggered, menu, [handler, chosen, i] {
      if (*chosen) return;
      *chosen = true;
      if (handler) handler(int(i));
    });
  }
  // Closing without a choice answers -1; a choice closes the menu after its trigger, so the
  // close is queued behind it.
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, handler, chosen] {
    QMetaObject::invokeMethod(menu, [handler, chosen] {
      if (*chosen) return;
      *chosen = true;
      if (handler) handler(-1);
    }, Qt::QueuedConnection);
  });
  return menu;
}

QMenu* ActionSheet::showFrom(QWidget* anchor) {
  QMenu* menu = buildMenu(anchor);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Centred on the anchor (the window's centre when the anchor is the window).
  QPoint at;
  if (anchor) at = anchor->mapToGlobal(anchor->rect().center());
  const QSize size = menu->sizeHint();
  menu->popup(at - QPoint(size.width() / 2, size.height() / 2));
  return menu;
}

}  // namespace ui
