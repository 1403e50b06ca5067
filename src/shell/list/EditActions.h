// The bulk actions of the two edit lists (the container's edit button): the imported songs
// chosen in the library's edit list and the files ticked in a storage folder are copied or
// moved to another place or deleted, after a choice and a confirmation, and the outcome told.
// Copies and moves, and deletions of storage files, run off the main thread behind a progress
// dialog; imported songs are deleted in place. A batch of storage files holding a file of the
// play list is never moved or deleted; imported songs are, queued or not.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class DocumentDataManager;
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

// The imported library that files copied or moved into it join (the process's own unless a
// test installed one; not owned).
DocumentDataManager& listDocumentLibrary();
void installListDocumentLibrary(DocumentDataManager* library);

// Runs copies and moves off the main thread; a test runs them in place.
using BackgroundRunner = std::function<void(std::function<void()>)>;
void setEditBackgroundRunner(BackgroundRunner runner);

// The edit button of the imported-song edit list; nothing while no song is chosen.
void editHDSongs(ListContainerViewController& container);

// The options of a storage folder's edit list (`source` 1 external, 2 Wi-Fi): copy and move to
// the imported library, then to the other storage when present, then delete.
std::vector<EditOption> editStorageFilesOptions(int64_t source, bool externalConnected, bool wirelessOpen);
// The edit button of a storage folder's edit list; nothing while no file is ticked.
void editStorageFiles(ListContainerViewController& container);

// A storage went away (the card reader left or a storage closed): the container's open choice
// and confirmation close at once, without running. An imported-song choice opened while the
// card reader was away stays.
void closeEditDialogsForLostStorage(ListContainerViewController& container);

}  // namespace shell
