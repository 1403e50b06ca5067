#include "app/startup/InboxImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/DamagedFiles.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

namespace fs = std::filesystem;

namespace {

// A note of more than this is none of ours: it is replaced, and what it held is not handed over.
// A hand-over of 100,000 files refused, killed before the note was written anew, leaves about half
// of it; reading one this long takes a second or two on the import's thread and about four times
// its length in memory.
constexpr uint64_t kMaxNoteBytes = 32u << 20;

std::string notedName(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).string();
}

std::string entries(char kind, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text.append(1, kind).append(name).push_back('\0');
  return text;
}

// Each whole entry of a note: its kind ('+' or '-') and an absolute path.
template <typename Visit>
void forEachEntry(std::string_view text, Visit visit) {
  // Only whole entries: a start killed while it wrote one left its beginning.
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string_view::npos; at = end + 1) {
    if (end - at < 2) continue;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    // Only what this program wrote: absolute paths.
    if (name[0] != '/' || (text[at] != '+' && text[at] != '-')) continue;
    visit(text[at], name);
  }
}

}  // namespace

InboxImport::InboxImport(InboxLibrary& library, InboxImportView& view) : library_(library), view_(view) {}

InboxImport::~InboxImport() {
  *alive_ = false;
  // Quitting must not wait for a long copy (a whole music folder handed over).
  quitting_ = true;
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void InboxImport::handOver(std::vector<fs::path> files) {
  {
    std::lock_guard lock(noteMutex_);
    if (notePath_.empty()) notePath_ = notePath();
    std::vector<std::string> added;
    for (fs::path& file : files) {
      std::string name = notedName(file);
      // The note's own import of it has not ended yet: it comes in once.
      if (noteState_ == NoteState::Read && fromNote_.count(name)) continue;
      added.push_back(name);
      waiting_.push_back({std::move(file), std::move(name)});
    }
    // Before the note has been read these come back with it: only written to it now.
    if (noteState_ == NoteState::Read) {
      noteAdd(added);
    } else {
      appendNote(entries('+', added));
    }
  }
  updateAirdrop();
}

// The earliest addition of a path still held goes with each removal, so what a path still holds
// is always the last of its additions: counted in one pass, picked in a second.
std::vector<std::string> InboxImport::notedPaths(std::string_view text, const std::atomic<bool>* stop) {
  struct Count {
    size_t added = 0, removed = 0, seen = 0;
  };
  std::unordered_map<std::string_view, Count> counts;
  counts.reserve(size_t(std::count(text.begin(), text.end(), '\0')) / 2 + 1);
  size_t looked = 0;
  bool stopped = false;
  forEachEntry(text, [&](char kind, std::string_view name) {
    // A quit does not wait for the rest of a long note.
    if (stopped || (stop && ++looked % 4096 == 0 && (stopped = stop->load()))) return;
    Count& count = counts[name];
    if (kind == '+') {
      ++count.added;
    } else if (count.removed < count.added) {
      ++count.removed;
    }
  });
  std::vector<std::string> noted;
  if (stopped) return noted;
  forEachEntry(text, [&](char kind, std::string_view name) {
    if (kind != '+') return;
    Count& count = counts.find(name)->second;
    if (count.seen++ >= count.removed) noted.emplace_back(name);
  });
  return noted;
}

fs::path InboxImport::notePath() {
  const fs::path documents = library_.documents();
  return documents.empty() ? fs::path() : documents.parent_path() / kHandedOverFileName;
}

std::vector<fs::path> InboxImport::readNote(const std::vector<Waiting>& given) {
  platform::RegularFileRead read;
  // Handed over since this import took its files, before the read: noted, so in what is read,
  // but for the next import.
  std::unordered_map<std::string, size_t> later;
  {
    std::lock_guard lock(noteMutex_);
    for (const Waiting& waiting : waiting_) ++later[waiting.name];
    noteState_ = NoteState::Reading;
    if (!notePath_.empty()) {
      platform::DamagedFiles::removeInterruptedSaves(notePath_);
      read = platform::readRegularFile(notePath_, kMaxNoteBytes, false);
    }
  }
  if (!read && read.outcome != platform::RegularFileRead::Outcome::CannotOpen)
    std::fprintf(stderr, "orvalo: %s %s: what it holds is not handed over again\n", notePath_.c_str(), read.reason().c_str());
  std::vector<std::string> noted =
      read ? notedPaths(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()), &quitting_)
           : std::vector<std::string>();
  read.bytes = {};
  // Quitting: the note stays as it is for the next start.
  if (quitting_) return {};
  // Theirs are the last entries of their paths.
  std::vector<bool> forLater(noted.size(), false);
  for (size_t i = noted.size(); i-- > 0;) {
    const auto at = later.find(noted[i]);
    if (at != later.end() && at->second > 0) {
      --at->second;
      forLater[i] = true;
    }
  }
  std::vector<std::string> names;
  names.reserve(noted.size() + given.size());
  for (size_t i = 0; i < noted.size(); ++i)
    if (!forLater[i]) names.push_back(std::move(noted[i]));
  noted = {};
  // This start's files are in the note unless it could not be written.
  {
    std::unordered_map<std::string_view, size_t> inNote;
    for (const std::string& name : names) ++inNote[name];
    std::vector<std::string> unnoted;
    for (const Waiting& waiting : given) {
      const auto at = inNote.find(waiting.name);
      if (at != inNote.end() && at->second > 0) {
        --at->second;
      } else {
        unnoted.push_back(waiting.name);
      }
    }
    inNote.clear();
    names.insert(names.end(), unnoted.begin(), unnoted.end());
  }
  // A path noted twice (given again by this start, or twice before) comes in once.
  std::unordered_set<std::string> once;
  std::vector<std::string> unique;
  unique.reserve(names.size());
  for (std::string& name : names)
    if (once.insert(name).second) unique.push_back(std::move(name));
  names = std::move(unique);
  std::vector<fs::path> files(names.begin(), names.end());

  std::lock_guard lock(noteMutex_);
  fromNote_ = std::move(once);
  // Given since this import took its files: once more only when this import does not bring it.
  std::vector<Waiting> kept;
  for (Waiting& waiting : waiting_) {
    if (fromNote_.count(waiting.name)) continue;
    names.push_back(waiting.name);
    kept.push_back(std::move(waiting));
  }
  waiting_ = std::move(kept);
  noted_.clear();
  for (const std::string& name : names) ++noted_[name];
  notedCount_ = names.size();
  noteState_ = NoteState::Read;
  // Written anew with what is still to do, so the additions from here on follow whole entries.
  if (notePath_.empty()) return files;
  const std::string compact = entries('+', names);
  std::error_code error;
  platform::Error failure;
  if (compact.empty()) {
    fs::remove(notePath_, error);
  } else if (!platform::PropertyList::writeBytes(
                 std::span(reinterpret_cast<const uint8_t*>(compact.data()), compact.size()), notePath_, &failure)) {
    std::fprintf(stderr, "orvalo: %s\n", failure.description.c_str());
  }
  return files;
}

