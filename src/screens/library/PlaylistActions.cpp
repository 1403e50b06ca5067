/*
 * Runs the dialogs and modal screens behind creating, editing and exporting playlists. Entry
 * points show a dialog first, and its answer handler then goes through playlistEditor() or
 * playlistTable(), which are looked up at each use. An edit session has to be started on the
 * editor before the song chooser or a working list is presented, so a failed start opens nothing.
 * Handlers hold the screen in a QPointer, since it may be gone when the answer comes. The two
 * installed manager pointers are the only state kept here.
 */
#include "screens/library/PlaylistActions.h"

#include <QPointer>
#include <QWidget>

#include "engine/output/OvAudioDeviceManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/library/SongListRules.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace screens::playlists {

namespace {

// Null stands for the shared manager. Both pointers are borrowed, so whoever installs a manager
// has to keep it alive until it is replaced or uninstalled.
PlaylistEditManager* installedEditor = nullptr;
PlaylistItemDataManager* installedTable = nullptr;

// Climbs the QObject parents and returns the nearest presentation host. The search starts at the
// parent, so a widget that is itself a host is not its own answer. Null means the widget hangs
// under no host.
ui::PresentationHost* hostOf(QWidget& widget) {
  for (QObject* p = widget.parent(); p; p = p->parent())
    if (auto* host = qobject_cast<ui::PresentationHost*>(p)) return host;
  return nullptr;
}

void showMessage(const char* titleKey) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    {});
}

}  // namespace

// The choice is made at every call, so a newly installed manager is used from the next call on. A
// reference kept across an install would still point to the earlier one.
PlaylistEditManager& playlistEditor() { return installedEditor ? *installedEditor : PlaylistEditManager::sharedManager(); }

PlaylistItemDataManager& playlistTable() {
  return installedTable ? *installedTable : PlaylistItemDataManager::sharedManager();
}

void installPlaylistManagers(PlaylistEditManager* editor, PlaylistItemDataManager* table) {
  installedEditor = editor;
  installedTable = table;
}

// The playlist condition is added to those the filter from `base` brings along, while the
// track-order grouping is set whatever `base` had.
std::shared_ptr<BaseMediaQueryFilter> playlistFilter(int64_t playlistID, const BaseMediaQueryFilter* base) {
  auto filter = base ? BaseMediaQueryFilter::filterWithFilter(*base) : BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypePlaylistID, platform::Value(playlistID)));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  return filter;
}

std::optional<int64_t> playlistIDOfFilter(const BaseMediaQueryFilter* filter) {
  if (!filter) return std::nullopt;
  // The first playlist item decides. An id of 0 there counts as no playlist, and later items are
  // not looked at; items that are null or of another type are passed over.
  for (const auto& item : filter->queryArray()) {
    if (!item || item->type() != QueryItemTypePlaylistID) continue;
    if (auto id = item->value().toInt(); id != 0) return id;
    return std::nullopt;
  }
  return std::nullopt;
}

bool presentAddSongVC(QWidget& screen) {
  // The host is looked up before anything is created, so the false return leaves no controller
  // behind.
  ui::PresentationHost* host = hostOf(screen);
  if (!host) return false;
  auto* stack = new shell::RotateNavigationController(new shell::TopTabViewController(VCModeAddSong));
  stack->setBarHidden(true);
  host->present(stack, true);
  return true;
}

bool presentWorkingList(QWidget& screen, int64_t viewType, int64_t playlistID, const QString& title,
                        int64_t deviceType, int64_t vcMode) {
  ui::PresentationHost* host = hostOf(screen);
  // As with the song chooser, this return has to come before the container and its stack are
  // allocated.
  if (!host) return false;
  // Never the wide container: these lists are modal and carry no player panel.
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(title);
  container->setFilter(playlistFilter(playlistID));
  container->setDeviceType(deviceType);
  container->setMediaItem(nullptr);
  container->setVcMode(vcMode);
  container->setShowSuffleCell(false);
  // The bar stays: it carries the list's Cancel and Complete.
  auto* stack = new shell::RotateNavigationController(container);
  host->present(stack, true);
  return true;
}

void askPlaylistName(const char* titleKey, const QString& name, std::optional<int64_t> own,
                     std::function<void(const QString&)> accept, std::function<void()> finished) {
  CreatePlaylistDialogView::showWithTitle(
      ui::Strings::ids(titleKey), name,
      [own, accept = std::move(accept), finished = std::move(finished)](DialogBaseView& dialog, int64_t index) {
        // Index 1 is Save; any other index goes straight to `finished`. The dialog is cast to the
        // type shown above to read the entered name.
        if (index == 1) {
          const QString entered = static_cast<CreatePlaylistDialogView&>(dialog).playlistName();
          // `own` lets a rename keep its name: playlist 7 saved unchanged passes 7, so its own
          // entry does not count as taken. The return below also skips `finished`.
          if (playlistEditor().existSameNamePlaylist(entered.toStdString(), own)) {
            showMessage("IDS_LBL_DIALOG_CREATEPLAYLIST_ALREADY_MASSAGE");
            return;
          }
          if (accept) accept(entered);
        }
        if (finished) finished();
      });
}

