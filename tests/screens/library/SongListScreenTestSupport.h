// What the song list's and the playlist list's tests share: the fixture library on both
// sources with a playlist editor, edit list and library of its own installed for the
// screens, containers shown in a tab stack over a presentation host, rows found by title,
// the dialogs answered, and the member rows read back from the database by SQL.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/playlist/PlaylistEditManager.h"
#include "playback/control/ControllerTestSupport.h"
#include "screens/library/LibraryFixture.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/table/IndexPath.h"

class BaseMediaItem;
class BaseMediaQueryFilter;
class DocumentEditManager;

namespace shell {
class OvTableViewController;
}

namespace songlisttest {

// A container shown in a tab's stack, inside a presentation host as the window has.
struct Shown {
  std::unique_ptr<ui::PresentationHost> host;
  shell::TabContentsNavigationController* stack = nullptr;
  shell::ListContainerViewController* container = nullptr;
};

class ListScreenTest : public testing::Test {
 protected:
  ListScreenTest();
  ~ListScreenTest() override;

  Shown show(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter,
             std::shared_ptr<BaseMediaItem> item = nullptr, int64_t vcMode = 0, bool shuffleRow = false,
             int height = 420);
  // A playlist of the imported files holding these stored paths in order.
  int64_t makePlaylist(const std::string& name, const std::vector<std::string>& storedPaths);
  // The member rows of a playlist read by SQL, in play order.
  std::vector<std::string> memberPaths(int64_t playlistID);
  std::vector<std::string> playlistNames();
  // The stored path of a fixture song ("/Album/file.flac").
  static std::string stored(const std::string& title);

  controltest::Controller controller;
  librarytest::LibraryFixture fixture;
  std::unique_ptr<PlaylistItemDataManager> playlistTable;
  std::unique_ptr<PlaylistMemberItemDataManager> memberTable;
  std::unique_ptr<SongItemDataManager> songTable;
  std::unique_ptr<PlaylistEditManager> editor;
  std::unique_ptr<DocumentEditManager> documentEditor;
  Shown shown;
};

// The titles of the song rows of a list, in table order.
std::vector<std::string> rowTitles(shell::OvTableViewController& screen);
// The row showing the song of this title (the first such).
ui::IndexPath pathOf(shell::OvTableViewController& screen, const std::string& title);
// The one open dialog of this kind in the dialog window.
template <class Dialog>
Dialog* openDialog() {
  librarytest::settle();
  const auto dialogs = DialogBaseView::hostWindow()->findChildren<Dialog*>();
  return dialogs.empty() ? nullptr : dialogs.back();
}
// How many dialogs of any kind are open.
int openDialogCount();

}  // namespace songlisttest