void InboxImport::noteAdd(const std::vector<std::string>& names) {
  if (names.empty()) return;
  for (const std::string& name : names) ++noted_[name];
  notedCount_ += names.size();
  appendNote(entries('+', names));
}

void InboxImport::noteRemove(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    const auto at = noted_.find(name);
    if (at == noted_.end()) continue;
    if (--at->second == 0) noted_.erase(at);
    --notedCount_;
    text.append("-").append(name).push_back('\0');
  }
  std::error_code error;
  if (notedCount_ == 0) {
    if (!notePath_.empty()) fs::remove(notePath_, error);
    return;
  }
  appendNote(text);
}

// One write at the note's end for each change (a hand-over of thousands of files writes each
// path twice, never the whole list again).
void InboxImport::appendNote(const std::string& given) {
  if (notePath_.empty() || given.empty()) return;
  const int fd = ::open(notePath_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  std::string text = given;
  // The note may end in an entry a kill cut short: it goes, so the entries added here stay whole
  // and it never joins them. A note with no entry's end near its end is damaged: the added ones
  // are kept apart from it.
  struct stat status {};
  if (written && ::fstat(fd, &status) == 0 && status.st_size > 0) {
    constexpr off_t kLook = 64 << 10;
    const off_t from = std::max<off_t>(0, status.st_size - kLook);
    std::string tail(size_t(status.st_size - from), '\0');
    if (::pread(fd, tail.data(), tail.size(), from) == ssize_t(tail.size()) && tail.back() != '\0') {
      const size_t end = tail.rfind('\0');
      if (end != std::string::npos || from == 0) {
        if (::ftruncate(fd, end == std::string::npos ? 0 : from + off_t(end) + 1) != 0) written = false;
      } else {
        text.insert(text.begin(), '\0');
      }
    }
  }
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) std::fprintf(stderr, "orvalo: %s cannot be written: %s\n", notePath_.c_str(), std::strerror(errno));
}

