// The user's selection of library files to delete, and their deletion: each file's song row
// and playlist members, then the file itself. Only files that lie inside the library's folder
// (links resolved) and could be songs are touched (never the database); any other URL is
// refused whole. A read-only library keeps its files and loses only the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/build/DocumentLibraryConfig.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"

class DocumentEditManager {
 public:
  // The imported-file library's editor, made on first use.
  static DocumentEditManager& sharedManager();
  explicit DocumentEditManager(DocumentLibraryConfig config);
  DocumentEditManager(const DocumentEditManager&) = delete;
  DocumentEditManager& operator=(const DocumentEditManager&) = delete;

  // Starts a selection with both lists empty (the storage argument is not read); true.
  bool startEdittingWithDeviceStrage(int64_t storage = 0);
  // A selected file URL string is unselected; any other is appended with its device id.
  void selectDeleteFile(const std::string& urlString, int64_t deviceID);
  // Removes the first equal entry and its device id.
  void removeDeleteFile(const std::string& urlString);
  bool isSelectedPath(const std::string& urlString) const;
  size_t selectedFileCount() const { return pathList_.size(); }
  const std::vector<std::string>& selectPaths() const { return pathList_; }
  const std::vector<int64_t>& deviceList() const { return deviceList_; }
  // Deletes the selected files, then drops the selection. The selection is taken at once (both
  // lists are empty on return) and its files are deleted by a task handed to `run`, which may
  // carry it to another thread (a list of thousands must not stop the window); `done` follows
  // there with how many were refused or not deleted. Without a runner the task runs here.
  using Runner = std::function<void(std::function<void()>)>;
  void finishDocumentEdit(const Runner& run = {}, std::function<void(size_t refused)> done = {});

  // Deletes the files of these file URL strings from the library (and, unless read-only, from
  // the disk); may be called on any thread. A URL that is not a file inside the library's
  // folder is refused and logged; a file the system will not remove keeps its rows. The update
  // notification follows on the main queue when the list was not empty. Returns how many URLs
  // were refused or not deleted.
  size_t deleteFromDocumentFilePaths(const std::vector<std::string>& urlStrings);

  // The relative path ("/a/b.flac") of a file URL string that lies inside the folder, links
  // resolved; none for any other.
  std::optional<std::string> relativePathOfURL(const std::string& urlString) const;

 private:
  // The database (by what the path leads to) and its companions, and every file the build
  // leaves out of the library.
  bool isLibraryOwnFile(const std::string& relativePath) const;

  DocumentLibraryConfig config_;
  SongItemDataManager songs_;
  PlaylistMemberItemDataManager members_;
  std::vector<std::string> pathList_;
  std::vector<int64_t> deviceList_;
};
