/*
 * Puts a label over the window as its child and finds it again through the window's child list,
 * not a stored pointer. A new notice first hides the visible one and queues its deletion. The
 * label follows the window's resizes through an event filter until a delayed call removes it.
 */
#include "app/PassingNotice.h"

#include <QEvent>
#include <algorithm>

#include "ui/stores/TypeScale.h"

namespace {
constexpr int kMargin = 24;
// Clear of the tab bar and the controls along the window's bottom edge.
constexpr int kBottom = 72;
constexpr int kPadding = 12;
}  // namespace

PassingNotice* PassingNotice::shownIn(QWidget* window) {
  if (!window) return nullptr;
  for (auto* notice : window->findChildren<PassingNotice*>(QString(), Qt::FindDirectChildrenOnly))
    if (notice->isVisible()) return notice;
  return nullptr;
}

PassingNotice* PassingNotice::show(QWidget* window, const QString& text, ui::Scheduler* scheduler) {
  if (!window) return nullptr;
  if (PassingNotice* old = shownIn(window)) {
    // Deletion waits for the event loop, so hiding is what keeps shownIn from finding the old
    // notice meanwhile.
    old->hide();
    old->deleteLater();
  }
  auto* notice = new PassingNotice(window, text, scheduler);
  // Qualified, since the static show hides the inherited one.
  notice->QLabel::show();
  notice->raise();
  return notice;
}

PassingNotice::PassingNotice(QWidget* window, const QString& text, ui::Scheduler* scheduler)
    : QLabel(text, window), hide_(scheduler) {
  setObjectName(QStringLiteral("passingNotice"));
  // It informs; the clicks and keys stay with what is under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setWordWrap(true);
  setAlignment(Qt::AlignCenter);
  setFont(ui::TypeScale::font(14));
  setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  setStyleSheet(QStringLiteral("QLabel#passingNotice { background: rgba(30, 30, 30, 230); color: white; border-radius: 8px; }"));
  window->installEventFilter(this);
  place();
  // Becomes null if the window deletes its child before the time is up.
  QPointer<PassingNotice> self(this);
  hide_.schedule(kShownFor, [self] {
    if (!self) return;
    self->hide();
    self->deleteLater();
  });
}

bool PassingNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QLabel::eventFilter(watched, event);
}

void PassingNotice::place() {
  QWidget* window = parentWidget();
  // A window 800 wide gives 480 at x 160; one 400 wide gives 352 at x 24.
  const int width = std::min(window->width() - 2 * kMargin, 480);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((window->width() - width) / 2, window->height() - kBottom - height, width, height);
}
