#include "ui/kit/PageStack.h"

#include <QResizeEvent>
#include <algorithm>

namespace ui {
namespace {

// A page's least size as a layout takes it: its hints by its size policy, its own minimum first.
QSize smartMinimumSize(const QWidget* w) {
  const QSizePolicy policy = w->sizePolicy();
  const QSize hint = w->sizeHint(), minimumHint = w->minimumSizeHint();
  QSize s(0, 0);
  if (policy.horizontalPolicy() != QSizePolicy::Ignored)
    s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? minimumHint.width()
                                                                   : std::max(hint.width(), minimumHint.width()));
  if (policy.verticalPolicy() != QSizePolicy::Ignored)
    s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? minimumHint.height()
                                                                  : std::max(hint.height(), minimumHint.height()));
  s = s.boundedTo(w->maximumSize());
  if (w->minimumWidth() > 0) s.setWidth(w->minimumWidth());
  if (w->minimumHeight() > 0) s.setHeight(w->minimumHeight());
  return s.expandedTo(QSize(0, 0));
}

}  // namespace

PageStack::PageStack(QWidget* parent) : QWidget(parent) {}

void PageStack::prune() {
  std::erase_if(pages_, [](const QPointer<QWidget>& p) { return p.isNull(); });
}

void PageStack::addWidget(QWidget* page) {
  if (!page || indexOf(page) >= 0) return;
  prune();
  page->hide();
  if (page->parentWidget() != this) page->setParent(this);
  page->setGeometry(rect());
  pages_.emplace_back(page);
  updateGeometry();
}

void PageStack::removeWidget(QWidget* page) {
  const int at = indexOf(page);
  if (at < 0) return;
  pages_.erase(pages_.begin() + at);
  if (current_ == page) current_ = nullptr;
  page->hide();
  updateGeometry();
}

int PageStack::indexOf(const QWidget* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] && pages_[i] == page) return int(i);
  return -1;
}

int PageStack::count() const {
  return int(std::count_if(pages_.begin(), pages_.end(), [](const QPointer<QWidget>& p) { return !p.isNull(); }));
}

void PageStack::setCurrentWidget(QWidget* page) {
  if (!page || page == current_ || indexOf(page) < 0) return;
  QWidget* previous = current_;
  QWidget* focused = window()->focusWidget();
  const bool focusOnOldPage = focused && previous && previous->isAncestorOf(focused);
  if (previous) {
    // Focus left on a page being hidden sends Qt through the window's whole focus chain for
    // the next widget to take it; it goes into the new page below instead.
    if (focusOnOldPage) focused->clearFocus();
    previous->clearFocus();
    previous->hide();
  }
  current_ = page;
  page->setGeometry(rect());
  page->raise();
  page->show();
  if (!focusOnOldPage) return;
  // The page's own focus widget, else its first child that takes focus by tab, else the page.
  if (QWidget* own = page->focusWidget()) {
    own->setFocus();
    return;
  }
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisibleTo(page) && w->isEnabled()) {
      w->setFocus();
      return;
    }
  }
  page->setFocus();
}

QSize PageStack::sizeHint() const {
  QSize s(0, 0);
  for (const auto& page : pages_) {
    if (!page) continue;
    QSize hint = page->sizeHint();
    if (page->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) hint.setWidth(0);
    if (page->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) hint.setHeight(0);
    s = s.expandedTo(hint);
  }
  return s;
}

QSize PageStack::minimumSizeHint() const {
  QSize s(0, 0);
  for (const auto& page : pages_)
    if (page) s = s.expandedTo(smartMinimumSize(page));
  return s;
}

void PageStack::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every page keeps the stack's size, so the one shown next needs no layout of its own first.
  for (const auto& page : pages_)
    if (page) page->setGeometry(rect());
}

}  // namespace ui
