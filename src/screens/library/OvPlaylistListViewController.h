// The playlists of one library source: the Music folder's, read only; the imported files'
// own, headed by the create row and each with the playlist menu (rename, add songs, sort,
// delete songs, delete, export); and a streaming service's as a grid of tiles, page by page.
// A playlist opens its song list. As the playlist chooser it lists the imported files'
// playlists with check marks: the song being added goes to those ticked, and a playlist that
// holds it already is ticked, dimmed and inert.
#pragma once

#include <memory>
#include <optional>

#include "screens/library/PlaylistTilePaging.h"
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

class OvPlaylistListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvPlaylistListViewController(QWidget* parent = nullptr);
  ~OvPlaylistListViewController() override;

  // The screen keeps its own source: setting it only stores it.
  void setDeviceType(int64_t deviceType) override;

  bool isCreateRow(ui::IndexPath path) const;
  bool isEditingCellAtIndexPath(ui::IndexPath path) const;
  // The playlist menu of the row's playlist.
  void editPlaylistAtIndexPath(ui::IndexPath path);
  // The header line that explains the chooser (none elsewhere).
  QLabel* explainLabel() const { return explainLbl_; }

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  bool isRowEnabled(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;
  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

  // Streaming grid.
  ui::GridView* collectionView() const { return grid_; }
  QLabel* errorLabel() const { return errorLbl_; }
  PlaylistTilePaging* paging() const { return paging_.get(); }
  void didSelectTile(int index);

  void ListReloaded(const platform::Notification& notification);
  void sessionUpdated(int64_t source);

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("PlaylistCell"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isEmptyDataSource() const override;
  // An empty list of playlists (the chooser's too) says so, not that there are no songs.
  QString emptyString() const override;
  void updateDataSource() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool hasCreateRow() const;
  int createSection() const { return optionSection().offset(); }
  // The path the base's rows are asked by: the create row moves its section's rows down one.
  ui::IndexPath basePath(ui::IndexPath path) const;
  std::shared_ptr<BaseMediaQueryFilter> playlistFilterOf(const Item& playlist) const;
  void showLocal();
  void showStreaming();
  void tilesChanged();
  void placeGrid();

  mediacell::MediaCellLoader* loader_ = nullptr;
  QLabel* explainLbl_ = nullptr;
  ui::GridView* grid_ = nullptr;
  QStandardItemModel* tiles_ = nullptr;
  QLabel* errorLbl_ = nullptr;
  std::unique_ptr<PlaylistTilePaging> paging_;
  int64_t pagingSource_ = -1;
  std::vector<platform::ObserverToken> listObservers_;
};

}  // namespace screens
