// What the two album screens share about songs: a song row as the album shows it (its track
// number in place of artwork, the playing mark, the check mark while songs are chosen for a
// playlist), the header's total time, and the song menu of the imported files (add to a
// playlist, delete, favourite, play next).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "screens/cells/MediaCellData.h"

class BaseMediaItem;
class DocumentDataManager;
class DocumentEditManager;

namespace shell {
class OvTableViewController;
}

namespace screens::albumsongs {

using Item = std::shared_ptr<BaseMediaItem>;

// Track numbers 0 and 1 both show 1.
int64_t rowNumber(const BaseMediaItem& song);
// Each song's length raised to a whole second (single precision), added up.
double roundedUpTotal(const std::vector<Item>& songs);
// A song row in the selection mode `vcMode`.
mediacell::SongCellData songCell(const Item& song, int64_t vcMode);

// Whether a row's song opens the song menu: imported files, no selection mode.
bool hasSongMenu(int64_t vcMode, int64_t deviceType);
// The imported library's managers the song menu changes; the shared ones where null.
struct DocumentManagers {
  DocumentEditManager* editor = nullptr;
  DocumentDataManager* library = nullptr;
};

// Opens the song menu for `song`; `reload` runs after a delete or a favourite change. A song
// in the play list is not deleted (its file would go from under the player), nor is one the
// system refuses to remove: the menu says so. The edit list's other ticks stay.
void showSongMenu(shell::OvTableViewController& screen, const Item& song, DocumentManagers managers,
                  std::function<void()> reload);

}  // namespace screens::albumsongs
