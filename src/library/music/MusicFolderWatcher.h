// Watches a folder tree with inotify and reports a change once the tree has been quiet for a
// debounce interval: every event that can change what the folder holds (a file written and
// closed, created, deleted, moved in or out, its attributes changed; a folder made, removed or
// moved) restarts the interval, so copying in an album gives one report after its last file.
// inotify watches one folder at a time: every folder below the root is watched as it is met,
// and folders made or moved in later are added (with the folders inside them) as their
// events arrive. Links to folders are followed, as the library build follows them. The interval is timed by a Scheduler, which a test replaces to move time by
// hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct inotify_event;
#include <unordered_map>
#include <unordered_set>

class MusicFolderWatcher {
 public:
  // Delayed calls on the main thread that can be cancelled.
  class Scheduler {
   public:
    using Id = uint64_t;
    virtual ~Scheduler() = default;
    virtual Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Cancelling a call that ran or was cancelled does nothing.
    virtual void cancel(Id id) = 0;
  };
  // Delayed calls on the platform main queue.
  static std::unique_ptr<Scheduler> mainQueueScheduler();

  // `onQuiet` runs on the scheduler's thread when the folder has been quiet for `debounce`
  // after a change.
  MusicFolderWatcher(std::filesystem::path root, Scheduler& scheduler,
                     std::chrono::milliseconds debounce, std::function<void()> onQuiet);
  // Stops the reading thread and cancels a pending report.
  ~MusicFolderWatcher();
  MusicFolderWatcher(const MusicFolderWatcher&) = delete;
  MusicFolderWatcher& operator=(const MusicFolderWatcher&) = delete;

  // Watches the tree. With `readOnThread` a thread of its own reads the events and hands each
  // change to the main queue; otherwise the owner calls readEvents(). A root that exists but
  // cannot be read is waited for: its nearest parent that can be watched is, and once the root
  // can be read it is watched with its tree and that counts as a change. Folders below the root
  // that cannot be read are watched once their permissions change. False when the root does
  // not exist or nothing on its way can be watched.
  bool start(bool readOnThread);
  // Whether the root itself is watched (not only a parent waiting for it to become readable).
  bool isWatchingRoot() const;
  // Reads the events that have arrived, waiting at most `timeout` for the first, and (on the
  // calling thread) restarts the interval when any changed the folder. Answers how many did.
  size_t readEvents(std::chrono::milliseconds timeout);
  // Restarts the interval: a change was seen now. Called on the scheduler's thread.
  void noteChange();
  // Whether a report is waiting for the interval to pass.
  bool isReportPending() const;
  size_t watchedFolderCount() const;

 private:
  struct Alive;
  // Reads what is waiting on the descriptor; the number of events that changed the folder.
  size_t drainEvents();
  // Adds a watch on every folder below `folder` (which is watched already), following links
  // to folders not met before in this walk.
  void watchTree(const std::filesystem::path& folder);
  bool addWatch(const std::filesystem::path& folder);
  // Watches the nearest parent of the root that can be watched, in place of the one before.
  bool watchNearestParent();
  bool parentEventConcernsRoot(const struct inotify_event& event) const;
  // Watches the root and its tree when it can be read now; true then.
  bool retryRoot();
  void threadMain();

  std::filesystem::path root_;
  Scheduler& scheduler_;
  std::chrono::milliseconds debounce_;
  std::function<void()> onQuiet_;
  int inotify_ = -1;
  int stopEvent_ = -1;  // an eventfd that ends the reading thread
  std::thread thread_;
  mutable std::mutex watchMutex_;  // watches_
  std::unordered_map<int, std::filesystem::path> watches_;
  std::unordered_set<std::string> watchedPaths_;  // the paths of watches_
  int parentWatch_ = -1;                          // a parent's, while the root cannot be read
  std::filesystem::path parentFolder_;
  std::optional<Scheduler::Id> pendingReport_;  // scheduler's thread only
  std::shared_ptr<Alive> alive_;
};
