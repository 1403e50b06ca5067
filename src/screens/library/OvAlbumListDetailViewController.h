// Every album that matches the screen's filter (an artist's, a format's, a sampling rate's, a
// composer's), each as a section: the album's header, then its songs. A tap plays all songs of
// all albums from that song; a header's shuffle plays that album alone, shuffled.
#pragma once

#include <QPointer>
#include <vector>

#include "screens/library/AlbumHeaderView.h"
#include "screens/library/AlbumSongMenu.h"
#include "shell/list/OvTableViewController.h"

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

class OvAlbumListDetailViewController : public shell::OvTableViewController, public AlbumHeaderViewDelegate {
  Q_OBJECT
 public:
  explicit OvAlbumListDetailViewController(QWidget* parent = nullptr);
  ~OvAlbumListDetailViewController() override;

  uint64_t albumCount() const;
  Item albumAt(uint64_t index) const;
  ItemList songsOfAlbum(uint64_t index) const;
  // All songs of all albums, albums in query order (also those not shown yet).
  ItemList allSongs();
  // The album of a table section; none for the option section.
  std::optional<uint64_t> albumIndexOfSection(int section) const;
  Item songAt(ui::IndexPath path) const;
  AlbumHeaderView* headerViewOfSection(int section) const;

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;

  // The imported library's managers the song menu changes (the shared ones by default).
  void setDocumentManagers(DocumentEditManager* editor, DocumentDataManager* library) {
    documentManagers_ = {editor, library};
  }

  void albumHeaderViewPlayShuffle(AlbumHeaderView& view) override;

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override { return true; }
  QString identifierForHeaderInSection(int section) const override;
  double heightForHeaderInSection(int section) const override;
  void updateHeader(QString&, int) const override {}
  void updateDataSource() override;
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void didSelectShuffle() override;
  void didSelectRepeat() override;
  void viewDidLoad() override;

 private:
  void placeHeaders();

  mediacell::MediaCellLoader* loader_ = nullptr;
  albumsongs::DocumentManagers documentManagers_;
  std::vector<QPointer<AlbumHeaderView>> headers_;
  std::vector<platform::ObserverToken> albumObservers_;
};

}  // namespace screens
