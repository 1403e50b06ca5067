#include "app/startup/InboxMover.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <system_error>
#include <utility>

#include "library/metadata/OvMetaData.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = NAME_MAX;
// A copy is made in a folder of this name in the Inbox and takes its own name only once whole,
// so a copy cut short (a full disk, a killed player) never passes for a file handed over.
constexpr std::string_view kIncomingPrefix = ".incoming-";

// At most `bytes` of `text`, never splitting a UTF-8 sequence.
std::string cutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string numberedName(const std::string& name, size_t counter) {
  const fs::path path(name);
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string number = "-" + std::to_string(counter);
#pragma GCC diagnostic pop
  // A name at the length limit still takes its number: the stem gives way, then the extension.
  const std::string extension = cutUtf8(path.extension().string(), kMaxNameBytes - number.size() - 1);
  const std::string stem = cutUtf8(path.stem().string(), kMaxNameBytes - number.size() - extension.size());
  return stem + number + extension;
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

// Moves `from` into `folder` under the first free name for `name`; where it went, if it did.
// `beforeMove` is told each name about to be tried and may refuse the move.
std::optional<fs::path> moveToFreeName(const fs::path& from, const fs::path& folder, const std::string& name,
                                       const std::function<bool(const fs::path&)>& beforeMove = {}) {
  // A name taken between the look and the move is looked for again.
  for (size_t attempt = 0; attempt < 3; ++attempt) {
    const std::optional<fs::path> free = InboxMover::freeDestination(folder, name);
    if (!free) return std::nullopt;
    if (beforeMove && !beforeMove(*free)) return std::nullopt;
    bool taken = false;
    if (moveNoReplace(from, *free, &taken)) return free;
    if (!taken) return std::nullopt;
  }
  return std::nullopt;
}

// A file's identity, so that one file given under several paths (twice, through a link, a file
// and its folder) is copied once.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> idOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

struct CopyContext {
  const std::atomic<bool>* stop = nullptr;
  bool stopped() const { return stop && stop->load(); }
  std::set<FileId> taken;
  std::optional<FileId> documents;  // never copied into itself
  const InboxMover::SongCheck* readsAsSong = nullptr;
  std::vector<InboxRefusal>* refused = nullptr;
  void refuse(std::string path, InboxRefusal::Reason reason, std::string detail = {}) {
    refused->push_back({std::move(path), reason, std::move(detail)});
  }
  // A copy the library would never list is not left to sit in Documents unseen.
  bool isSong(const fs::path& copy) const { return !readsAsSong || !*readsAsSong || (*readsAsSong)(copy); }
};

// Copies one file; a copy cut short is removed, never left to pass for the whole file.
bool copyWhole(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  if (fs::copy_file(source, destination, fs::copy_options::none, error)) return true;
  fs::remove(destination, error);
  return false;
}

// Copies the audio files of `source` (a folder) below `target`; how many were copied.
size_t copyAudioTree(const fs::path& source, const fs::path& target, const std::string& given, CopyContext& context) {
  std::error_code error;
  size_t copied = 0;
  fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
  if (error) return 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error || context.stopped()) break;
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink(error)) {
      if (entry.is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_directory(error)) {
      // A folder holding the library: what is in the library already stays out.
      if (context.documents && idOf(entry.path()) == context.documents) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error) || !InboxMover::isAudioFileName(entry.path().filename())) continue;
    const std::optional<FileId> id = idOf(entry.path());
    if (!id || context.taken.count(*id)) continue;
    const fs::path relative = fs::relative(entry.path(), source, error);
    if (error) continue;
    const fs::path destination = target / relative;
    fs::create_directories(destination.parent_path(), error);
    if (error || !copyWhole(entry.path(), destination)) {
      context.refuse((fs::path(given) / relative).string(), InboxRefusal::Reason::NotCopied);
      continue;
    }
    if (!context.isSong(destination)) {
      fs::remove(destination, error);
      // The folders made only for it go too (remove takes only an empty one).
      for (fs::path folder = destination.parent_path(); folder != target && folder.has_relative_path();
           folder = folder.parent_path())
        if (!fs::remove(folder, error)) break;
      context.refuse((fs::path(given) / relative).string(), InboxRefusal::Reason::Damaged);
      continue;
    }
    context.taken.insert(*id);
    ++copied;
  }
  return copied;
}

