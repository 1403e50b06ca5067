// Where a library build works: the folder whose audio files make the library, the database
// that holds it, and whether the build may change that folder. The imported-file library is
// the Documents folder over the shared database; an index of another folder passes its own
// folder, a database of its own and readOnly.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class DatabaseManager;

inline constexpr const char* DocumentDataDidUpdateNotification =
    "DocumentDataDidUpdateNotification";

// The Documents folder's sub-folder where files handed over by other programs wait until they
// are imported: the program's own, never a folder of the user's library.
inline constexpr const char* kDocumentInboxFolderName = "Inbox";

struct DocumentLibraryConfig {
  // The library's folder; empty when there is none (a build then ends at once).
  std::filesystem::path rootFolder;
  // Not owned; must outlive every manager made with this configuration.
  DatabaseManager* database = nullptr;
  // A read-only library never deletes, moves or renames a file of its folder: deleting songs
  // removes only their rows.
  bool readOnly = false;
  // Whether an album is one album at every sampling rate (known by its name and album artist
  // alone), as the desktop's own music libraries list a folder's albums; the imported library
  // keeps a hi-res copy of an album apart from its standard copy.
  bool albumsSpanRates = false;
  // A sub-folder of the root left out of the library (files handed over by other programs
  // wait there until they are imported); empty for none.
  std::string excludedFolderName = kDocumentInboxFolderName;
  // Extensions (lower case, without the dot) of files never taken as songs, whatever they
  // hold; matched without regard to case.
  std::vector<std::string> excludedExtensions;
  // Files written per transaction: a build stopped half-way keeps every batch written before.
  // Each commit waits for the disk, so batches are large enough that a first build does not
  // spend its time syncing (a stopped build reads at most one batch again).
  size_t filesPerTransaction = 1000;
  // Threads that read the files of a batch side by side (at least one).
  size_t readerThreads = defaultReaderThreads();
  // Posted on the main queue, with no object, when a build or a deletion has ended.
  std::string updateNotificationName = DocumentDataDidUpdateNotification;

  // The imported-file library: the app's Documents folder (none when it cannot be made) and
  // DatabaseManager::sharedManager().
  static DocumentLibraryConfig documents();
  // The machine's cores, at most 4.
  static size_t defaultReaderThreads();
};
