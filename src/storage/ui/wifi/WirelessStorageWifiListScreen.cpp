/*
 * Sets up the base list without its search cell and runs the busy indicator that subclasses switch
 * through setLoading.
 */
#include "storage/ui/wifi/WirelessStorageWifiListScreen.h"

#include "library/model/BaseMediaQuery.h"

#include <QProgressBar>

namespace storageui {

WirelessStorageWifiListScreen::WirelessStorageWifiListScreen(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

void WirelessStorageWifiListScreen::makeProgressView() {
  progressView_ = new QProgressBar(this);
  progressView_->setObjectName(QStringLiteral("oProgressView"));
  // An empty range makes Qt show a busy bar instead of a percentage.
  progressView_->setRange(0, 0);
  progressView_->setTextVisible(false);
  progressView_->setFixedSize(120, 6);
  progressView_->hide();
}

void WirelessStorageWifiListScreen::setLoading(bool loading) {
  loading_ = loading;
  // The flag is already stored, so isLoading is right even before makeProgressView has run.
  if (!progressView_) return;
  // Placed anew on each call, as the width may have changed.
  progressView_->move((width() - progressView_->width()) / 2, height() / 3);
  progressView_->setVisible(loading);
  if (loading) progressView_->raise();
}

std::unique_ptr<BaseMediaQuery> WirelessStorageWifiListScreen::createMediaQuery() { return nullptr; }

}  // namespace storageui
