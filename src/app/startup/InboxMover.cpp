#include "app/startup/InboxMover.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "library/metadata/OvMetaData.h"

namespace fs = std::filesystem;

namespace {

std::string numberedName(const std::string& name, size_t counter) {
  const fs::path path(name);
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();  // with its dot, or empty
  return stem + "-" + std::to_string(counter) + extension;
}

bool isLink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

bool entryExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Whether `path` (made absolute and free of links) lies inside `folder`.
bool isInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  auto [baseEnd, realEnd] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  return baseEnd == base.end();
}

// Moves without ever replacing what is at `to`.
bool moveNoReplace(const fs::path& from, const fs::path& to, bool* taken) {
  *taken = false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  *taken = errno == EEXIST;
  return false;
}

// Copies the audio files of `source` (a folder) below `target`; false when nothing was taken.
bool copyAudioTree(const fs::path& source, const fs::path& target) {
  std::error_code error;
  bool any = false;
  fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
  if (error) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink(error)) {
      if (entry.is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error) || !InboxMover::isAudioFileName(entry.path().filename())) continue;
    const fs::path destination = target / fs::relative(entry.path(), source, error);
    if (error) continue;
    fs::create_directories(destination.parent_path(), error);
    if (error) continue;
    if (fs::copy_file(entry.path(), destination, fs::copy_options::none, error)) any = true;
  }
  return any;
}

}  // namespace

std::optional<fs::path> InboxMover::freeDestination(const fs::path& folder, const std::string& name) {
  fs::path candidate = folder / name;
  if (!entryExists(candidate)) return candidate;
  for (size_t counter = 1; counter <= kMaxNameCounter; ++counter) {
    candidate = folder / numberedName(name, counter);
    if (!entryExists(candidate)) return candidate;
  }
  return std::nullopt;
}

bool InboxMover::isAudioFileName(const fs::path& name) {
  std::string extension = name.extension().string();
  if (extension.empty()) return false;
  return OvMetaData::isSupportedAudioFileExt(std::string_view(extension).substr(1));
}

InboxHandOverResult InboxMover::handOver(const std::vector<fs::path>& sources, const fs::path& inbox,
                                         const fs::path& documents) {
  InboxHandOverResult result;
  std::error_code error;
  for (const fs::path& given : sources) {
    const fs::path source = fs::absolute(given, error);
    const fs::file_status status = fs::status(source, error);
    if (error || !fs::exists(status)) {
      result.refused.push_back(given.string() + ": no such file");
      continue;
    }
    if (isInside(source, documents)) {
      result.refused.push_back(given.string() + ": already in the library folder");
      continue;
    }
    const bool folder = fs::is_directory(status);
    if (!folder && !(fs::is_regular_file(status) && isAudioFileName(source.filename()))) {
      result.refused.push_back(given.string() + ": not an audio file the player reads");
      continue;
    }
    fs::create_directories(inbox, error);
    std::string name = source.filename().string();
    if (name.empty()) name = source.parent_path().filename().string();  // "dir/"
    const std::optional<fs::path> destination = freeDestination(inbox, name);
    if (!destination) {
      result.refused.push_back(given.string() + ": no free name in the Inbox");
      continue;
    }
    bool ok = false;
    if (folder) {
      ok = copyAudioTree(source, *destination);
    } else {
      ok = fs::copy_file(source, *destination, fs::copy_options::none, error);
    }
    if (!ok) {
      fs::remove_all(*destination, error);
      result.refused.push_back(given.string() + (folder ? ": no audio file in the folder" : ": could not be copied"));
      continue;
    }
    result.copied.push_back(*destination);
  }
  return result;
}

InboxMoveResult InboxMover::moveItems(const fs::path& inbox, const fs::path& documents) {
  InboxMoveResult result;
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(inbox, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());

  for (const fs::path& entry : entries) {
    if (isLink(entry)) {
      // A link could lead the library anywhere; dropping it loses nothing it points to.
      if (fs::remove(entry, error)) ++result.droppedLinks;
      continue;
    }
    const std::string name = entry.filename().string();
    bool moved = false;
    fs::path destination;
    // A name taken between the look and the move is looked for again.
    for (size_t attempt = 0; attempt < 3 && !moved; ++attempt) {
      const std::optional<fs::path> free = freeDestination(documents, name);
      if (!free) break;
      bool taken = false;
      moved = moveNoReplace(entry, *free, &taken);
      if (moved) destination = *free;
      if (!taken) break;
    }
    if (!moved) {
      ++result.failed;
      continue;
    }
    ++result.moved;
    if (!fs::is_directory(fs::symlink_status(destination, error))) {
      result.paths.push_back(destination.string());
      continue;
    }
    fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      if (it->is_symlink(error)) {
        it.disable_recursion_pending();
        continue;
      }
      result.paths.push_back(it->path().string());
    }
  }
  return result;
}