// The Inbox is ours: a link in its place is dropped, never followed; a missing one is made.
bool prepareInbox(const fs::path& inbox) {
  std::error_code error;
  if (isLink(inbox)) fs::remove(inbox, error);
  fs::create_directories(inbox, error);
  return fs::is_directory(fs::symlink_status(inbox, error));
}

}  // namespace

std::string InboxRefusal::text() const {
  const char* why = "";
  switch (reason) {
    case Reason::Missing: why = "no such file"; break;
    case Reason::Unreadable: why = detail.c_str(); break;
    case Reason::InLibrary: why = "already in the library folder"; break;
    case Reason::NotAudio: why = "not an audio file the player reads"; break;
    case Reason::Damaged: why = "damaged: it does not read as audio"; break;
    case Reason::GivenTwice: why = "given more than once"; break;
    case Reason::NotCopied: why = "could not be copied"; break;
    case Reason::InboxUnwritable: why = "the Inbox folder cannot be written"; break;
    case Reason::NoFreeName: why = "no free name in the Inbox"; break;
    case Reason::NoAudioInFolder: why = "no audio file in the folder that was not taken already"; break;
  }
  return path + ": " + why;
}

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
                                         const fs::path& documents, const std::atomic<bool>* stop,
                                         const SongCheck& readsAsSong) {
  InboxHandOverResult result;
  std::error_code error;
  CopyContext context;
  context.stop = stop;
  context.documents = idOf(documents);
  context.readsAsSong = &readsAsSong;
  context.refused = &result.refused;
  std::optional<bool> inboxReady;
  for (const fs::path& given : sources) {
    if (context.stopped()) break;
    const fs::path source = fs::absolute(given, error);
    const fs::file_status status = fs::status(source, error);
    if (error || !fs::exists(status)) {
      // Say why when it is something else than a missing file (a loop of links, no access).
      const bool missing = !error || error == std::errc::no_such_file_or_directory;
      if (missing) {
        context.refuse(given.string(), InboxRefusal::Reason::Missing);
      } else {
        context.refuse(given.string(), InboxRefusal::Reason::Unreadable, error.message());
      }
      continue;
    }
    if (isInside(source, documents)) {
      context.refuse(given.string(), InboxRefusal::Reason::InLibrary);
      continue;
    }
    const bool folder = fs::is_directory(status);
    if (!folder && !(fs::is_regular_file(status) && isAudioFileName(source.filename()))) {
      context.refuse(given.string(), InboxRefusal::Reason::NotAudio);
      continue;
    }
    const std::optional<FileId> id = idOf(source);
    if (!folder && (!id || context.taken.count(*id))) {
      context.refuse(given.string(), InboxRefusal::Reason::GivenTwice);
      continue;
    }
    if (!inboxReady) inboxReady = prepareInbox(inbox);
    // The name as given, with "dir/", "dir/." and "dir/sub/.." naming "dir".
    const fs::path named = source.lexically_normal();
    std::string name = named.filename().string();
    if (name.empty()) name = named.parent_path().filename().string();
    if (name.empty()) name = "Folder";  // the root folder
    // The Inbox's own entries are told by their names: a file named like one waits as "_name".
    if (name.starts_with(kIncomingPrefix) || name == InboxMover::kPendingReadsFileName) name = "_" + name;
    std::string staging = (inbox / (std::string(kIncomingPrefix) + "XXXXXX")).string();
    if (!*inboxReady || !::mkdtemp(staging.data())) {
      context.refuse(given.string(), InboxRefusal::Reason::InboxUnwritable);
      continue;
    }
    const fs::path staged = fs::path(staging) / name;
    const size_t refusedBefore = result.refused.size();
    bool ok = false;
    if (folder) {
      ok = copyAudioTree(source, staged, given.string(), context) > 0;
      if (!ok && result.refused.size() == refusedBefore)
        context.refuse(given.string(), InboxRefusal::Reason::NoAudioInFolder);
    } else {
      ok = copyWhole(source, staged);
      if (!ok) {
        context.refuse(given.string(), InboxRefusal::Reason::NotCopied);
      } else if (!context.isSong(staged)) {
        // The copy goes with the staging folder below; the user's file stays as it is.
        ok = false;
        context.refuse(given.string(), InboxRefusal::Reason::Damaged);
      } else {
        context.taken.insert(*id);
      }
    }
    // A folder cut short by the stop is not handed over in part.
    ok = ok && !(folder && context.stopped());
    const std::optional<fs::path> destination = ok ? moveToFreeName(staged, inbox, name) : std::nullopt;
    fs::remove_all(staging, error);
    if (ok && !destination) context.refuse(given.string(), InboxRefusal::Reason::NoFreeName);
    if (destination) result.copied.push_back(*destination);
  }
  return result;
}

