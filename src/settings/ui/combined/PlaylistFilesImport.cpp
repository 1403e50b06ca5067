/*
 * Collects the matching paths first and imports them afterwards, so nothing the editor writes can
 * disturb the directory walk. Each file then either counts as imported or joins the failures with
 * an error, and a bad file does not stop the rest.
 */
#include "settings/ui/combined/PlaylistFilesImport.h"

#include <algorithm>

#include "library/playlist/M3UPlaylist.h"
#include "library/playlist/PlaylistEditManager.h"

PlaylistFilesImportResult importPlaylistFiles(PlaylistEditManager& editor) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(editor.docDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Appended rather than "." + ...: GCC 12 warns falsely about the latter (its bug 105651).
    std::string suffix = ".";
    suffix += M3UPlaylist::kFileExtension;
    std::error_code typeError;
    // The name must be longer than the suffix, so a file called just by the extension is passed
    // over. The comparison is case-sensitive, and the file type is asked last, only for names that
    // match.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        it->is_regular_file(typeError))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());

  PlaylistFilesImportResult result;
  for (const auto& file : files) {
    PlaylistImportResult one = editor.importPlaylistFile(file);
    // The editor counts an unreadable file as taken; here it is a failure with its reason.
    const bool failed = !one.taken || !one.written || one.error.code != 0 || !one.error.domain.empty();
    if (failed) {
      // A refusal that brings no error of its own gets the I/O error, so a failure is not listed
      // without a code.
      if (one.error.domain.empty() && one.error.code == 0)
        one.error = platform::Error{std::string(M3UPlaylist::kErrorDomain), M3UPlaylist::kErrorIO, "", {}};
      result.failures.push_back({file, std::move(one.error)});
      continue;
    }
    ++result.imported;
    result.skipped = result.skipped || one.skipped;
  }
  return result;
}