void createPlaylist(QWidget& screen, std::function<void()> created) {
  // The dialog's handler may run after the screen is destroyed; the QPointer is null by then.
  QPointer<QWidget> guard(&screen);
  askPlaylistName("IDS_LBL_DIALOG_CREATEPLAYLIST_TITLE", QString(), std::nullopt, [guard, created](const QString& name) {
    // The session for the new playlist must be open before the chooser comes up. When it cannot be
    // started, neither `created` nor the chooser runs.
    if (!playlistEditor().startEdittingWithNewPlaylist(name.toStdString(),
                                                        OvAudioDeviceManager::sharedManager().deviceName()))
      return;
    if (created) created();
    // Tested after `created`, so a screen that callback destroyed is not used.
    if (guard) presentAddSongVC(*guard);
  });
}

void exportPlaylistWithDialogs(int64_t playlistID) {
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_EXPORT_TITLE"), ui::Strings::ids("IDS_LBL_EXPORT_CONFIRMATION"),
      ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
      [playlistID](DialogBaseView& dialog, int64_t index) {
        if (index == dialog.cancelButtonIndex()) return;
        // The record is read after the confirmation, so a playlist deleted while the question was
        // open gives null. The export is then skipped and the message reports 0.
        const auto record = playlistTable().selectPlaylistDataWithID(playlistID);
        const size_t written = record && playlistEditor().exportPlaylist(record.get()) ? 1 : 0;
        OKCancelDialogView::showWithTitle(
            ui::Strings::ids("IDS_LBL_EXPORT_TITLE"),
            ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {QString::number(written)}),
            ui::Strings::ids("IDS_BTN_OK"), QString(), {});
      });
}

void showPlaylistMenu(QWidget& screen, int64_t playlistID, const QString& title, int64_t deviceType,
                      int64_t vcMode, MenuHooks hooks) {
  using songlist::PlaylistMenuAction;
  QPointer<QWidget> guard(&screen);
  // Everything is captured by value, because the handler must not depend on this call's arguments
  // still existing.
  EditPlaylistDialogView::showWithPlaylistName(title, [=](DialogBaseView&, int64_t index) {
    const auto action = songlist::playlistMenuAction(index);
    // An index outside 0 to 6 has no action. It ends here like Cancel, without calling
    // `hooks.finished`.
    if (!action || *action == PlaylistMenuAction::Cancel) return;
    auto finished = [hooks] {
      if (hooks.finished) hooks.finished();
    };
    switch (*action) {
      case PlaylistMenuAction::Rename:
        askPlaylistName(
            "IDS_LBL_DIALOG_EDITPLAYLISTNAME_TITLE", title, playlistID,
            [hooks, playlistID](const QString& name) {
              // The hook runs only when the editor reports the rename as done; `finished` follows
              // either way.
              if (playlistEditor().renamePlaylistID(playlistID, name.toStdString()) && hooks.renamed)
                hooks.renamed(name);
            },
            finished);
        break;
      case PlaylistMenuAction::AddSongs:
        if (guard && playlistEditor().startEdittingWithPlaylistID(playlistID)) presentAddSongVC(*guard);
        // Runs as soon as the chooser has been presented, or could not be, and does not wait for
        // it to close.
        finished();
        break;
      case PlaylistMenuAction::SortSongs:
      case PlaylistMenuAction::DeleteSongs:
        // A playlist gone meanwhile opens nothing.
        if (guard && playlistEditor().startEdittingWithPlaylistID(playlistID))
          presentWorkingList(*guard, *songlist::workingViewTypeFor(*action), playlistID, title, deviceType, vcMode);
        finished();
        break;
      case PlaylistMenuAction::DeletePlaylist:
        OKCancelDialogView::showWithTitle(
            title, ui::Strings::ids("IDS_LBL_DIALOG_DELETEPLAYLIST_TITLE"),
            ui::Strings::ids("IDS_BTN_DELETE"), ui::Strings::ids("IDS_BTN_CANCEL"),
            [hooks, playlistID, finished](DialogBaseView& dialog, int64_t answer) {
              // The order matters: the playlist is deleted only after the answer is known not to
              // be Cancel, and `deleted` is told only after a successful deletion. `finished` runs
              // in all three outcomes.
              if (answer != dialog.cancelButtonIndex() && playlistEditor().deletePlayListWithID(playlistID) &&
                  hooks.deleted)
                hooks.deleted();
              finished();
            });
        break;
      case PlaylistMenuAction::Export:
        exportPlaylistWithDialogs(playlistID);
        finished();
        break;
      case PlaylistMenuAction::Cancel:
        break;
    }
  });
}

}  // namespace screens::playlists
