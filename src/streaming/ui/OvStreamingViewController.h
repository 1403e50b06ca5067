// The streaming services screen: one large row per service with its logo, its name and a
// sign-in or sign-out button. A signed-in service's row opens its category list; a signed-out
// one starts its sign-in. The row reads the signed-in state whenever it is drawn, and the
// screen draws it again whenever a service's session changes.
#pragma once

#include <functional>
#include <vector>

#include "shell/list/OvTableViewController.h"

namespace streamingui {

class StreamingTableCell;

class OvStreamingViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvStreamingViewController(QWidget* parent = nullptr);
  ~OvStreamingViewController() override;

  static bool isAppleMusicSignedIn();
  static bool isSpotifySignedIn();

  StreamingTableCell* appleMusicCell() const { return cell_; }
  // Signed in: asks, then signs out; otherwise starts the sign-in.
  void changeLoginStatusForAppleMusic();
  // Spotify's sign-in, or its sign-out after the confirmation.
  void openLoginPage();
  // The row's tap.
  void selectAppleMusicRow();
  // Draws the row again from the services' state.
  void updateCells();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int) const override { return 0; }
  QVariant cellData(ui::IndexPath) const override { return {}; }
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCell();

  StreamingTableCell* cell_ = nullptr;
  std::vector<platform::ObserverToken> sessionObservers_;
};

}  // namespace streamingui
