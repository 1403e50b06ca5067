// The imported files' songs marked as favourites, in title sections, with the song list's
// rows, taps, song menu and favourite toggle (a song un-marked here leaves the list at once).
// The Music folder and the streaming services keep no favourites: there the screen shows only
// the empty-list text, whatever was marked.
#pragma once

#include "screens/library/OvMusicListViewController.h"

class QLabel;

namespace screens {

class OvFavoriteListViewController : public OvMusicListViewController {
  Q_OBJECT
 public:
  explicit OvFavoriteListViewController(QWidget* parent = nullptr);
  ~OvFavoriteListViewController() override;

  // Sources without favourites show the error label in place of the list.
  static bool showsErrorLabel(int64_t deviceType) { return deviceType == 0 || deviceType == 5 || deviceType == 6; }
  QLabel* errorLabel() const { return errorLbl_; }

 protected:
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void updateDataSource() override;
  void viewDidLoad() override;
  bool pagesStreamingSongs() const override { return false; }
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<BaseMediaQueryFilter> favoriteFilter() const;
  void showForSource();
  void placeErrorLabel();

  QLabel* errorLbl_ = nullptr;
  std::vector<platform::ObserverToken> favoriteObservers_;
};

}  // namespace screens
