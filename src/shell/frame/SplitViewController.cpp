#include "shell/frame/SplitViewController.h"

#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "shell/FormFactor.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/WholeTextWidth.h"

namespace shell {

SplitViewController::SplitViewController(ui::NavStack* primary, DetailMaker makeDetail, QWidget* parent)
    : ui::Screen(parent), folded_(!isPad()), makeDetail_(std::move(makeDetail)), primary_(primary) {
  // Made folded, the page beside the list is made once the window widens.
  secondary_ = folded_ || !makeDetail_ ? new ui::NavStack : makeDetail_();
  setUp();
}

SplitViewController::SplitViewController(ui::NavStack* primary, ui::NavStack* secondary, QWidget* parent)
    : ui::Screen(parent), folded_(!isPad()), primary_(primary), secondary_(secondary) {
  setUp();
}

void SplitViewController::setUp() {
  setObjectName(QStringLiteral("SplitViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->addWidget(primary_);
  splitter_->addWidget(secondary_);
  splitter_->setStretchFactor(0, 2);
  splitter_->setStretchFactor(1, 3);
  splitter_->setChildrenCollapsible(false);
  secondary_->setVisible(!folded_);
  layout->addWidget(splitter_);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { userSized_ = true; });
  formFactorObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      FormFactorDidChangeNotification, nullptr, [this](const platform::Notification&) { fitColumns(); });
}

namespace {

// The width `screen` needs for the titles of the lists in it whole: each list's own need plus
// what stands beside it in the screen (margins).
int widthNeeded(const ui::Screen* screen) {
  if (!screen) return 0;
  int needed = 0;
  for (QWidget* widget : screen->findChildren<QWidget*>()) {
    const auto* view = dynamic_cast<const ui::WholeTextWidth*>(widget);
    if (!view) continue;
    const int own = view->widthForWholeText();
    if (own <= 0) continue;
    // What stands beside the list is known while both are shown and laid out; a hidden list (under
    // a page in one column) is not laid out again, so the last width seen counts.
    static constexpr const char* kBeside = "orvaloWidthBesideList";
    if (screen->isVisible() && widget->isVisible())
      widget->setProperty(kBeside, std::max(0, screen->width() - widget->width()));
    needed = std::max(needed, own + widget->property(kBeside).toInt());
  }
  return needed;
}

}  // namespace

int SplitViewController::listWidthNeeded() const {
  const std::vector<ui::Screen*> screens = primary_->screens();
  return screens.empty() ? 0 : widthNeeded(screens.front());
}

int SplitViewController::detailWidthNeeded() const {
  // Folded, the page that goes beside the list stands over it in the one column, or waits hidden
  // in the second.
  int needed = 0;
  for (ui::Screen* screen : secondary_->screens()) needed = std::max(needed, widthNeeded(screen));
  if (folded_) {
    const std::vector<ui::Screen*> screens = primary_->screens();
    for (size_t i = 1; i < screens.size(); ++i) needed = std::max(needed, widthNeeded(screens[i]));
  }
  return needed;
}

void SplitViewController::fitColumns() {
  const int width = this->width() - splitter_->handleWidth();
  const bool twoFit =
      width > 0 && listWidthNeeded() + std::max(kMinimumDetailWidth, detailWidthNeeded()) <= width;
  // Before it is laid out the window's layout alone decides.
  setFolded(!isPad() || (width > 0 && !twoFit));
}

SplitViewController::~SplitViewController() = default;

SplitViewController* SplitViewController::showingTwoColumnsAround(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* split = qobject_cast<SplitViewController*>(w)) return split->folded_ ? nullptr : split;
  return nullptr;
}

void SplitViewController::setFolded(bool folded) {
  if (folded == folded_) return;
  // Set first: the screens that appear below ask whether they stand beside a second column.
  folded_ = folded;
  const bool shown = isVisibleScreen();
  if (folded) {
    if (shown) secondary_->beginAppearanceTransition(false, false);
    secondary_->setVisible(false);
    if (shown) secondary_->endAppearanceTransition();
    // A page a row opened stays open, over the list, with a way back to it.
    if (detailChosen_) {
      std::vector<ui::Screen*> pages = secondary_->takeAbove(0);
      std::vector<ui::Screen*> stack = primary_->screens();
      stack.insert(stack.end(), pages.begin(), pages.end());
      if (!pages.empty()) primary_->setStack(stack, false);
    }
  } else {
    // What the one column shows over the list goes beside it; with nothing there the second
    // column keeps its page, or opens the first one again when that page was closed.
    std::vector<ui::Screen*> pages = primary_->takeAbove(1);
    if (!pages.empty()) {
      secondary_->setStack(pages, false);
      detailChosen_ = true;
    } else if (secondary_->count() == 0 && makeDetail_) {
      replaceSecondary(makeDetail_());
      detailChosen_ = false;
    }
    if (shown) secondary_->beginAppearanceTransition(true, false);
    secondary_->setVisible(true);
    if (shown) secondary_->endAppearanceTransition();
  }
  keepProportions();
}

void SplitViewController::resizeEvent(QResizeEvent* event) {
  ui::Screen::resizeEvent(event);
  fitColumns();
  keepProportions();
}

void SplitViewController::keepProportions() {
  if (folded_) return;
  const int width = this->width() - splitter_->handleWidth();
  if (width <= 0) return;
  const int needed = listWidthNeeded();
  const QList<int> sizes = splitter_->sizes();
  // A divider the user moved stays, unless it cuts the list's titles.
  if (userSized_ && !sizes.isEmpty() && sizes.first() >= needed) return;
  const int detail = std::max(kMinimumDetailWidth, detailWidthNeeded());
  const int list = std::min(std::max(width * 2 / 5, needed), std::max(needed, width - detail));
  splitter_->setSizes({list, width - list});
}

void SplitViewController::setSecondary(ui::NavStack* secondary) {
  if (!secondary || secondary == secondary_) return;
  ui::NavStack* old = secondary_;
  const bool shown = isVisibleScreen() && !folded_;
  if (shown) old->beginAppearanceTransition(false, false);
  replaceSecondary(secondary);
  secondary_->setVisible(!folded_);
  detailChosen_ = true;
  keepProportions();
  if (shown) {
    old->endAppearanceTransition();
    secondary_->beginAppearanceTransition(true, false);
    secondary_->endAppearanceTransition();
  }
  // The new page's titles may want more room than the window leaves beside the list: asked now,
  // and again once the page is laid out.
  fitColumns();
  keepProportions();
  QMetaObject::invokeMethod(
      this,
      [this] {
        fitColumns();
        keepProportions();
      },
      Qt::QueuedConnection);
}

void SplitViewController::replaceSecondary(ui::NavStack* secondary) {
  ui::NavStack* old = secondary_;
  splitter_->replaceWidget(1, secondary);
  secondary_ = secondary;
  old->deleteLater();
}

std::vector<ui::Screen*> SplitViewController::visibleChildScreens() const {
  if (folded_) return {primary_};
  return {primary_, secondary_};
}

}  // namespace shell
