// The streaming services screen: the Apple Music row alone, large, with its logo, its name and
// its sign-in or sign-out label. Signed in, the row opens the category list; signed out, it
// starts the sign-in. The row reads the signed-in state whenever it is drawn, and the screen
// draws it again whenever the session changes. Spotify's sign-in and sign-out stay on the home
// screen and in the library settings: this screen offers the operation, but no row calls it.
#pragma once

#include <functional>
#include <vector>

#include "shell/list/OvTableViewController.h"

class QScrollArea;

namespace streamingui {

class StreamingTableCell;

class OvStreamingViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvStreamingViewController(QWidget* parent = nullptr);
  ~OvStreamingViewController() override;

  static bool isAppleMusicSignedIn();
  static bool isSpotifySignedIn();

  StreamingTableCell* appleMusicCell() const { return appleMusicCell_; }
  // Signed in: asks, then signs out; otherwise starts the sign-in.
  void changeLoginStatusForAppleMusic();
  // Spotify's sign-in, or its sign-out after the confirmation (no row of this screen calls it).
  void openLoginPage();
  // The row's tap.
  void selectAppleMusicRow();
  // Draws the row again from the service's state.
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeRows();

  QScrollArea* rows_ = nullptr;
  StreamingTableCell* appleMusicCell_ = nullptr;
  std::vector<platform::ObserverToken> sessionObservers_;
};

}  // namespace streamingui
