#include "library/build/DocumentEditManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "library/build/DocumentFolderSearch.h"
#include "library/db/DatabaseManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace fs = std::filesystem;

DocumentEditManager& DocumentEditManager::sharedManager() {
  static DocumentEditManager manager(DocumentLibraryConfig::documents());
  return manager;
}

DocumentEditManager::DocumentEditManager(DocumentLibraryConfig config)
    : config_(std::move(config)), songs_(*config_.database), members_(*config_.database) {
  // File URLs are absolute: a folder given by a relative path is compared in that form.
  std::error_code ec;
  if (!config_.rootFolder.empty())
    if (fs::path absolute = fs::absolute(config_.rootFolder, ec); !ec)
      config_.rootFolder = std::move(absolute);
}

bool DocumentEditManager::startEdittingWithDeviceStrage(int64_t) {
  pathList_.clear();
  deviceList_.clear();
  return true;
}

void DocumentEditManager::selectDeleteFile(const std::string& urlString, int64_t deviceID) {
  if (isSelectedPath(urlString)) {
    removeDeleteFile(urlString);
    return;
  }
  pathList_.push_back(urlString);
  deviceList_.push_back(deviceID);
}

void DocumentEditManager::removeDeleteFile(const std::string& urlString) {
  const auto found = std::find(pathList_.begin(), pathList_.end(), urlString);
  if (found == pathList_.end()) return;
  const auto index = found - pathList_.begin();
  pathList_.erase(found);
  if (index < static_cast<ptrdiff_t>(deviceList_.size())) deviceList_.erase(deviceList_.begin() + index);
}

bool DocumentEditManager::isSelectedPath(const std::string& urlString) const {
  return std::find(pathList_.begin(), pathList_.end(), urlString) != pathList_.end();
}

void DocumentEditManager::finishDocumentEdit(const Runner& run, std::function<void(size_t refused)> done) {
  // Taken here: the window reads the selection while the deletion runs elsewhere.
  auto task = [this, paths = std::exchange(pathList_, {}), done = std::move(done)] {
    const size_t refused = deleteFromDocumentFilePaths(paths);
    if (done) done(refused);
  };
  deviceList_.clear();
  if (run)
    run(std::move(task));
  else
    task();
}

std::optional<std::string> DocumentEditManager::relativePathOfURL(
    const std::string& urlString) const {
  if (config_.rootFolder.empty()) return std::nullopt;
  const platform::Url url = platform::Url::parse(urlString);
  if (!url.isValid() || !url.isFileUrl()) return std::nullopt;
  const fs::path file = url.filePath();
  if (file.empty() || !file.is_absolute()) return std::nullopt;
  // Lexically inside the folder ("..", "." and doubled slashes taken out) ...
  const fs::path root = config_.rootFolder.lexically_normal();
  const fs::path normal = file.lexically_normal();
  const fs::path relative = normal.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  // ... and still inside once links are resolved: the file's folder must not lead out of it.
  std::error_code ec;
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path realFolder = fs::weakly_canonical(normal.parent_path(), ec);
  if (ec) return std::nullopt;
  const fs::path inside = realFolder.lexically_relative(realRoot);
  if (inside.empty() || (inside != "." && *inside.begin() == "..")) return std::nullopt;
  const std::string text = "/" + relative.string();
  if (!DocumentFolderSearch::isUtf8(text)) return std::nullopt;
  return text;
}

bool DocumentEditManager::isLibraryOwnFile(const std::string& relativePath) const {
  // What the build never takes as a song is no song to delete either: the database and its
  // companions, files of the excluded extensions and the excluded folder.
  const std::string name = relativePath.substr(relativePath.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (extension == "db" ||
      std::find(config_.excludedExtensions.begin(), config_.excludedExtensions.end(), extension) !=
          config_.excludedExtensions.end() ||
      DocumentFolderSearch::isInExcludedFolder(relativePath, config_.excludedFolderName))
    return true;
  if (!config_.database) return false;
  // By what the path leads to: a link or another spelling names the database just as well.
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(config_.rootFolder / relativePath.substr(1), ec);
  if (ec) return true;
  const fs::path database = fs::weakly_canonical(config_.database->userDBPath(), ec);
  if (ec || database.empty()) return false;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    if (file == fs::path(database.string() + suffix)) return true;
  return false;
}

size_t DocumentEditManager::deleteFromDocumentFilePaths(
    const std::vector<std::string>& urlStrings) {
  size_t refused = 0;
  for (const std::string& urlString : urlStrings) {
    const std::optional<std::string> relative = relativePathOfURL(urlString);
    if (!relative || isLibraryOwnFile(*relative)) {
      std::fprintf(stderr, "Library delete: %s is not a song file of the library's folder; refused\n",
                   urlString.c_str());
      ++refused;
      continue;
    }
    // The rows go together (a song never keeps members without its row), and only with the
    // file: a file the system keeps rolls its rows back, so the song stays listed and the
    // failure is told instead of coming back at the next rebuild.
    std::error_code removeError;
    const bool removed = config_.database->executeInTransaction([&] {
      if (const auto song = songs_.selectSongDataFromPathForImport(*relative))
        if (!songs_.deleteWithID(song->itemID)) return false;
      for (const auto& member :
           members_.selectPlaylistDataWithPath(platform::percentEncode(*relative)))
        if (!members_.deleteWithID(member->itemID)) return false;
      if (!config_.readOnly) fs::remove(config_.rootFolder / relative->substr(1), removeError);
      return !removeError;
    });
    if (!removed) {
      std::fprintf(stderr, "Library delete: %s could not be deleted%s%s\n", relative->c_str(),
                   removeError ? ": " : "", removeError ? removeError.message().c_str() : "");
      ++refused;
    }
  }
  if (!urlStrings.empty())
    platform::NotificationCenter::defaultCenter().postOnMainQueue(config_.updateNotificationName);
  return refused;
}