bool InboxImport::updateAirdrop() {
  if (state_ != State::Idle || library_.isLoading()) {
    retryWhenIdle_ = true;
    return false;
  }
  retryWhenIdle_ = false;
  const fs::path documents = library_.documents();
  if (documents.empty()) return false;
  const fs::path inbox = documents / InboxMover::kInboxFolderName;
  std::vector<Waiting> given;
  bool readNoteFirst = false;
  {
    std::lock_guard lock(noteMutex_);
    if (notePath_.empty()) notePath_ = notePath();
    given = std::move(waiting_);
    waiting_.clear();
    if (noteState_ == NoteState::Unread) {
      // Read by the import's thread: a long note never holds the window.
      std::error_code error;
      readNoteFirst = !notePath_.empty() && fs::exists(fs::symlink_status(notePath_, error));
      if (!readNoteFirst) noteState_ = NoteState::Read;
    }
  }
  std::error_code error;
  const bool inboxWaiting = fs::is_directory(inbox, error) && !fs::is_empty(inbox, error) && !error;
  if (!inboxWaiting && given.empty() && !readNoteFirst) return false;

  view_.dismissUpdatedDialog();
  view_.showProgressDialog();
  state_ = State::Moving;
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  worker_ = std::thread([this, alive = alive_, given = std::move(given), readNoteFirst, inbox, documents] {
    InboxImportReport report;
    std::vector<fs::path> files;
    if (readNoteFirst) {
      files = readNote(given);
    } else {
      for (const Waiting& waiting : given) files.push_back(waiting.file);
    }
    // A path that came to an end leaves the note; what was refused stays in it until it is told.
    size_t endedCount = 0;
    const auto ended = [this, &endedCount](const fs::path& path, const std::vector<InboxRefusal>& refused) {
      ++endedCount;
      const std::string name = notedName(path);
      std::lock_guard lock(noteMutex_);
      noteRemove({name});
      fromNote_.erase(name);
      std::vector<std::string> toTell;
      for (const InboxRefusal& refusal : refused)
        if (refusal.reason != InboxRefusal::Reason::GivenTwice) toTell.push_back(notedName(refusal.path));
      noteAdd(toTell);
    };
    if (!files.empty())
      report.handOver = InboxMover::handOver(
          files, inbox, documents, &stop_, [this](const fs::path& file) { return library_.readsAsSong(file); },
          [this](const fs::path& name, std::string_view start) { return library_.startMayBeSong(name, start); },
          stallLimit_, ended);
    if (quitting_) return;
    // Called off by the user: what was not reached is told so.
    for (size_t i = endedCount; stop_ && i < files.size(); ++i) {
      InboxRefusal refusal{files[i].string(), InboxRefusal::Reason::CalledOff, {}};
      ended(files[i], {refusal});
      report.handOver.refused.push_back(std::move(refusal));
    }
    // Here, not on the window's thread: a folder of thousands of files may be refused.
    for (const InboxRefusal& refused : report.handOver.refused) std::fprintf(stderr, "orvalo: %s\n", refused.text().c_str());
    report.move = InboxMover::moveItems(inbox, documents);
    platform::MainQueue::async([this, alive, report = std::move(report)]() mutable {
      if (*alive) finishMove(std::move(report));
    });
  });
  return true;
}

bool InboxImport::cancel() {
  if (state_ != State::Moving || stop_) return false;
  stop_ = true;
  return true;
}

void InboxImport::finishMove(InboxImportReport report) {
  if (reportHandler_) reportHandler_(report);
  for (InboxRefusal& refusal : report.handOver.refused) refused_.push_back(std::move(refusal));
  if (report.move.paths.empty()) {
    // Nothing came in: the library stays as it is.
    pendingReadsDone();
    view_.dismissProgressDialog(true);
    state_ = State::Idle;
    showRefused();
    if (retryWhenIdle_) updateAirdrop();
    return;
  }
  state_ = State::WaitingForLibrary;
  library_.reloadWithPaths(report.move.paths);
}

void InboxImport::launchProgressDialogShown() {
  if (state_ == State::Idle) state_ = State::WaitingForLibrary;
}

void InboxImport::documentDataDidUpdate() {
  switch (state_) {
    case State::Moving:
      return;
    case State::WaitingForLibrary:
      // Another read (ours among them) still runs.
      if (library_.isLoading()) return;
      endWaiting();
      break;
    case State::Idle:
      break;
  }
  if (retryWhenIdle_ && !library_.isLoading()) updateAirdrop();
}

void InboxImport::pendingReadsDone() {
  const fs::path documents = library_.documents();
  if (!documents.empty()) InboxMover::pendingReadsDone(documents / InboxMover::kInboxFolderName);
}

void InboxImport::endWaiting() {
  // Every move so far has been read (no move runs while the library reads).
  pendingReadsDone();
  state_ = State::Idle;
  view_.dismissProgressDialog(true);
  view_.showUpdatedDialog();
  showRefused();
}

void InboxImport::refusalsAnswered() { ++answers_; }

// Off the window's thread: a folder of thousands of files named as audio may be refused at once.
void InboxImport::showRefused() {
  if (refused_.empty()) return;
  std::vector<InboxRefusal> refused = std::move(refused_);
  refused_.clear();
  ++telling_;
  toldQueue_.async([this, alive = alive_, refused = std::move(refused), answers = answers_]() mutable {
    if (told_.answers != answers) {
      told_.keys.clear();
      told_.answers = answers;
    }
    std::vector<std::string> names;
    std::vector<InboxRefusal> fresh;
    for (InboxRefusal& refusal : refused) {
      if (refusal.reason != InboxRefusal::Reason::GivenTwice) names.push_back(notedName(refusal.path));
      // A file already told for the same reason while the dialog stands is told once.
      std::string key = refusal.path;
      key.push_back('\0');
      key += std::to_string(int(refusal.reason));
      if (told_.keys.insert(std::move(key)).second) fresh.push_back(std::move(refusal));
    }
    {
      std::lock_guard lock(noteMutex_);
      noteRemove(names);
    }
    platform::MainQueue::async([this, alive, fresh = std::move(fresh)] {
      if (!*alive) return;
      --telling_;
      if (!fresh.empty()) view_.showRefused(fresh);
    });
  });
}
