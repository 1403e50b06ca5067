// The bulk actions on the imported songs chosen in the library's edit list (the container's
// edit button): copy or move them to a connected storage, or delete them, after a choice and a
// confirmation, with copies and moves off the main thread behind a progress dialog, and the
// outcome told. A song in the play list is never moved or deleted: the whole batch is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class DocumentEditManager;

namespace shell {

class ListContainerViewController;

struct EditOption {
  int64_t action = 0;   // 0 copy, 1 move, 2 delete
  int64_t storage = 0;  // 0 the imported library, 1 external storage, 2 Wi-Fi storage
  bool operator==(const EditOption&) const = default;
};

// The choice's options in order: copy and move to each storage present, then delete.
std::vector<EditOption> editHDSongsOptions(bool externalConnected, bool wirelessOpen);

// The selection of imported files the edit list keeps (the process's own unless a test
// installed one; not owned).
DocumentEditManager& listDocumentEditor();
void installListDocumentEditor(DocumentEditManager* editor);

// Runs copies and moves off the main thread; a test runs them in place.
using BackgroundRunner = std::function<void(std::function<void()>)>;
void setEditBackgroundRunner(BackgroundRunner runner);

// The edit button of the imported-song edit list; nothing while no song is chosen.
void editHDSongs(ListContainerViewController& container);

}  // namespace shell
