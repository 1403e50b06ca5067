#include "shell/container/IPadListContainerViewController.h"

#include <QBoxLayout>
#include <QVBoxLayout>

namespace shell {

IPadListContainerViewController::IPadListContainerViewController(int64_t viewType, QWidget* parent)
    : ListContainerViewController(viewType, parent) {
  setObjectName(QStringLiteral("IPadListContainerViewController"));
  panelArea_ = new QWidget(this);
  panelArea_->setObjectName(QStringLiteral("oPlayerPanelArea"));
  panelArea_->setFixedWidth(kPlayerPanelWidth);
  auto* panelLayout = new QVBoxLayout(panelArea_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelArea_->hide();
  // The list page and the panel side by side, under the title.
  auto* outer = qobject_cast<QBoxLayout*>(layout());
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  while (outer->count() > 1) {
    QLayoutItem* item = outer->takeAt(1);
    if (item->widget()) row->addWidget(item->widget(), 1);
    delete item;
  }
  row->addWidget(panelArea_);
  outer->addLayout(row, 1);
}

void IPadListContainerViewController::setPlayerPanel(QWidget* panel) {
  if (panel_ == panel) return;
  if (panel_) panel_->deleteLater();
  panel_ = panel;
  if (panel_) {
    panel_->setParent(panelArea_);
    panelArea_->layout()->addWidget(panel_);
  }
  panelArea_->setVisible(panel_ != nullptr);
}

}  // namespace shell
