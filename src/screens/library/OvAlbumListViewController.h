// The albums of one library source. For the Music folder and the imported files a table of
// album rows (artwork, title, album artist, song count and total time) in the query's sections
// with a section index; a row opens the album. For the streaming services a grid of the user's
// saved albums, filled page by page; a tile opens the service's album screen. Made for the
// album category, the imported-files album list beside the settings, and an artist's albums
// (whose rows leave the artist out).
#pragma once

#include <QPointer>
#include <map>
#include <string>
#include <memory>

#include "screens/library/AlbumTilePaging.h"
#include "shell/list/OvTableViewController.h"

class QLabel;
class QStandardItemModel;

namespace mediacell {
class MediaCellLoader;
}
namespace ui {
class GridView;
}

namespace screens {

class OvAlbumListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvAlbumListViewController(QWidget* parent = nullptr);
  ~OvAlbumListViewController() override;

  // The screen keeps its own source: setting it only stores it.
  void setDeviceType(int64_t deviceType) override;
  static bool isStreamingSource(int64_t deviceType) { return deviceType == 5 || deviceType == 6; }

  // The filter of one album: the screen's filter, the album's id, in track order.
  std::shared_ptr<BaseMediaQueryFilter> albumFilter(const Item& album) const;
  // Song count and total time of an album row, as the row shows them.
  std::pair<uint64_t, double> songCountAndTotal(const Item& album);

  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

  // Streaming grid, made when a streaming service is first shown.
  ui::GridView* collectionView() const { return grid_; }
  QLabel* errorLabel() const { return errorLbl_; }
  AlbumTilePaging* paging() const { return paging_.get(); }
  void didSelectTile(int index);

  void ListReloaded(const platform::Notification& notification);
  void sessionUpdated(int64_t source);
  void displayDRMsongsNotification();

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("AlbumCell"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override { return true; }
  bool isShowSectionIndexTitles() const override { return true; }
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
  void rebuildStreamingPaging();
  void tilesChanged();
  void placeGrid();

  std::unique_ptr<BaseMediaQuery> songCountQuery_;
  // A Music-folder album's count and total by album id, counted once per load: rows are
  // asked for their data at every paint.
  std::map<int64_t, std::pair<uint64_t, double>> songCounts_;
  mediacell::MediaCellLoader* loader_ = nullptr;
  ui::GridView* grid();
  ui::GridView* grid_ = nullptr;
  QStandardItemModel* tiles_ = nullptr;
  QLabel* errorLbl_ = nullptr;
  std::unique_ptr<AlbumTilePaging> paging_;
  int64_t pagingSource_ = -1;
  std::vector<platform::ObserverToken> albumObservers_;
};

}  // namespace screens
