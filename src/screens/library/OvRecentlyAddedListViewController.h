// The library's songs newest first, in sections by the text of the day each was added, with
// the song list's rows, taps and song menu (the menu in every mode, also while songs are being
// chosen, never on the option rows). The media servers and storages list nothing here; the Music folder
// and Apple Music show only the empty-list text. Spotify shows a grid of its new album
// releases instead, page by page, the paging held by each screen on its own; a tile opens the
// service's album screen.
#pragma once

#include "screens/library/NewReleaseTilePaging.h"
#include "screens/library/OvMusicListViewController.h"

class QLabel;
class QStandardItemModel;

namespace ui {
class GridView;
}

namespace screens {

class OvRecentlyAddedListViewController : public OvMusicListViewController {
  Q_OBJECT
 public:
  explicit OvRecentlyAddedListViewController(QWidget* parent = nullptr);
  ~OvRecentlyAddedListViewController() override;

  static bool showsErrorLabel(int64_t deviceType) { return deviceType == 0 || deviceType == 6; }
  static bool showsGrid(int64_t deviceType) { return deviceType == 5; }

  QLabel* errorLabel() const { return errorLbl_; }
  ui::GridView* collectionView() const { return grid_; }
  NewReleaseTilePaging* paging() const { return paging_.get(); }
  void didSelectTile(int index);
  void sessionUpdatedNotificationAlbumList();

 protected:
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void updateDataSource() override;
  void viewDidLoad() override;
  bool pagesStreamingSongs() const override { return false; }
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showForSource();
  void tilesChanged();
  void placeOverlays();
  void makePaging();

  QLabel* errorLbl_ = nullptr;
  ui::GridView* grid_ = nullptr;
  QStandardItemModel* tiles_ = nullptr;
  std::unique_ptr<NewReleaseTilePaging> paging_;
  std::vector<platform::ObserverToken> recentObservers_;
};

}  // namespace screens
