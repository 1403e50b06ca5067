#include "ui/dialogs/ActionSheet.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTimer>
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
// The room an entry needs beside its text (the style's margins and the menu's frame).
constexpr int kEntryMargin = 60;
// A cut entry under the resting pointer moves one character at this pace, as cut list rows do.
constexpr int kTickerStepMs = 150;
constexpr int kTickerPauseSteps = 8;

// Each entry cut with an ellipsis to `room` pixels where it is longer, its whole text then its
// tooltip (and what scrolls under the pointer).
void fitEntries(QMenu* menu, int room) {
  room = std::max(40, room);
  menu->setProperty("entryRoom", room);
  for (QAction* action : menu->actions()) {
    const QString whole = action->property("wholeText").toString();
    if (action->isSeparator() || whole.isEmpty()) continue;
    QFont font = menu->font();
    font.setBold(action->property("destructive").toBool());
    const QString cut = QFontMetrics(font).elidedText(whole, Qt::ElideRight, room);
    action->setText(Strings::literal(cut));
    action->setToolTip(cut != whole ? whole : QString());
    action->setProperty("cutText", cut != whole ? Strings::literal(cut) : QString());
  }
}

// A cut entry scrolls its whole text while the pointer rests on it (its tooltip holds it too).
void tickOver(QMenu* menu, QAction* action, int room) {
  auto* timer = menu->findChild<QTimer*>(QStringLiteral("ActionSheetTicker"));
  if (!timer) {
    timer = new QTimer(menu);
    timer->setObjectName(QStringLiteral("ActionSheetTicker"));
    timer->setInterval(kTickerStepMs);
  }
  // The entry left behind shows its cut text again.
  if (QAction* was = qobject_cast<QAction*>(timer->property("action").value<QObject*>());
      was && was != action && !was->property("cutText").toString().isEmpty())
    was->setText(was->property("cutText").toString());
  timer->stop();
  QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
  timer->setProperty("action", QVariant::fromValue<QObject*>(action));
  if (!action || action->property("cutText").toString().isEmpty()) return;
  const QString whole = action->property("wholeText").toString();
  const QString loop = whole + QStringLiteral("     ") + whole;
  auto step = std::make_shared<int>(-kTickerPauseSteps);
  QObject::connect(timer, &QTimer::timeout, action, [menu, action, room, loop, whole, step] {
    ++*step;
    if (*step <= 0) return;
    const int at = *step % int(whole.size() + 5);
    if (at == 0) *step = -kTickerPauseSteps;
    QFont font = menu->font();
    font.setBold(action->property("destructive").toBool());
    action->setText(Strings::literal(QFontMetrics(font).elidedText(loop.mid(at), Qt::ElideRight, room)));
  });
  timer->start();
}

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
  // Every entry fits its window: a longer one (an 85-character player name) is cut with an
  // ellipsis, scrolls under the resting pointer and is whole in its tooltip, as list rows are.
  const int entryRoom = parent ? std::max(80, parent->window()->width() - kEntryMargin) : QWIDGETSIZE_MAX;
  menu->setToolTipsVisible(true);
  for (size_t i = 0; i < actions_.size(); ++i) {
    const Action& a = actions_[i];
    QAction* action = menu->addAction(Strings::literal(a.title));
    action->setProperty("wholeText", a.title);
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
  fitEntries(menu, entryRoom);
  QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction* action) {
    tickOver(menu, action, menu->property("entryRoom").toInt());
  });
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
  // Centred on the anchor (the window's centre when the anchor is the window), and kept inside
  // the anchor's window: one centred on a button of the title bar reached up over the window's
  // own title.
  QPoint at;
  if (anchor) at = anchor->mapToGlobal(anchor->rect().center());
  QSize size = menu->sizeHint();
  // The style's frame and margins around the entries are its own: what still stands past the
  // window's sides is taken from the entries' room.
  for (int tries = 0; anchor && size.width() > anchor->window()->width() && tries < 8; ++tries) {
    // An ellipsis falls between characters: a little more than the excess each time.
    fitEntries(menu, menu->property("entryRoom").toInt() - (size.width() - anchor->window()->width()) - 4 * (tries + 1));
    size = menu->sizeHint();
  }
  // A ticking entry keeps the width the menu opened with.
  menu->setMinimumWidth(size.width());
  QPoint topLeft = at - QPoint(size.width() / 2, size.height() / 2);
  if (anchor) {
    const QWidget* window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    topLeft.setX(std::max(inside.left(), std::min(topLeft.x(), inside.right() + 1 - size.width())));
    topLeft.setY(std::max(inside.top(), std::min(topLeft.y(), inside.bottom() + 1 - size.height())));
  }
  menu->popup(topLeft);
  return menu;
}

}  // namespace ui
