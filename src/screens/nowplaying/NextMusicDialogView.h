// The up-next dialog: the songs that will play after the current one, reordered by dragging
// (or a row's Move up/down). A move is sent to the play controller for the song that was
// dragged, found by identity in the controller's list as it is at that moment, so a track
// change or a queue edit made while the dialog is open never moves other songs; the dialog
// reads the list again when the track changes.
#pragma once

#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/table/TableDataSource.h"

class BaseMediaItem;
class MusicPlayManager;
class QPushButton;

namespace mediacell {
class MediaCellLoader;
}
namespace ui {
class TableView;
}

class NextMusicDialogView : public DialogBaseView, public ui::TableDataSource {
  Q_OBJECT
 public:
  using ItemList = std::vector<std::shared_ptr<BaseMediaItem>>;
  static constexpr int kContentsHeight = 460;

  explicit NextMusicDialogView(MusicPlayManager& manager, QWidget* window = nullptr);
  ~NextMusicDialogView() override;

  static NextMusicDialogView* showWithHandler(MusicPlayManager& manager, ClickButtonHandler handler);

  // The playing list from the current item on, as shown.
  const ItemList& mediaItems() const { return mediaItems_; }
  void ok();

  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("nextSong"); }
  QVariant cellData(ui::IndexPath path) const override;
  bool canMoveRow(ui::IndexPath) const override { return true; }
  void moveRow(ui::IndexPath from, ui::IndexPath to) override;

  ui::TableView* oTableView() const { return table_; }
  QPushButton* okButton() const { return okBtn_; }

 private:
  void reloadList();

  MusicPlayManager& manager_;
  ItemList mediaItems_;
  std::unique_ptr<mediacell::MediaCellLoader> loader_;
  ui::TableView* table_;
  QPushButton* okBtn_;
  std::vector<platform::ObserverToken> observers_;
};
