// The artists of one library source. For the Music folder and the imported files a table of
// artist rows (album artists unless the filter names artists) with their album and song
// counts, in the query's sections with an index; counts the library did not store are worked
// out from the artist's albums. A row opens the artist's albums with their songs. For the
// streaming services the artists of the user's account through their page source: the
// followed artists as a grid of tiles, the library artists as rows with a spinner while the
// next page loads; each opens the service's artist screen. The genre list opens this screen
// for the artists of one genre.
#pragma once

#include <QPointer>
#include <map>
#include <memory>
#include <utility>

#include "screens/library/ArtistTilePaging.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/ScrollPager.h"

class QLabel;
class QStandardItemModel;

namespace ui {
class GridView;
class TableView;
}

namespace screens {

class OvArtistListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  // Rows of the library artists of a streaming service.
  static constexpr int kStreamingRowHeight = 54;
  static constexpr int kFooterSpinnerHeight = 44;

  explicit OvArtistListViewController(QWidget* parent = nullptr);
  ~OvArtistListViewController() override;

  // The screen keeps its own source: setting it only stores it.
  void setDeviceType(int64_t deviceType) override;
  static bool isStreamingSource(int64_t deviceType) { return deviceType == 5 || deviceType == 6; }

  // The filter of one artist: the screen's filter, the album artist's id, grouped by album.
  std::shared_ptr<BaseMediaQueryFilter> artistFilter(const Item& artist) const;
  // Album and song count of an artist row, as the row shows them.
  std::pair<uint64_t, uint64_t> albumAndSongCount(const Item& artist);

  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

  // Streaming views.
  ui::GridView* collectionView() const { return grid_; }
  ui::TableView* streamingTableView() const { return rows_; }
  QWidget* footerSpinner() const { return spinner_; }
  QLabel* errorLabel() const { return errorLbl_; }
  ArtistTilePaging* paging() const { return paging_.get(); }
  void didSelectTile(int index);
  // The streaming row `index` is about to show (pages the library artists).
  void willDisplayStreamingRow(int index);

  void ListReloaded(const platform::Notification& notification);
  void sessionUpdated(int64_t source);
  void displayDRMsongsNotification();

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("TitleInfoCell"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override { return deviceType() != 6; }
  bool isShowSectionIndexTitles() const override { return true; }
  // A streaming service's artists never show in the table, whatever its query last held.
  bool isEmptyDataSource() const override {
    return isStreamingSource(deviceType()) || OvTableViewController::isEmptyDataSource();
  }
  void updateDataSource() override;
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  void didSelectShuffle() override;
  void didSelectRepeat() override;
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showLocal();
  void showStreaming();
  void tilesChanged();
  void placeViews();
  void checkLastStreamingRow();
  ItemList allSongs();

  std::unique_ptr<BaseMediaQuery> albumCountQuery_;
  // Counts worked out per album artist, once per load: rows are asked for their data at every paint.
  std::map<int64_t, std::pair<uint64_t, uint64_t>> counts_;
  ui::GridView* grid_ = nullptr;
  // The library artists' rows (Apple Music): the artist placeholder and the name, 54 high.
  class StreamingRows;
  std::unique_ptr<StreamingRows> rowsSource_;
  ui::TableView* rows_ = nullptr;
  QWidget* spinner_ = nullptr;
  QStandardItemModel* tiles_ = nullptr;
  QLabel* errorLbl_ = nullptr;
  // The rows' pager; the grid has its own.
  ui::ScrollPager rowsPager_;
  std::unique_ptr<ArtistTilePaging> paging_;
  int64_t pagingSource_ = -1;
  std::vector<platform::ObserverToken> artistObservers_;
};

}  // namespace screens
