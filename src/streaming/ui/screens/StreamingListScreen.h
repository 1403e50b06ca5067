// What the streaming search and browse screens share: the list container's table, a tile grid
// for albums, playlists and artists, the error label over both, the requests of both services
// (the network check first; answers dropped once the screen is gone), the next page asked for
// when the last row or tile comes into sight, the playing mark of a track row, playing a list of
// streaming tracks, and pushing the next streaming screen.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/model/SpotifySongListModel.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "shell/list/OvTableViewController.h"
#include "streaming/services/SpotifyPlayListModel.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "ui/table/ScrollPager.h"

class QLabel;
class QStandardItemModel;
class StreamingImageLoader;

namespace ui {
class GridView;
}

namespace streamingui {

inline constexpr int64_t kSpotifySource = 5;
inline constexpr int64_t kAppleMusicSource = 6;
inline constexpr const char* kSongListCellKind = "SpotifySongListCell";
inline constexpr const char* kSearchCellKind = "SpotifySearchCellTableViewCell";
inline constexpr const char* kAlbumCellKind = "SpotifyAlbumCell";
inline constexpr const char* kSectionHeaderKind = "StreamingSectionHeader";

using Track = std::shared_ptr<SpotifySongListModel>;

class StreamingListScreen : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit StreamingListScreen(QWidget* parent = nullptr);
  ~StreamingListScreen() override;

  QLabel* errorLabel() const { return errorLbl_; }
  ui::GridView* collectionView() const { return grid_; }
  QStandardItemModel* tileModel() const { return tiles_; }
  bool isTableShown() const { return tableShown_; }
  // The rows or tiles shown; the last one coming into sight asks for the next page. A reader's
  // scroll (or this call) asks again for a page that failed.
  void checkLastVisible();
  // The footer spinner under the table while a page is on its way.
  bool isFooterSpinnerShown() const { return footerSpinner_; }
  bool isRequestInFlight() const { return inFlight_ > 0; }

  int numberOfSections() const override { return 1; }
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return !tableShown_; }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;

  // ---- Views --------------------------------------------------------------------------------
  // The grid in place of the table (albums, playlists, artists).
  void useGrid();
  void setTableShown(bool shown);
  void showErrorText(const QString& text);
  void showErrorIds(const char* key);
  void hideError();
  // The grid's tiles from `records` (appended past those shown; fewer: all again).
  void updateTiles(const std::vector<SpotifyPlayListModel>& records, bool withArtist, const QString& placeholder);
  void setFooterSpinnerShown(bool shown);
  // Widgets above the list (the search bar).
  void insertAboveList(QWidget* widget);
  StreamingImageLoader* images() const { return images_; }

  // ---- Requests -----------------------------------------------------------------------------
  using Handler = std::function<void(const platform::Value& reply)>;
  // False, with the network text shown, when the network is down: nothing is sent.
  bool checkNetwork();
  // Sends a GET; `handler` runs with a result only. An error shows its text on the label (a
  // page that failed may be asked for again).
  void spotifyGet(const std::string& url, Handler handler);
  void appleMusicGet(const std::string& url, Handler handler, bool accept50001 = false);
  std::string countryCode() const;
  std::string storefront() const;

  // ---- Paging -------------------------------------------------------------------------------
  // Asks for the first page through the pager, so that one page is on its way at a time.
  void startPaging();
  // Asked when the last row or tile comes into sight and no page is on its way.
  virtual void requestNextPage() {}
  virtual bool hasMorePages() const { return false; }
  // The pager's bookkeeping: a page came (with `added` items) or failed.
  void pageLoaded(int added);
  void pageFailed();
  // Rows or tiles the pager counts.
  virtual int pagedItemCount() const { return 0; }

  // ---- Tracks -------------------------------------------------------------------------------
  // The row's track is the play controller's current one (the same address).
  static bool isCurrentTrack(const SpotifySongListModel& track);
  // A song row of a track list: picture, names, format, sampling, duration and playing mark.
  static SpotifySongListCell songRow(const SpotifySongListModel& track, bool playing);
  void playTracks(const std::vector<Track>& tracks, const Track& start);
  // Pushes a streaming screen titled `title` for `source`.
  void pushStreaming(int64_t viewType, const QString& title, int64_t source);
  // Reloads the table when the play controller changes songs.
  void observePlayback();

 private:
  void placeOverlays();
  void requestFromPager();
  // The same check after a layout pass: a page that failed waits for the reader.
  void checkLastVisibleAfterLayout();

  QLabel* errorLbl_ = nullptr;
  ui::GridView* grid_ = nullptr;
  QStandardItemModel* tiles_ = nullptr;
  StreamingImageLoader* images_ = nullptr;
  ui::ScrollPager tablePager_;
  QWidget* spinner_ = nullptr;
  bool gridMode_ = false;
  // Until the screen read what it lists, the views' early layout passes ask for nothing.
  bool pagingStarted_ = false;
  // A page failed: layout passes ask nothing until the reader scrolls, so a service that keeps
  // failing is not asked again and again.
  bool holdAfterFailure_ = false;
  bool tableShown_ = false;
  bool footerSpinner_ = false;
  int inFlight_ = 0;
  std::vector<platform::ObserverToken> playbackObservers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Sets a user-defaults string (the hand-over keys).
void setHandOver(const char* key, const std::string& value);
std::string handOver(const char* key);
void removeHandOver(const char* key);
// The search text the search screen stored for the bottom tab now selected.
std::string storedSearchText();

}  // namespace streamingui
