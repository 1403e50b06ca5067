// The sign-out screen of a streaming service (view type 52 Spotify, 53 Apple Music): one area
// that asks for a confirmation and then signs the service out. The confirmation also closes
// the screen when a list container shows it modally.
#pragma once

#include "shell/list/OvTableViewController.h"

class QLabel;
class QPushButton;

namespace streamingui {

class SpotifyLogOutViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit SpotifyLogOutViewController(QWidget* parent = nullptr);

  QPushButton* logoutView() const { return logoutView_; }
  QLabel* oLogoutLabel() const { return logoutLabel_; }
  // Asks; the confirmation signs the service of the screen's view type out.
  void logOutAction();
  // Signs the service of `viewType` out (52 Spotify, 53 Apple Music).
  static void signOut(int64_t viewType);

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
  void placeArea();

  QPushButton* logoutView_ = nullptr;
  QLabel* logoutLabel_ = nullptr;
};

}  // namespace streamingui
