// The category list of one signed-in streaming service (5 Spotify, 6 Apple Music): the
// categories the service offers (playlists, albums, artists, songs, ...) in the order the user
// chose and that is kept per service, reordered while the container's sort button is on. A row
// opens that category's list for the service in a new container.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/list/OvTableViewController.h"

namespace streamingui {

class OvStreamingDetailViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  // Where each service's order is kept.
  static constexpr const char* kSpotifyListKey = "spotifyStreamingList";
  static constexpr const char* kAppleMusicListKey = "appleMusicStreamingList";

  explicit OvStreamingDetailViewController(QWidget* parent = nullptr);
  ~OvStreamingDetailViewController() override;

  // The order shown when the service has none stored.
  static std::vector<int64_t> defaultCategories(int64_t deviceType);
  static const char* categoryListKey(int64_t deviceType);

  const std::vector<int64_t>& oSelectedServiceArray() const { return rows_; }
  bool isSortingEnable() const { return sortingEnable_; }

  void getCategoryData();
  // The sort button: starts reordering, or ends it and stores the order.
  void sortListItem();
  void updateEditingModeAndSortedData();
  // The container a category row opens (not pushed).
  shell::ListContainerViewController* makeCategoryContainer(int64_t category);

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }
  bool canMoveRow(ui::IndexPath path) const override;
  void moveRow(ui::IndexPath from, ui::IndexPath to) override;

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;

 private:
  std::vector<int64_t> rows_;
  std::vector<platform::ObserverToken> sortObservers_;
  bool sortingEnable_ = false;
};

}  // namespace streamingui
