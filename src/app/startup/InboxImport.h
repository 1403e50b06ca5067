// The import of handed-over files (updateAirdrop and what follows it), on the main thread: when
// nothing else holds the library, a progress dialog shows, a background thread copies the
// files handed over since the last import into the Inbox and moves everything waiting there
// into Documents, and the library reads exactly the moved paths. The progress dialog turns into
// the library-updated dialog when that read has ended.
//
// An import that moves nothing ends at once: no rescan, no library-updated dialog. The library
// merges a read asked for while another runs into one more read after it, so the dialog waits
// until the library is idle, not for the next notice of some other read. An attempt refused
// because a read or an import was running is made again when that ends, so files handed over
// at launch (while the first rescan runs) are not left waiting for the next activation. Files a
// killed player moved but the library never read are read at the next import. The files not
// taken (missing, not audio, damaged ...) are told when the import ends, once what was taken
// has been read.
//
// Every file handed over is noted (kHandedOverFileName, beside Documents) until it has been taken
// into the Inbox or told as not taken: a quit or a kill that cuts an import off leaves the rest
// noted, and the next start's first import takes them, or tells why not. The note is read by
// that import's own thread, never the window's, in time that grows with its length; a path it
// names that a start gives again while the note's import of it still runs comes in once, and one
// given again after that import has dealt with it comes in again.
//
// The user may call an import off while it copies (a share that stopped answering): the files
// not reached yet are told as called off, and what was copied comes in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/startup/InboxMover.h"
#include "platform/DispatchQueue.h"

// The dialogs of the import, shown over the window.
class InboxImportView {
 public:
  virtual ~InboxImportView() = default;
  virtual void showProgressDialog() = 0;
  virtual void dismissProgressDialog(bool animated) = 0;
  virtual void showUpdatedDialog() = 0;
  virtual void dismissUpdatedDialog() = 0;
  // At the import's end: the files handed over that were not taken, and why; none told already
  // since the view last called refusalsAnswered().
  virtual void showRefused(const std::vector<InboxRefusal>& refused) = 0;
};

// The imported-file library as the import sees it.
class InboxLibrary {
 public:
  virtual ~InboxLibrary() = default;
  virtual std::filesystem::path documents() = 0;
  virtual bool isLoading() = 0;
  // Reads these paths in the background; the library's update notice follows.
  virtual void reloadWithPaths(const std::vector<std::string>& paths) = 0;
  // Whether the library would list this file as a song; called on the import's own thread.
  virtual bool readsAsSong(const std::filesystem::path& file) = 0;
  // Whether a file of this name that begins so may read as a song (see InboxMover::StartCheck);
  // called on the import's own thread.
  virtual bool startMayBeSong(const std::filesystem::path& name, std::string_view start) = 0;
};

struct InboxImportReport {
  InboxHandOverResult handOver;
  InboxMoveResult move;
};

class InboxImport {
 public:
  using ReportHandler = std::function<void(const InboxImportReport&)>;
  // Beside Documents: the paths handed over and neither taken nor told yet.
  static constexpr const char* kHandedOverFileName = ".handed-over";
  // The preference (milliseconds) that sets how long a handed-over file may stand still before it
  // is given up (InboxMover::kStallLimit when unset or out of 1 s .. 1 h).
  static constexpr const char* kStallLimitKey = "HandOverStallLimitMs";

  InboxImport(InboxLibrary& library, InboxImportView& view);
  // Stops a running copy after the piece at hand (a read of a handed-over file that does not
  // return is left behind) and waits for it; its result is dropped, and what was not moved yet
  // waits in the Inbox (or is given again) for the next start.
  ~InboxImport();
  InboxImport(const InboxImport&) = delete;
  InboxImport& operator=(const InboxImport&) = delete;

  // Files from the command line, another start of the player or a drop: kept for the next
  // import, which is attempted at once.
  void handOver(std::vector<std::filesystem::path> files);
  // True when an import started.
  bool updateAirdrop();
  // DocumentDataDidUpdateNotification.
  void documentDataDidUpdate();
  // The launch-time rescan shows the same progress dialog and ends the same way.
  void launchProgressDialogShown();
  // The user calls the running copy off: it stops after the piece at hand (a call on a share that
  // does not return is left behind), the files not reached are told as called off, and what was
  // copied comes in. False when no copy runs.
  bool cancel();
  // The view's dialog of refusals was answered: what comes next is told even when told before.
  void refusalsAnswered();

  // The progress dialog is up (a move or the library's read runs): no import starts.
  bool isBusy() const { return state_ != State::Idle; }
  // Refusals of an import that ended are being sorted out before the view is told of them.
  bool isTelling() const { return telling_ > 0; }
  // Called on the main thread after each move has ended, before the library reads.
  void setReportHandler(ReportHandler handler) { reportHandler_ = std::move(handler); }
  void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
  // What a note's bytes still hold: its "+path" entries less its "-path" ones (each taking out
  // the earliest addition of its path still held), in order; only whole entries of absolute paths
  // count. Linear in the note's length; given up (nothing) once `stop` is set.
  static std::vector<std::string> notedPaths(std::string_view text, const std::atomic<bool>* stop = nullptr);

 private:
  enum class State { Idle, Moving, WaitingForLibrary };
  enum class NoteState { Unread, Reading, Read };
  // A file handed over and waiting for an import.
  struct Waiting {
    std::filesystem::path file;
    std::string name;  // as noted
  };
  void finishMove(InboxImportReport report);
  void endWaiting();
  void showRefused();
  void pendingReadsDone();
  // On the import's thread, before its first copy: reads the note (its "+path" and "-path"
  // entries, each ended by a NUL), writes it anew with what is still to do, and gives the paths to
  // hand over again ahead of `given` (this start's files, noted before the read).
  std::vector<std::filesystem::path> readNote(const std::vector<Waiting>& given);
  // With noteMutex_ held.
  void noteAdd(const std::vector<std::string>& names);
  void noteRemove(const std::vector<std::string>& names);
  void appendNote(const std::string& given);
  std::filesystem::path notePath();

  InboxLibrary& library_;
  InboxImportView& view_;
  State state_ = State::Idle;
  bool retryWhenIdle_ = false;
  // Refused since the import's dialog showed, told when it ends.
  std::vector<InboxRefusal> refused_;
  ReportHandler reportHandler_;
  std::thread worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The copy stops at this (a quit or the user's cancel); a quit drops the import's result.
  std::atomic<bool> stop_{false};
  std::atomic<bool> quitting_{false};
  std::chrono::milliseconds stallLimit_ = InboxMover::kStallLimit;
  // The note and what is handed over: the window's thread adds, the import's thread reads the
  // note and takes out what came to an end.
  std::mutex noteMutex_;
  std::vector<Waiting> waiting_;
  NoteState noteState_ = NoteState::Unread;
  std::unordered_map<std::string, size_t> noted_;  // what the note holds, with how many times
  size_t notedCount_ = 0;
  std::filesystem::path notePath_;
  // Paths the note handed over again whose import has not ended: not given again as well when a
  // start brings them too.
  std::unordered_set<std::string> fromNote_;
  // Refusals told since the view's dialog was last answered (on toldQueue_), and which answer
  // that was (the window's thread counts them).
  struct Told {
    std::unordered_set<std::string> keys;
    uint64_t answers = 0;
  };
  Told told_;
  uint64_t answers_ = 0;
  size_t telling_ = 0;
  // Takes told refusals out of the note and sorts out those told already, off the window's
  // thread. Last: it ends (its queued work done) before what it uses.
  platform::DispatchQueue toldQueue_{"orvalo.inbox.told"};
};
