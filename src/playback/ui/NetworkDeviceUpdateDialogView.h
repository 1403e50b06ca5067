// The network devices the discovery keeps, renderers above media servers, each section under
// its title, with a button that searches again (or restarts discovery, or clears a renderer
// chosen while nothing plays: NetworkDeviceUpdate) and one that closes. The list follows every
// change of both device lists while the dialog shows; with no device only a text says so.
// Choosing the renderer to play on is not done here.
#pragma once

#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "playback/ui/models/NetworkDeviceUpdate.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/table/TableDataSource.h"

class QLabel;
class QPushButton;

namespace mediacell {
class MediaCellLoader;
}
namespace ui {
class TableView;
}

namespace playbackui {

class NetworkDeviceUpdateDialogView final : public DialogBaseView, public ui::TableDataSource {
  Q_OBJECT
 public:
  static constexpr int kTableMaxHeight = 5 * NetworkDeviceSections::kCellHeight;

  // Builds, fills and shows a dialog over the host window.
  static NetworkDeviceUpdateDialogView* show();

  explicit NetworkDeviceUpdateDialogView(QWidget* window = nullptr);
  ~NetworkDeviceUpdateDialogView() override;

  // What the update button reaches (the play controller and the discovery unless set).
  void setUpdatePorts(NetworkDeviceUpdatePorts* ports) { ports_ = ports; }

  void updateView();
  void update();
  void close();

  ui::TableView* oTableView() const { return table_; }
  QLabel* oNoDeviceLbl() const { return noDeviceLbl_; }
  QPushButton* oUpdateBtn() const { return updateBtn_; }
  QPushButton* oCloseBtn() const { return closeBtn_; }
  NetworkDeviceSections sections() const;

  int numberOfSections() const override { return 2; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("NetworkDeviceCell"); }
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override;
  QString headerTitle(int section) const override;

 private:
  void deviceDidChange();

  ui::TableView* table_ = nullptr;
  QLabel* titleLbl_ = nullptr;
  QLabel* noDeviceLbl_ = nullptr;
  QPushButton* updateBtn_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
  mediacell::MediaCellLoader* loader_ = nullptr;
  NetworkDeviceUpdatePorts* ports_ = nullptr;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace playbackui
