#include "shell/frame/SplitViewController.h"

#include <QSplitter>
#include <QVBoxLayout>

#include "ui/kit/NavStack.h"

namespace shell {

SplitViewController::SplitViewController(ui::NavStack* primary, ui::NavStack* secondary, QWidget* parent)
    : ui::Screen(parent), primary_(primary), secondary_(secondary) {
  setObjectName(QStringLiteral("SplitViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(primary_);
  splitter->addWidget(secondary_);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter);
}

std::vector<ui::Screen*> SplitViewController::visibleChildScreens() const { return {primary_, secondary_}; }

}  // namespace shell
