#include "app/startup/InboxImport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>

#include "platform/DamagedFiles.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

namespace fs = std::filesystem;

namespace {

// A note of more than this is none of ours.
constexpr uint64_t kMaxNoteBytes = 64u << 20;

std::string notedName(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).string();
}

// Takes the first `name` out of `noted`; whether it was there.
bool takeOut(std::vector<std::string>& noted, const std::string& name) {
  const auto at = std::find(noted.begin(), noted.end(), name);
  if (at == noted.end()) return false;
  noted.erase(at);
  return true;
}

}  // namespace

InboxImport::InboxImport(InboxLibrary& library, InboxImportView& view) : library_(library), view_(view) {}

InboxImport::~InboxImport() {
  *alive_ = false;
  // Quitting must not wait for a long copy (a whole music folder handed over).
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void InboxImport::handOver(std::vector<fs::path> files) {
  readNote();
  {
    std::lock_guard lock(noteMutex_);
    std::vector<std::string> added;
    for (fs::path& file : files) {
      std::string name = notedName(file);
      // Handed over again from the note already.
      if (const auto again = std::find(fromNote_.begin(), fromNote_.end(), name); again != fromNote_.end()) {
        fromNote_.erase(again);
        continue;
      }
      added.push_back(std::move(name));
      handedOver_.push_back(std::move(file));
    }
    noteAdd(added);
  }
  updateAirdrop();
}

std::vector<std::string> InboxImport::notedPaths(std::string_view text) {
  std::vector<std::string> noted;
  // Only whole entries: a start killed while it wrote one left its beginning.
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string_view::npos; at = end + 1) {
    if (end == at) continue;
    const std::string name(text.substr(at + 1, end - at - 1));
    // Only what this program wrote: absolute paths.
    if (name.empty() || name[0] != '/') continue;
    if (text[at] == '+') noted.push_back(name);
    if (text[at] == '-') takeOut(noted, name);
  }
  return noted;
}

fs::path InboxImport::notePath() {
  const fs::path documents = library_.documents();
  return documents.empty() ? fs::path() : documents.parent_path() / kHandedOverFileName;
}

void InboxImport::readNote() {
  if (noteRead_) return;
  noteRead_ = true;
  std::lock_guard lock(noteMutex_);
  notePath_ = notePath();
  if (notePath_.empty()) return;
  platform::DamagedFiles::removeInterruptedSaves(notePath_);
  const platform::RegularFileRead read = platform::readRegularFile(notePath_, kMaxNoteBytes, false);
  if (!read) return;
  noted_ = notedPaths(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
  for (const std::string& name : noted_) {
    fromNote_.push_back(name);
    handedOver_.emplace_back(name);
  }
  // Written anew with what is still to do, so the additions from here on follow whole entries.
  std::string compact;
  for (const std::string& name : noted_) compact.append("+").append(name).push_back('\0');
  std::error_code error;
  platform::Error failure;
  if (compact.empty()) {
    fs::remove(notePath_, error);
  } else if (!platform::PropertyList::writeBytes(
                 std::span(reinterpret_cast<const uint8_t*>(compact.data()), compact.size()), notePath_, &failure)) {
    std::fprintf(stderr, "orvalo: %s\n", failure.description.c_str());
  }
}

void InboxImport::noteAdd(const std::vector<std::string>& names) {
  if (names.empty()) return;
  noted_.insert(noted_.end(), names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text.append("+").append(name).push_back('\0');
  appendNote(text);
}

void InboxImport::noteRemove(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    if (takeOut(noted_, name)) text.append("-").append(name).push_back('\0');
  std::error_code error;
  if (noted_.empty()) {
    if (!notePath_.empty()) fs::remove(notePath_, error);
    return;
  }
  appendNote(text);
}

// One write at the note's end for each change (a hand-over of thousands of files writes each
// path twice, never the whole list again).
void InboxImport::appendNote(const std::string& text) {
  if (notePath_.empty() || text.empty()) return;
  const int fd = ::open(notePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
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
  readNote();
  if (state_ != State::Idle || library_.isLoading()) {
    retryWhenIdle_ = true;
    return false;
  }
  retryWhenIdle_ = false;
  const fs::path documents = library_.documents();
  if (documents.empty()) return false;
  const fs::path inbox = documents / InboxMover::kInboxFolderName;
  std::error_code error;
  const bool inboxWaiting = fs::is_directory(inbox, error) && !fs::is_empty(inbox, error) && !error;
  if (!inboxWaiting && handedOver_.empty()) return false;

  view_.dismissUpdatedDialog();
  view_.showProgressDialog();
  state_ = State::Moving;
  if (worker_.joinable()) worker_.join();
  std::vector<fs::path> files = std::move(handedOver_);
  handedOver_.clear();
  worker_ = std::thread([this, alive = alive_, files = std::move(files), inbox, documents] {
    InboxImportReport report;
    // A path that came to an end leaves the note; what was refused stays in it until it is told.
    const auto ended = [this](const fs::path& given, const std::vector<InboxRefusal>& refused) {
      std::lock_guard lock(noteMutex_);
      noteRemove({notedName(given)});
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
    if (stop_) return;
    report.move = InboxMover::moveItems(inbox, documents);
    platform::MainQueue::async([this, alive, report = std::move(report)]() mutable {
      if (*alive) finishMove(std::move(report));
    });
  });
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

void InboxImport::showRefused() {
  if (refused_.empty()) return;
  const std::vector<InboxRefusal> refused = std::move(refused_);
  refused_.clear();
  view_.showRefused(refused);
  std::lock_guard lock(noteMutex_);
  std::vector<std::string> told;
  for (const InboxRefusal& refusal : refused)
    if (refusal.reason != InboxRefusal::Reason::GivenTwice) told.push_back(notedName(refusal.path));
  noteRemove(told);
}