namespace {

// What the library reads for an entry moved to `destination`: the file, or what is below the
// folder, never through a link.
void addPathsOf(const fs::path& destination, std::vector<std::string>& paths) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(destination, error);
  if (error || fs::is_symlink(status)) return;
  if (!fs::is_directory(status)) {
    paths.push_back(destination.string());
    return;
  }
  fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (it->is_symlink(error)) {
      it.disable_recursion_pending();
      continue;
    }
    paths.push_back(it->path().string());
  }
}

// The moves noted by earlier runs: destinations ended by a NUL (a name may hold a line end).
std::vector<fs::path> pendingReads(const fs::path& journal) {
  std::vector<fs::path> destinations;
  std::ifstream in(journal, std::ios::binary);
  for (std::string line; std::getline(in, line, '\0');)
    if (!line.empty()) destinations.emplace_back(line);
  return destinations;
}

}  // namespace

void InboxMover::pendingReadsDone(const fs::path& inbox) {
  std::error_code error;
  if (!isLink(inbox)) fs::remove(inbox / kPendingReadsFileName, error);
}

InboxMoveResult InboxMover::moveItems(const fs::path& inbox, const fs::path& documents) {
  InboxMoveResult result;
  std::error_code error;
  if (isLink(inbox)) {
    // Never followed: it could lead the move to any of the user's folders.
    if (fs::remove(inbox, error)) ++result.droppedLinks;
    return result;
  }
  const fs::path journalPath = inbox / kPendingReadsFileName;
  // A file an earlier run moved lies in Documents under the noted name (or the move never
  // happened and it still waits here).
  std::set<fs::path> earlier;
  for (const fs::path& destination : pendingReads(journalPath)) {
    if (!isInside(destination, documents) || !earlier.insert(destination).second) continue;
    addPathsOf(destination, result.paths);
  }
  std::ofstream journal;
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
    if (name.starts_with(kIncomingPrefix)) {
      // A copy that never ended (the player was killed mid-way): the file is given again.
      fs::remove_all(entry, error);
      continue;
    }
    if (name == kPendingReadsFileName) continue;
    if (!journal.is_open()) journal.open(journalPath, std::ios::binary | std::ios::app);
    const std::optional<fs::path> moved = moveToFreeName(entry, documents, name, [&](const fs::path& destination) {
      journal << destination.string() << '\0';
      journal.flush();
      return bool(journal);
    });
    if (!moved) {
      ++result.failed;
      continue;
    }
    ++result.moved;
    addPathsOf(*moved, result.paths);
  }
  return result;
}
