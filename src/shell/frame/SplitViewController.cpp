#include "shell/frame/SplitViewController.h"

#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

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
}

void SplitViewController::resizeEvent(QResizeEvent* event) {
  ui::Screen::resizeEvent(event);
  keepProportions();
}

void SplitViewController::keepProportions() {
  if (userSized_) return;
  const int width = splitter_->width() - splitter_->handleWidth();
  if (width <= 0) return;
  splitter_->setSizes({width * 2 / 5, width - width * 2 / 5});
}

void SplitViewController::setSecondary(ui::NavStack* secondary) {
  if (!secondary || secondary == secondary_) return;
  ui::NavStack* old = secondary_;
  const bool shown = isVisibleScreen();
  if (shown) old->beginAppearanceTransition(false, false);
  splitter_->replaceWidget(1, secondary);
  secondary_ = secondary;
  keepProportions();
  if (shown) {
    old->endAppearanceTransition();
    secondary_->beginAppearanceTransition(true, false);
    secondary_->endAppearanceTransition();
  }
  old->deleteLater();
}

std::vector<ui::Screen*> SplitViewController::visibleChildScreens() const { return {primary_, secondary_}; }

}  // namespace shell
