#include "app/startup/InboxMover.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "library/metadata/OvMetaData.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = NAME_MAX;
// A copy is made in a folder of this name in the Inbox and takes its own name only once whole,
// so a copy cut short (a full disk, a killed player) never passes for a file handed over.
constexpr std::string_view kIncomingPrefix = ".incoming-";

std::atomic<size_t> leftBehindCalls{0};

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

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// An open descriptor, closed with its last owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The descriptor, no longer closed here.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The calls on the handed-over files, made one after another on a thread of their own: the copy
// waits for each answer, for the stop, or until the call made no progress for the stall limit,
// whichever comes first. A call that has not returned then (a share that stopped answering) is
// left behind with only what it owns, on its thread, which ends after it or with the process; the
// calls after it get a thread of their own.
class SourceCalls {
 public:
  SourceCalls(const std::atomic<bool>* stop, std::chrono::milliseconds stallLimit)
      : stop_(stop), stallLimit_(stallLimit) {}
  ~SourceCalls() {
    if (!thread_.joinable()) return;
    close(*shared_);
    thread_.join();
  }
  SourceCalls(const SourceCalls&) = delete;
  SourceCalls& operator=(const SourceCalls&) = delete;

  template <typename T>
  struct Answer {
    std::optional<T> value;  // none once stopped or stalled
    bool stalled = false;
  };

  // What `call` gave. `progress`, when given, is a count the call raises as it goes: the call
  // stalls only once it stood still for the stall limit.
  template <typename T>
  Answer<T> run(std::function<T()> call, const std::atomic<uint64_t>* progress = nullptr) {
    if (stopped()) return {};
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    if (!thread_.joinable())
      thread_ = std::thread([shared = shared_] {
        serve(*shared);
        std::lock_guard lock(shared->mutex);
        if (shared->leftBehind) --leftBehindCalls;
      });
    {
      std::lock_guard lock(shared_->mutex);
      shared_->calls.push_back([promise, call = std::move(call)] { promise->set_value(call()); });
    }
    shared_->wake.notify_all();
    uint64_t seen = progress ? progress->load() : 0;
    auto movedAt = std::chrono::steady_clock::now();
    // The stop is a flag another thread sets: looked at between short waits.
    while (answer.wait_for(kStopLook) != std::future_status::ready) {
      if (stopped()) {
        leaveBehind();
        return {};
      }
      const auto now = std::chrono::steady_clock::now();
      if (progress && progress->load() != seen) {
        seen = progress->load();
        movedAt = now;
      } else if (now - movedAt >= stallLimit_) {
        leaveBehind();
        return {std::nullopt, true};
      }
    }
    return {answer.get(), false};
  }

  bool stopped() const { return stop_ && stop_->load(); }

 private:
  static constexpr auto kStopLook = std::chrono::milliseconds(20);
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> calls;
    bool closing = false;
    bool leftBehind = false;  // counted in leftBehindCalls until its call returns
  };
  static void close(Shared& shared, bool leftBehind = false) {
    {
      std::lock_guard lock(shared.mutex);
      shared.closing = true;
      if (leftBehind) {
        shared.leftBehind = true;
        ++leftBehindCalls;
      }
    }
    shared.wake.notify_all();
  }
  static void serve(Shared& shared) {
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock lock(shared.mutex);
        shared.wake.wait(lock, [&] { return shared.closing || !shared.calls.empty(); });
        if (shared.closing) return;
        call = std::move(shared.calls.front());
        shared.calls.pop_front();
      }
      call();
    }
  }
  // The thread, held in a call that does not return, ends once it does.
  void leaveBehind() {
    close(*shared_, true);
    thread_.detach();
    shared_ = std::make_shared<Shared>();
  }

  const std::atomic<bool>* stop_;
  const std::chrono::milliseconds stallLimit_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

// What a look at a given path found.
struct SourceLook {
  int error = 0;  // of the look; ENOENT for a missing file
  bool folder = false;
  bool regular = false;
  std::optional<FileId> id;
  bool inLibrary = false;
};

