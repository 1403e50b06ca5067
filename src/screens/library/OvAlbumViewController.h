// The songs of one album (the screen's filter names it) in track order under one album header.
// A tap plays the album from that song; while songs are chosen for a playlist a tap ticks
// the song and the header offers select all, and so while a quick function's songs are picked.
// Songs of the imported files have a song menu.
#pragma once

#include <QPointer>

#include "screens/library/AlbumHeaderView.h"
#include "screens/library/AlbumSongMenu.h"
#include "shell/list/OvTableViewController.h"

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

class OvAlbumViewController : public shell::OvTableViewController, public AlbumHeaderViewDelegate {
  Q_OBJECT
 public:
  explicit OvAlbumViewController(QWidget* parent = nullptr);
  ~OvAlbumViewController() override;

  AlbumHeaderView* headerView() const { return headerView_; }
  // The album's songs shown, in track order (while a first page shows, its songs).
  ItemList songs() const;
  double totalPlaybackDuration() const;

  // The imported library's managers the song menu changes (the shared ones by default).
  void setDocumentManagers(DocumentEditManager* editor, DocumentDataManager* library) {
    documentManagers_ = {editor, library};
  }

  void albumHeaderViewPlayShuffle(AlbumHeaderView& view) override;
  void albumHeaderViewSelectAll(AlbumHeaderView& view) override;
  void updateHeaderSelectButton(AlbumHeaderView& view);

  void ListReloaded(const platform::Notification& notification);

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("SongCell"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override { return true; }
  QString identifierForHeaderInSection(int section) const override;
  double heightForHeaderInSection(int section) const override;
  void updateHeader(QString&, int) const override {}
  void updateDataSource() override;
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  std::vector<ui::EditAction> editActionsForItem(ui::IndexPath path, const Item& mediaItem) const override;
  void commitEditActionForItem(ui::IndexPath path, int actionIndex, const Item& mediaItem) override;
  void viewDidLoad() override;

 private:
  void placeHeader();

  mediacell::MediaCellLoader* loader_ = nullptr;
  albumsongs::DocumentManagers documentManagers_;
  QPointer<AlbumHeaderView> headerView_;
  std::vector<platform::ObserverToken> albumObservers_;
  ui::DelayedCall restoreCall_;
};

}  // namespace screens
