#include "shell/frame/SplitViewController.h"

#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "shell/FormFactor.h"
#include "ui/kit/NavStack.h"

namespace shell {

SplitViewController::SplitViewController(ui::NavStack* primary, ui::NavStack* secondary, QWidget* parent)
    : ui::Screen(parent), primary_(primary), secondary_(secondary) {
  setObjectName(QStringLiteral("SplitViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->addWidget(primary_);
  splitter_->addWidget(secondary_);
  splitter_->setStretchFactor(0, 2);
  splitter_->setStretchFactor(1, 3);
  splitter_->setChildrenCollapsible(false);
  layout->addWidget(splitter_);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { userSized_ = true; });
  formFactorObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      FormFactorDidChangeNotification, nullptr, [this](const platform::Notification&) { setFolded(!isPad()); });
}

SplitViewController::~SplitViewController() = default;

SplitViewController* SplitViewController::showingTwoColumnsAround(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* split = qobject_cast<SplitViewController*>(w)) return split->folded_ ? nullptr : split;
  return nullptr;
}

void SplitViewController::setFolded(bool folded) {
  if (folded == folded_) return;
  folded_ = folded;
  // The hidden column leaves the screen and comes back with it.
  const bool shown = isVisibleScreen();
  if (shown) secondary_->beginAppearanceTransition(!folded, false);
  secondary_->setVisible(!folded);
  if (shown) secondary_->endAppearanceTransition();
  keepProportions();
}

void SplitViewController::resizeEvent(QResizeEvent* event) {
  ui::Screen::resizeEvent(event);
  keepProportions();
}

void SplitViewController::keepProportions() {
  if (userSized_ || folded_) return;
  const int width = splitter_->width() - splitter_->handleWidth();
  if (width <= 0) return;
  splitter_->setSizes({width * 2 / 5, width - width * 2 / 5});
}

void SplitViewController::setSecondary(ui::NavStack* secondary) {
  if (!secondary || secondary == secondary_) return;
  ui::NavStack* old = secondary_;
  const bool shown = isVisibleScreen() && !folded_;
  if (shown) old->beginAppearanceTransition(false, false);
  splitter_->replaceWidget(1, secondary);
  secondary_ = secondary;
  secondary_->setVisible(!folded_);
  keepProportions();
  if (shown) {
    old->endAppearanceTransition();
    secondary_->beginAppearanceTransition(true, false);
    secondary_->endAppearanceTransition();
  }
  old->deleteLater();
}

std::vector<ui::Screen*> SplitViewController::visibleChildScreens() const {
  if (folded_) return {primary_};
  return {primary_, secondary_};
}

}  // namespace shell
