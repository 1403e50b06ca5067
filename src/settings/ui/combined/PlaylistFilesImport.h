// Imports every playlist file at the top of the Documents folder, as the settings list's import
// does, and tells apart what came in from what did not: a file that cannot be read, is no text,
// is too large or names no playlist is reported with its reason and changes nothing, so the
// user learns which files to look at instead of a count that includes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"

class PlaylistEditManager;

struct PlaylistFileFailure {
  std::filesystem::path file;
  platform::Error error;
};

struct PlaylistFilesImportResult {
  size_t imported = 0;  // files whose playlist was written (or kept as it was)
  bool skipped = false;  // a member line of an imported file named no song
  std::vector<PlaylistFileFailure> failures;
};

// The ".m3u" files of the editor's Documents folder in name order, each imported in turn.
// Main thread (the editor writes only there).
PlaylistFilesImportResult importPlaylistFiles(PlaylistEditManager& editor);
