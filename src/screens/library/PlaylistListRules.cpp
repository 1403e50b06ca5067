/*
 * Answers the playlist list's questions from device type, view type and mode alone, without state;
 * the create row and the menu rule both build on presentationFor, so a source made editable there
 * gains both.
 */
#include "screens/library/PlaylistListRules.h"

#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"

namespace screens::playlistlist {

Presentation presentationFor(int64_t deviceType) {
  switch (deviceType) {
    case 0: return Presentation::ReadOnlyTable;
    case 1: return Presentation::EditableTable;
    case 5:
    case 6: return Presentation::Grid;
    default: return Presentation::Empty;
  }
}

bool hasCreateRow(int64_t deviceType, int64_t viewType) {
  return presentationFor(deviceType) == Presentation::EditableTable && viewType == ViewTypePlaylist;
}

bool hidesSearchRow(int64_t viewType) { return viewType == ViewTypeAddPlaylist; }

bool isEditingRow(int64_t vcMode, int64_t deviceType, int64_t viewType, bool optionRow, bool createRow) {
  return vcMode != VCModeQuickLocation && presentationFor(deviceType) == Presentation::EditableTable && !optionRow &&
         !createRow && viewType != ViewTypeAddPlaylist;
}

// An added playlist gives {true, false} even when not selected; one merely selected gives {true,
// true} and can be unticked.
ChooserRow chooserRow(bool added, bool selected) { return {added || selected, !added}; }

}  // namespace screens::playlistlist
