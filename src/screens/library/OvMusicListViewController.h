// The list of songs: every song of a library source in title sections, the songs of one
// playlist in member order, and the three working lists over a playlist or the imported
// files: the sort list (rows move; the playlist edit and the rows move together), the
// delete-songs list (a ticked row leaves the playlist) and the imported files' edit list (a
// ticked row is a file to delete). A tap plays the list from that song, or ticks it while
// songs are chosen. Songs of the imported files open the song menu, inside a playlist the
// removal from it; a playlist of the imported files opens the playlist menu from its
// repeat/shuffle row. A streaming service's source (5, 6) lists the user's saved songs of that
// service instead, page by page as the list scrolls; a tap plays the one song.
#pragma once

#include <QPointer>
#include <optional>
#include <vector>

#include "screens/library/StreamingSongPaging.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/ScrollPager.h"

class QLabel;

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

class OvMusicListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvMusicListViewController(QWidget* parent = nullptr);
  ~OvMusicListViewController() override;

  // The screen keeps its own source: setting it only stores it.
  void setDeviceType(int64_t deviceType) override;
  // The playlist the filter names (a playlist and its working lists).
  std::optional<int64_t> playlistID() const;

  bool isEditingCellAtIndexPath(ui::IndexPath path) const;
  // The song menu of the row (the removal from the playlist inside one).
  void commitEditingAtIndexPath(ui::IndexPath path);
  // Asks, then deletes the imported song's file (a song in the play list is refused).
  void showDeleteSongDialogWithMediaItem(const Item& mediaItem);
  // Takes the song at `memberIndex` out of the playlist and writes it.
  bool removeFromPlaylist(const Item& mediaItem, size_t memberIndex);
  void changeFavorite(const Item& mediaItem);
  // In the delete-songs list: whether the member at the index is to leave the playlist.
  bool isMemberRemoved(size_t memberIndex) const;

  bool canMoveRow(ui::IndexPath path) const override;
  void moveRow(ui::IndexPath from, ui::IndexPath to) override;
  bool isRowEnabled(ui::IndexPath path) const override;

  void ListReloaded(const platform::Notification& notification);

  // ---- Streaming sources ------------------------------------------------------------------
  static bool isStreamingSource(int64_t deviceType) { return deviceType == 5 || deviceType == 6; }
  static constexpr double kStreamingRowHeight = 54;
  // The songs received so far (none for other sources).
  const std::vector<std::shared_ptr<SpotifySongListModel>>& streamingSongs() const;
  const StreamingSongPaging* streamingPaging() const { return songPaging_.get(); }
  QLabel* streamingErrorLabel() const { return streamingError_; }
  // A page is on its way below the rows received: the list's footer spins.
  bool isFooterSpinnerShown() const;
  QWidget* footerSpinner() const { return footerSpinner_; }
  // Asks for the next page when the last row is on show.
  void pageIfAtEnd();

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  void keepEdit() override;

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("SongCell"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override;
  bool isShowSectionIndexTitles() const override;
  void updateDataSource() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  void didSelectPlay() override;
  void didSelectShuffle() override;
  void didSelectEdit() override;
  std::vector<ui::EditAction> editActionsForItem(ui::IndexPath path, const Item& mediaItem) const override;
  void commitEditActionForItem(ui::IndexPath path, int actionIndex, const Item& mediaItem) override;
  void viewDidLoad() override;
  bool isEmptyDataSource() const override;
  // Whether a streaming source's saved songs are paged in here: the song list's own; the
  // favourites and recently added screens show other things for the services and ask nothing.
  virtual bool pagesStreamingSongs() const { return true; }

 private:
  void startStreaming();
  void streamingChanged();
  void placeStreamingViews();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::optional<uint64_t> itemIndexOf(ui::IndexPath path) const;
  // Reloads the rows and puts the list back where it was.
  void reloadKeepingOffset();
  void showPlaylistSongMenu(const Item& mediaItem, size_t memberIndex);
  void showSongMenu(const Item& mediaItem);
  void togglePlaylistRemoval(size_t memberIndex, const Item& mediaItem);
  void tellContainerCheckCount();
  shell::ListContainerViewController* container() const;

  mediacell::MediaCellLoader* loader_ = nullptr;
  std::vector<platform::ObserverToken> listObservers_;
  // The delete-songs list: the playlist's members as they were when it opened, by index,
  // and which of them are to leave.
  std::vector<bool> removed_;
  ui::DelayedCall restoreCall_;
  // The streaming branch: the pager owns the flight, the paging the songs.
  ui::ScrollPager pager_;
  std::unique_ptr<StreamingSongPaging> songPaging_;
  QLabel* streamingError_ = nullptr;
  QWidget* footerSpinner_ = nullptr;
  ui::DelayedCall pageCall_;
};

}  // namespace screens
