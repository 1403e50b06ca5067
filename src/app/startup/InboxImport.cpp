#include "app/startup/InboxImport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Takes the first `name` out of `noted`; where it stood, or the end.
std::vector<std::string>::iterator takeOut(std::vector<std::string>& noted, const std::string& name) {
  const auto at = std::find(noted.begin(), noted.end(), name);
  return at == noted.end() ? at : noted.erase(at);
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
    for (fs::path& file : files) {
      const std::string name = notedName(file);
      // Handed over again from the note already.
      if (const auto again = std::find(fromNote_.begin(), fromNote_.end(), name); again != fromNote_.end()) {
        fromNote_.erase(again);
        continue;
      }
      noted_.push_back(name);
      handedOver_.push_back(std::move(file));
    }
    writeNote();
  }
  updateAirdrop();
}

fs::path InboxImport::notePath() {
  const fs::path documents = library_.documents();
  return documents.empty() ? fs::path() : documents.parent_path() / kHandedOverFileName;
}

void InboxImport::readNote() {
  if (noteRead_) return;
  noteRead_ = true;
  const fs::path note = notePath();
  if (note.empty()) return;
  platform::DamagedFiles::removeInterruptedSaves(note);
  const platform::RegularFileRead read = platform::readRegularFile(note, kMaxNoteBytes, false);
  if (!read) return;
  std::lock_guard lock(noteMutex_);
  notePath_ = note;
  const std::string text(read.bytes.begin(), read.bytes.end());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(at, end - at);
    at = end + 1;
    // Only what this program wrote: absolute paths.
    if (name.empty() || name[0] != '/') continue;
    noted_.push_back(name);
    fromNote_.push_back(name);
    handedOver_.emplace_back(name);
  }
}

void InboxImport::writeNote() {
  if (notePath_.empty()) notePath_ = notePath();
  if (notePath_.empty()) return;
  std::error_code error;
  if (noted_.empty()) {
    fs::remove(notePath_, error);
    return;
  }
  std::string text;
  for (const std::string& name : noted_) text.append(name).push_back('\0');
  platform::Error failure;
  if (!platform::PropertyList::writeBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                          notePath_, &failure))
    std::fprintf(stderr, "orvalo: %s\n", failure.description.c_str());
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
      auto at = takeOut(noted_, notedName(given));
      for (const InboxRefusal& refusal : refused)
        if (refusal.reason != InboxRefusal::Reason::GivenTwice) at = noted_.insert(at, notedName(refusal.path)) + 1;
      writeNote();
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
  for (const InboxRefusal& refusal : refused)
    if (refusal.reason != InboxRefusal::Reason::GivenTwice) takeOut(noted_, notedName(refusal.path));
  writeNote();
}
