// The left and right buttons of a list container's navigation bar, chosen by the screen type,
// the selection mode and what the content is doing: the rules as plain functions, and the
// installer that turns them into the container's bar actions with what each button does (the
// completion of the choosing flows, cancelling a search, closing a modal stack, the library's
// sort request, the imported library's rescan). A content screen takes part through Qt
// properties and invokable methods, so the frame needs no knowledge of it: "selected" (bool) and
// "checkCount" (int) enable the completion and edit buttons, "editing" (bool) drives the
// edit/done toggle, and "save" and "connectAccessPoint" are called by the completions.
#pragma once

#include <QString>
#include <cstdint>

namespace shell {

class ListContainerViewController;

enum class NavigationAction {
  None,
  PopViewControllerAnimated,  // close the modal presentation the container is in
  PopViewController,          // the back item of the next screen
  DismissModalVC,
  CompletionCreatePlaylist,
  CompletionEditQuickFunction,
  UpdateHDLibraryAndSort,     // reload and sort buttons
  ShowSetting,
  CompletionAddToPlaylist,
  CompletionPlaylistSortSong,
  CompletionPlaylistDeleteSong,
  EditStorageFiles,
  EditHDSongs,
  SearchCancel,
  CancelSelectAlermMusic,
  CompletionEditTab,
  CompletionSurround,
  CompletionEqualizer,
  ConnectAccessPoint,
  ContentEditButton,          // the content's own editing toggle
  SortStreaming,              // the sort button alone
  UpdateHDLibrary,            // the reload button of the pair above: rescan the imported library
};

struct NavigationButton {
  NavigationAction action = NavigationAction::None;
  const char* titleKey = nullptr;  // text buttons; none for image buttons
  bool enabled = true;
};

// What the right button depends on besides the screen type and mode.
struct NavigationState {
  int64_t viewType = -1;
  int64_t vcMode = 0;
  bool searching = false;
  bool storageFilesChecked = false;   // the storage edit list has a checked file
  bool documentFilesSelected = false; // the imported-song edit list has a selected file
  bool contentSelected = false;       // the tab editor's or preset list's choice
  bool inSplitView = false;
};

NavigationButton leftNavigationButton(int64_t viewType, int64_t vcMode);
NavigationButton rightNavigationButton(const NavigationState& state);

// Builds the container's bar buttons from the rules and wires them.
void updateNavigationButtons(ListContainerViewController& container);

// The share-text editor's keyboard came (a Done button that ends the typing replaces the right
// button) or is going (no right button).
void shareTextViewControllerDidShowKeyboard(ListContainerViewController& container);
void shareTextViewControllerWillHideKeyboard(ListContainerViewController& container);

}  // namespace shell
