// The media servers the discovery keeps, one row each with its icon and name; a row opens the
// server's root container. The list follows every change of the server list while it shows.
#pragma once

#include "platform/NotificationCenter.h"
#include "shell/list/OvTableViewController.h"

namespace mediacell {
class MediaCellLoader;
}

namespace playbackui {

class OvNASDeviceListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvNASDeviceListViewController(QWidget* parent = nullptr);
  ~OvNASDeviceListViewController() override;

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("NASDeviceCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  QString emptyString() const override;
  bool isEmptyDataSource() const override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;

 private:
  mediacell::MediaCellLoader* loader_ = nullptr;
  platform::ObserverToken deviceObserver_;
};

}  // namespace playbackui
