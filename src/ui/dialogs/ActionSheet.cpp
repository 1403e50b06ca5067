#include "ui/dialogs/ActionSheet.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>
#include <algorithm>
#include <memory>

#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

namespace ui {
namespace {

// The room a section title needs beside its text in the menu's frame.
constexpr int kTitleMargin = 40;

// A menu whose destructive entries are drawn in the destructive colour (the style knows
// nothing of them; a bold face alone looked like any other entry).
class SheetMenu final : public QMenu {
 public:
  using QMenu::QMenu;

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
    QMenu::initStyleOption(option, action);
    if (!action || !action->isEnabled() || !action->property("destructive").toBool()) return;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        option->palette.setColor(group, role, Appearance::destructive());
  }
};

}  // namespace

QMenu* ActionSheet::buildMenu(QWidget* parent) {
  auto* menu = new SheetMenu(parent);
  menu->setObjectName(QStringLiteral("ActionSheet"));
  // The style draws a section title against the frame's corner: room around the entries.
  menu->setContentsMargins(6, 6, 6, 6);
  if (!title_.isEmpty()) {
    // The style sizes a menu by its entries only: a longer title (a song's name) ran past the
    // frame, cut without an ellipsis. The menu widens for it, up to its window's width.
    const QFontMetrics metrics = menu->fontMetrics();
    const int room = parent ? parent->window()->width() - kTitleMargin : QWIDGETSIZE_MAX;
    const QString shown = metrics.elidedText(title_, Qt::ElideRight, std::max(0, room - kTitleMargin));
    menu->addSection(shown);
    menu->setMinimumWidth(std::max(0, std::min(room, metrics.horizontalAdvance(shown) + kTitleMargin)));
  }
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
