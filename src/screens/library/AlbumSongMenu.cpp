/*
 * Turns songs into album rows and runs the menu that acts on one imported song. The row's marks
 * are not stored here: songCell reads them from the player, the playlist editor or the
 * quick-function store each time, so a row is right only as of the moment it was built. The menu
 * and its delete confirmation answer through callbacks that may run long after showSongMenu has
 * returned, so they carry their own copies of what they need. Songs are compared by their asset
 * URL throughout.
 */
#include "screens/library/AlbumSongMenu.h"

#include <QPointer>
#include <cmath>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/playlist/PlaylistEditManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace screens::albumsongs {

// Higher numbers pass through unchanged, so 12 shows 12.
int64_t rowNumber(const BaseMediaItem& song) {
  const uint64_t track = song.albumTrackNumber();
  return track <= 1 ? 1 : int64_t(track);
}

// Rounding happens per song, before adding: 200.2 and 180.0 seconds give 201 + 180 = 381, not
// 380.2. Narrowing to float first drops tiny excesses, so 180.000001 counts as 180 and not 181.
// Null entries are skipped.
double roundedUpTotal(const std::vector<Item>& songs) {
  double total = 0;
  for (const auto& song : songs)
    if (song) total += double(std::ceil(float(song->playbackDuration())));
  return total;
}

// A null song still gives a usable row, with number 1 and no marks.
mediacell::SongCellData songCell(const Item& song, int64_t vcMode) {
  mediacell::SongCellData cell;
  cell.item = song;
  cell.showArtwork = false;
  cell.number = song ? rowNumber(*song) : 1;
  cell.checkBox = vcMode == VCModeAddSong || vcMode == VCModeQuickLocation;
  cell.indexTitlesHidden = true;
  cell.artistHidden = true;
  if (!song) return cell;
  auto playing = shell::listPlayingItem();
  // The validity test keeps two items without a valid address from matching each other and showing
  // a false playing mark.
  cell.playing = playing && song->assetURL().isValid() && playing->assetURL() == song->assetURL();
  if (vcMode == VCModeAddSong) {
    const std::string url = song->assetURL().string();
    auto& editor = PlaylistEditManager::sharedManager();
    cell.checkOn = editor.isSelectedPath(url);
    // Separate from the tick: a path that the editor says exists already gets a disabled box.
    cell.checkEnabled = !editor.existPath(url);
  }
  if (vcMode == VCModeQuickLocation) {
    auto editing = shell::QuickFunctionStore::sharedManager().editingItem();
    // With no quick function being edited, the box stays unticked.
    cell.checkOn = editing && editing->isSelectedMediaItem(song);
  }
  return cell;
}

bool hasSongMenu(int64_t vcMode, int64_t deviceType) { return vcMode == VCModeNormal && deviceType == 1; }

namespace {

// Asks first, then deletes. The callback holds the song through its shared pointer, but the
// managers only as plain pointers, which must outlive the dialog.
void showDeleteSongDialog(const Item& song, DocumentManagers managers, std::function<void()> reload) {
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_TITLE"), QString(), ui::Strings::ids("IDS_BTN_DELETE"),
      ui::Strings::ids("IDS_BTN_CANCEL"), [song, managers, reload](DialogBaseView& dialog, int64_t index) {
        if (index == dialog.cancelButtonIndex()) return;
        // A song of the play list keeps its file: it would go from under the player.
        for (const auto& queued : shell::listPlayManager().playingMediaItems()) {
          // Checked after the confirmation, not when the menu opens, because the play list may
          // change while the dialog is up. This refusal returns without a reload, as nothing was
          // changed.
          if (queued && queued->assetURL() == song->assetURL()) {
            OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"), QString(),
                                              ui::Strings::ids("IDS_BTN_OK"), QString(), {});
            return;
          }
        }
        auto& editor = managers.editor ? *managers.editor : DocumentEditManager::sharedManager();
        // Deleted on its own: the imported-song edit list's ticks are the user's and stay.
        const std::string url = song->assetURL().string();
        // A result of 0 is taken as success; any other leads to the failure message.
        if (editor.deleteFromDocumentFilePaths({url}) == 0) {
          editor.removeDeleteFile(url);
        } else {
          OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"), QString(),
                                            ui::Strings::ids("IDS_BTN_OK"), QString(), {});
        }
        // Runs after a failed removal too, so the list is refreshed either way.
        reload();
      });
}

}  // namespace

// Does nothing for a null song or a screen where hasSongMenu is false, so callers need not test
// first. `reload` is called without a check and must not be empty.
void showSongMenu(shell::OvTableViewController& screen, const Item& song, DocumentManagers managers,
                  std::function<void()> reload) {
  if (!song || !hasSongMenu(screen.vcMode(), screen.deviceType())) return;
  // The screen can be closed while the menu is open. The callback therefore holds a guarded
  // pointer to it and a copy of its device type.
  QPointer<shell::OvTableViewController> guard(&screen);
  const int64_t deviceType = screen.deviceType();
  EditSongDialogView::showWithSongName(
      QString::fromStdString(song->title().value_or("")), song->favorite() >= 1,
      [guard, song, deviceType, managers, reload](DialogBaseView&, int64_t index) {
        // The numbers are the menu's button indexes, so they must stay in step with
        // EditSongDialogView; any other index does nothing.
        switch (index) {
          case 1:
            // The song is handed to the editor before the playlist screen is presented, so that
            // screen opens with the adding already begun.
            PlaylistEditManager::sharedManager().startAddingSongWithPath(song->assetURL().string(),
                                                                         song->playbackDuration(), deviceType);
            if (guard) guard->presentAddPlaylistVC();
            break;
          case 2:
            showDeleteSongDialog(song, managers, reload);
            break;
          case 3:
            (managers.library ? *managers.library : DocumentDataManager::sharedManager())
                .reloadWithDatas({song->assetURL().path()}, !(song->favorite() >= 1));
            // The new state is the opposite of the one read at the click: a favorite() of 0 passes
            // true, 1 or more passes false. The reload then lets the rows show it.
            reload();
            break;
          case 4:
            shell::listPlayManager().insertSongAtTopIndex(song);
            break;
          default:
            break;
        }
      });
}

}  // namespace screens::albumsongs
