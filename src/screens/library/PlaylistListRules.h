// What the playlist list shows and allows for each library source and screen type, as plain
// functions: its presentation, the create row at the top of the imported files' list, which
// rows open the playlist menu, and what a row of the playlist chooser shows and does.
#pragma once

#include <cstdint>

namespace screens::playlistlist {

enum class Presentation {
  ReadOnlyTable,  // the Music folder's playlists
  EditableTable,  // the imported files' own playlists
  Empty,          // media servers and storages have none
  Grid,           // a streaming service's playlists, page by page
};
Presentation presentationFor(int64_t deviceType);

// The create row heads the imported files' playlist list (never the chooser).
bool hasCreateRow(int64_t deviceType, int64_t viewType);
// The chooser shows no search row.
bool hidesSearchRow(int64_t viewType);
// Whether a playlist row opens the playlist menu.
bool isEditingRow(int64_t vcMode, int64_t deviceType, int64_t viewType, bool optionRow, bool createRow);

// A row of the chooser: a playlist that holds the song already is ticked, dimmed and inert.
struct ChooserRow {
  bool checkOn = false;
  bool enabled = true;
};
ChooserRow chooserRow(bool added, bool selected);

}  // namespace screens::playlistlist
