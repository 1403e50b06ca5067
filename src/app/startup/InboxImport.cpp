#include "app/startup/InboxImport.h"

#include <system_error>
#include <utility>

#include "platform/MainQueue.h"

namespace fs = std::filesystem;

InboxImport::InboxImport(InboxLibrary& library, InboxImportView& view) : library_(library), view_(view) {}

InboxImport::~InboxImport() {
  *alive_ = false;
  // Quitting must not wait for a long copy (a whole music folder handed over).
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void InboxImport::handOver(std::vector<fs::path> files) {
  for (fs::path& file : files) handedOver_.push_back(std::move(file));
  updateAirdrop();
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
    if (!files.empty())
      report.handOver = InboxMover::handOver(
          files, inbox, documents, &stop_, [this](const fs::path& file) { return library_.readsAsSong(file); },
          [this](const fs::path& name, std::string_view start) { return library_.startMayBeSong(name, start); });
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
}