SourceLook lookAt(const fs::path& source, const fs::path& documents) {
  SourceLook look;
  std::error_code error;
  const fs::file_status status = fs::status(source, error);
  if (error || !fs::exists(status)) {
    look.error = error ? error.value() : ENOENT;
    return look;
  }
  look.folder = fs::is_directory(status);
  look.regular = fs::is_regular_file(status);
  look.id = idOf(source);
  look.inLibrary = isInside(source, documents);
  return look;
}

// A regular file of an audio name below a given folder, never through a link.
struct TreeFile {
  fs::path relative;
  FileId id;
};

// The audio files below `source`, in the order the folder lists them; a folder that is the
// library stays out with what is in it.
// `progress` grows with each entry looked at: a large folder on a slow share is no stalled one.
std::vector<TreeFile> audioFilesBelow(const fs::path& source, std::optional<FileId> documents,
                                      std::atomic<uint64_t>& progress) {
  std::vector<TreeFile> files;
  std::error_code error;
  fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
  if (error) return files;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    ++progress;
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink(error)) {
      if (entry.is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_directory(error)) {
      if (documents && idOf(entry.path()) == documents) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(error) || !InboxMover::isAudioFileName(entry.path().filename())) continue;
    const std::optional<FileId> id = idOf(entry.path());
    const fs::path relative = fs::relative(entry.path(), source, error);
    if (!id || error) continue;
    files.push_back({relative, *id});
  }
  return files;
}

struct CopyContext {
  SourceCalls* calls = nullptr;
  bool stopped() const { return calls->stopped(); }
  std::set<FileId> taken;
  // The file systems on which a call stalled: the rest of a folder there is not waited for again.
  std::set<dev_t> stalled;
  std::optional<FileId> documents;  // never copied into itself
  const InboxMover::SongCheck* readsAsSong = nullptr;
  const InboxMover::StartCheck* startCheck = nullptr;
  std::vector<InboxRefusal>* refused = nullptr;
  void refuse(std::string path, InboxRefusal::Reason reason, std::string detail = {}) {
    refused->push_back({std::move(path), reason, std::move(detail)});
  }
  // A copy the library would never list is not left to sit in Documents unseen.
  bool isSong(const fs::path& copy) const { return !readsAsSong || !*readsAsSong || (*readsAsSong)(copy); }
  bool startMayBeSong(const fs::path& name, std::string_view start) const {
    return !startCheck || !*startCheck || (*startCheck)(name, start);
  }
};

enum class CopyOutcome { Copied, Unreadable, NotCopied, NotSong, Stopped };

// Why a file on a share that stopped answering was not taken.
std::string stalledText() { return errorText(ETIMEDOUT); }

struct Piece {
  std::string bytes;  // empty at the end of the file
  int error = 0;
};

