// The streaming services screen: one large row per service (Spotify, then Apple Music) with its
// logo, its name, whether the user is signed in, and a sign-in or sign-out button. A signed-in
// service's row opens its category list; a signed-out one starts its sign-in. The rows read the
// signed-in state whenever they are drawn, and the screen draws them again whenever a service's
// session changes. Rows that do not fit the screen's height scroll.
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

  StreamingTableCell* spotifyCell() const { return spotifyCell_; }
  StreamingTableCell* appleMusicCell() const { return appleMusicCell_; }
  // Signed in: asks, then signs out; otherwise starts the sign-in.
  void changeLoginStatusForAppleMusic();
  // Spotify's sign-in, or its sign-out after the confirmation.
  void openLoginPage();
  // The rows' taps.
  void selectAppleMusicRow();
  void selectSpotifyRow();
  // Draws the rows again from the services' state.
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
  StreamingTableCell* spotifyCell_ = nullptr;
  StreamingTableCell* appleMusicCell_ = nullptr;
  std::vector<platform::ObserverToken> sessionObservers_;
};

}  // namespace streamingui