// The piece of `source` at `offset`: whole but at the file's end. `progress` grows with each read
// that brought something.
Piece readPiece(const Descriptor& source, off_t offset, std::atomic<uint64_t>& progress) {
  Piece piece;
  piece.bytes.resize(InboxMover::kPieceBytes);
  size_t filled = 0;
  while (filled < piece.bytes.size()) {
    const ssize_t n = ::pread(source.get(), piece.bytes.data() + filled, piece.bytes.size() - filled, offset + off_t(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      piece.error = errno;
      break;
    }
    if (n == 0) break;
    filled += size_t(n);
    progress += uint64_t(n);
  }
  piece.bytes.resize(filled);
  return piece;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Copies one file in pieces, its start looked at first; a copy cut short is removed, never left
// to pass for the whole file. `detail` says why a file is unreadable.
CopyOutcome copyWhole(const fs::path& source, const fs::path& destination, CopyContext& context, std::string* detail) {
  struct Opened {
    std::shared_ptr<Descriptor> fd;
    int error = 0;
  };
  const auto opened = context.calls->run<Opened>([source] {
    // Not blocking on a FIFO put in the file's place since it was looked at.
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    Opened result{std::make_shared<Descriptor>(fd), fd < 0 ? errno : 0};
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) result = {nullptr, EINVAL};
    return result;
  });
  if (opened.stalled) {
    *detail = stalledText();
    return CopyOutcome::Unreadable;
  }
  if (!opened.value) return CopyOutcome::Stopped;
  if (opened.value->error) {
    *detail = errorText(opened.value->error);
    return CopyOutcome::Unreadable;
  }
  const std::shared_ptr<Descriptor> input = opened.value->fd;
  // Shared with the read, which may outlive this copy when it is left behind.
  const auto progress = std::make_shared<std::atomic<uint64_t>>(0);
  Descriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (output.get() < 0) return CopyOutcome::NotCopied;
  CopyOutcome outcome = CopyOutcome::Copied;
  for (off_t offset = 0;;) {
    const auto answer =
        context.calls->run<Piece>([input, offset, progress] { return readPiece(*input, offset, *progress); }, progress.get());
    if (answer.stalled) {
      *detail = stalledText();
      outcome = CopyOutcome::Unreadable;
      break;
    }
    if (!answer.value) {
      outcome = CopyOutcome::Stopped;
      break;
    }
    const Piece* piece = &*answer.value;
    if (piece->error) {
      *detail = errorText(piece->error);
      outcome = CopyOutcome::Unreadable;
      break;
    }
    if (offset == 0 &&
        !context.startMayBeSong(source.filename(), std::string_view(piece->bytes).substr(0, InboxMover::kStartBytes))) {
      outcome = CopyOutcome::NotSong;
      break;
    }
    if (piece->bytes.empty()) break;
    if (!writeAll(output.get(), piece->bytes)) {
      outcome = CopyOutcome::NotCopied;
      break;
    }
    offset += off_t(piece->bytes.size());
  }
  // A write the file system only fails at the close (a full network share) is no whole copy.
  if (outcome == CopyOutcome::Copied && ::close(output.release()) != 0) outcome = CopyOutcome::NotCopied;
  if (outcome != CopyOutcome::Copied) {
    std::error_code error;
    fs::remove(destination, error);
  }
  return outcome;
}

// Copies the audio files of `source` (a folder) below `target`; how many were copied.
size_t copyAudioTree(const fs::path& source, const fs::path& target, const std::string& given, CopyContext& context) {
  std::error_code error;
  const auto progress = std::make_shared<std::atomic<uint64_t>>(0);
  const auto listed = context.calls->run<std::vector<TreeFile>>(
      [source, documents = context.documents, progress] { return audioFilesBelow(source, documents, *progress); },
      progress.get());
  if (listed.stalled) context.refuse(given, InboxRefusal::Reason::Unreadable, stalledText());
  if (!listed.value) return 0;
  size_t copied = 0;
  for (const TreeFile& file : *listed.value) {
    if (context.stopped()) break;
    if (context.taken.count(file.id)) continue;
    const fs::path destination = target / file.relative;
    const std::string named = (fs::path(given) / file.relative).string();
    if (context.stalled.count(file.id.device)) {
      context.refuse(named, InboxRefusal::Reason::Unreadable, stalledText());
      continue;
    }
    fs::create_directories(destination.parent_path(), error);
    std::string detail;
    const CopyOutcome outcome = error ? CopyOutcome::NotCopied : copyWhole(source / file.relative, destination, context, &detail);
    bool damaged = outcome == CopyOutcome::NotSong;
    if (outcome == CopyOutcome::Copied && !context.isSong(destination)) {
      fs::remove(destination, error);
      damaged = true;
    }
    if (outcome != CopyOutcome::Copied || damaged) {
      // The folders made only for it go too (remove takes only an empty one).
      for (fs::path folder = destination.parent_path(); folder != target && folder.has_relative_path();
           folder = folder.parent_path())
        if (!fs::remove(folder, error)) break;
    }
    if (damaged) {
      context.refuse(named, InboxRefusal::Reason::Damaged);
    } else if (outcome == CopyOutcome::Unreadable) {
      if (detail == stalledText()) context.stalled.insert(file.id.device);
      context.refuse(named, InboxRefusal::Reason::Unreadable, detail);
    } else if (outcome == CopyOutcome::NotCopied) {
      context.refuse(named, InboxRefusal::Reason::NotCopied);
    } else if (outcome == CopyOutcome::Copied) {
      context.taken.insert(file.id);
      ++copied;
    }
  }
  return copied;
}

// The mount points of this process's file systems, read from the mount table (never from the
// file systems themselves, one of which may not answer).
class MountTable {
 public:
  MountTable() {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
      // The fifth field; a space, tab, line end or backslash in it comes as an octal escape.
      size_t at = 0;
      for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at) + 1;
      if (at == 0 || at >= line.size()) continue;
      const std::string escaped = line.substr(at, line.find(' ', at) - at);
      std::string point;
      for (size_t i = 0; i < escaped.size(); ++i) {
        const auto octal = [&](size_t k) { return k < escaped.size() && escaped[k] >= '0' && escaped[k] <= '7'; };
        if (escaped[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
          point.push_back(char((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0')));
          i += 3;
        } else {
          point.push_back(escaped[i]);
        }
      }
      points_.emplace_back(point);
    }
  }
  // The mount point `path` (absolute) lies below, told by its name alone.
  std::string of(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    const fs::path* best = nullptr;
    size_t bestDepth = 0;
    for (const fs::path& point : points_) {
      auto [pointEnd, pathEnd] = std::mismatch(point.begin(), point.end(), normal.begin(), normal.end());
      // "/" ends in an empty element after the root.
      const bool inside = pointEnd == point.end() || (std::next(pointEnd) == point.end() && pointEnd->empty());
      const size_t depth = size_t(std::distance(point.begin(), point.end()));
      if (inside && (!best || depth > bestDepth)) {
        best = &point;
        bestDepth = depth;
      }
    }
    return best ? best->string() : std::string();
  }

 private:
  std::vector<fs::path> points_;
};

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
    case Reason::CalledOff: why = "the import was called off"; break;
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
                                         const SongCheck& readsAsSong, const StartCheck& startMayBeSong,
                                         std::chrono::milliseconds stallLimit, const Ended& ended) {
  InboxHandOverResult result;
  std::error_code error;
  SourceCalls calls(stop, stallLimit);
  CopyContext context;
  context.calls = &calls;
  context.documents = idOf(documents);
  context.readsAsSong = &readsAsSong;
  context.startCheck = &startMayBeSong;
  context.refused = &result.refused;
  std::optional<bool> inboxReady;
  const MountTable mounts;
  // The file systems on which a call on a given path stalled: a file manager's selection of forty
  // files on a share that went away waits once, not forty times.
  std::set<std::string> stalledMounts;
  // One given path; false when the stop cut it off (it did not end).
  const auto handOne = [&](const fs::path& given) {
    const fs::path source = fs::absolute(given, error);
    if (stalledMounts.count(mounts.of(source))) {
      context.refuse(given.string(), InboxRefusal::Reason::Unreadable, stalledText());
      return true;
    }
    const auto looked = calls.run<SourceLook>([source, documents] { return lookAt(source, documents); });
    if (looked.stalled) {
      context.refuse(given.string(), InboxRefusal::Reason::Unreadable, stalledText());
      return true;
    }
    if (!looked.value) return false;
    const SourceLook* look = &*looked.value;
    if (look->error) {
      // Say why when it is something else than a missing file (a loop of links, no access).
      if (look->error == ENOENT) {
        context.refuse(given.string(), InboxRefusal::Reason::Missing);
      } else {
        context.refuse(given.string(), InboxRefusal::Reason::Unreadable, errorText(look->error));
      }
      return true;
    }
    if (look->inLibrary) {
      context.refuse(given.string(), InboxRefusal::Reason::InLibrary);
      return true;
    }
    const bool folder = look->folder;
    if (!folder && !(look->regular && isAudioFileName(source.filename()))) {
      context.refuse(given.string(), InboxRefusal::Reason::NotAudio);
      return true;
    }
    const std::optional<FileId> id = look->id;
    if (!folder && (!id || context.taken.count(*id))) {
      context.refuse(given.string(), InboxRefusal::Reason::GivenTwice);
      return true;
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
      return true;
    }
    const fs::path staged = fs::path(staging) / name;
    const size_t refusedBefore = result.refused.size();
    bool ok = false;
    bool cutOff = false;
    if (folder) {
      ok = copyAudioTree(source, staged, given.string(), context) > 0;
      if (!ok && result.refused.size() == refusedBefore && !context.stopped())
        context.refuse(given.string(), InboxRefusal::Reason::NoAudioInFolder);
      // A folder cut short by the stop is not handed over in part.
      cutOff = context.stopped();
      ok = ok && !cutOff;
    } else {
      std::string detail;
      switch (copyWhole(source, staged, context, &detail)) {
        case CopyOutcome::Copied:
          if (context.isSong(staged)) {
            ok = true;
            context.taken.insert(*id);
          } else {
            // The copy goes with the staging folder below; the user's file stays as it is.
            context.refuse(given.string(), InboxRefusal::Reason::Damaged);
          }
          break;
        case CopyOutcome::NotSong: context.refuse(given.string(), InboxRefusal::Reason::Damaged); break;
        case CopyOutcome::Unreadable: context.refuse(given.string(), InboxRefusal::Reason::Unreadable, detail); break;
        case CopyOutcome::NotCopied: context.refuse(given.string(), InboxRefusal::Reason::NotCopied); break;
        case CopyOutcome::Stopped: cutOff = true; break;
      }
    }
    const std::optional<fs::path> destination = ok ? moveToFreeName(staged, inbox, name) : std::nullopt;
    fs::remove_all(staging, error);
    if (ok && !destination) context.refuse(given.string(), InboxRefusal::Reason::NoFreeName);
    if (destination) result.copied.push_back(*destination);
    return !cutOff;
  };
  for (const fs::path& given : sources) {
    if (context.stopped()) break;
    const size_t refusedBefore = result.refused.size();
    const bool whole = handOne(given);
    for (size_t i = refusedBefore; i < result.refused.size(); ++i)
      if (result.refused[i].reason == InboxRefusal::Reason::Unreadable && result.refused[i].detail == stalledText())
        stalledMounts.insert(mounts.of(fs::absolute(given, error)));
    if (!whole) break;
    if (ended)
      ended(given, std::vector<InboxRefusal>(result.refused.begin() + std::ptrdiff_t(refusedBefore), result.refused.end()));
  }
  return result;
}

size_t InboxMover::callsLeftBehind() { return leftBehindCalls.load(); }

bool InboxMover::startMayBeAudio(const fs::path& name, std::string_view start) {
  std::string extension = name.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  const auto at = [&](size_t offset, std::string_view signature) { return start.substr(offset, signature.size()) == signature; };
  // Too short to tell: the library's own read decides.
  if (start.size() < 12) return true;
  if (extension == ".flac" || extension == ".fla") return at(0, "fLaC") || at(0, "ID3");
  if (extension == ".dsf") return at(0, "DSD ");
  if (extension == ".dff") return at(0, "FRM8");
  if (extension == ".wav") return (at(0, "RIFF") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE");
  if (extension == ".m4a" || extension == ".mov" || extension == ".alac" || extension == ".m4p" || extension == ".mp4") {
    // A box: its size, then a type of four printable letters.
    for (size_t i = 4; i < 8; ++i)
      if (start[i] < 0x20 || start[i] > 0x7e) return false;
    return true;
  }
  return true;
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
