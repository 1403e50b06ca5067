#include "library/music/MusicFolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "platform/MainQueue.h"

namespace fs = std::filesystem;

namespace {

// Links to folders are followed, as the build's walk follows them.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;

// Delayed calls on the main queue; a cancelled call finds its id gone and does nothing.
class MainQueueScheduler final : public MusicFolderWatcher::Scheduler {
 public:
  Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    const Id id = ++state_->lastId;
    state_->live[id] = true;
    platform::MainQueue::asyncAfter(delay, [state = state_, id, task = std::move(task)] {
      {
        std::lock_guard<std::mutex> guard(state->mutex);
        if (state->live.erase(id) == 0) return;
      }
      task();
    });
    return id;
  }
  void cancel(Id id) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->live.erase(id);
  }

 private:
  struct State {
    std::mutex mutex;
    Id lastId = 0;
    std::map<Id, bool> live;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// On the nearest parent that can be watched while the root cannot: a change of the root's
// permissions, or the root made, moved or removed there.
constexpr uint32_t kParentEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// Tells tasks handed to the main queue whether the watcher still exists (both live on the
// main thread, so the check and the destruction never overlap).
struct MusicFolderWatcher::Alive {
  MusicFolderWatcher* watcher;
};

std::unique_ptr<MusicFolderWatcher::Scheduler> MusicFolderWatcher::mainQueueScheduler() {
  return std::make_unique<MainQueueScheduler>();
}

MusicFolderWatcher::MusicFolderWatcher(fs::path root, Scheduler& scheduler,
                                       std::chrono::milliseconds debounce,
                                       std::function<void()> onQuiet)
    : root_(std::move(root)),
      scheduler_(scheduler),
      debounce_(debounce),
      onQuiet_(std::move(onQuiet)),
      alive_(std::make_shared<Alive>(Alive{this})) {}

MusicFolderWatcher::~MusicFolderWatcher() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
    thread_.join();
  }
  alive_->watcher = nullptr;
  if (pendingReport_) scheduler_.cancel(*pendingReport_);
  if (inotify_ >= 0) ::close(inotify_);
  if (stopEvent_ >= 0) ::close(stopEvent_);
}

bool MusicFolderWatcher::start(bool readOnThread) {
  if (inotify_ >= 0) return true;
  std::error_code error;
  if (root_.empty() || !fs::is_directory(root_, error)) return false;
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    std::fprintf(stderr, "Music folder: inotify: %s\n", std::strerror(errno));
    return false;
  }
  if (addWatch(root_)) {
    watchTree(root_);
  } else if (!watchNearestParent()) {
    ::close(inotify_);
    inotify_ = -1;
    return false;
  }
  if (readOnThread) {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) return false;
    thread_ = std::thread([this] { threadMain(); });
  }
  return true;
}

bool MusicFolderWatcher::addWatch(const fs::path& folder) {
  const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents);
  if (wd < 0) {
    // Out of watches (fs.inotify.max_user_watches), a folder gone meanwhile or one that
    // cannot be read: the rest of the tree is still watched, and a full build still finds
    // everything. An unreadable folder is watched once its permissions change (IN_ATTRIB on
    // its parent's watch).
    if (errno != ENOENT && errno != ENOTDIR)
      std::fprintf(stderr, "Music folder: cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  std::lock_guard<std::mutex> guard(watchMutex_);
  watches_[wd] = folder;
  watchedPaths_.insert(folder.string());
  return true;
}

bool MusicFolderWatcher::watchNearestParent() {
  // The root exists but cannot be watched (no permission to read it): its nearest parent that
  // can be watched tells when that changes.
  for (fs::path folder = root_.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kParentEvents);
    if (wd >= 0) {
      std::lock_guard<std::mutex> guard(watchMutex_);
      if (parentWatch_ >= 0 && parentWatch_ != wd) ::inotify_rm_watch(inotify_, parentWatch_);
      parentWatch_ = wd;
      parentFolder_ = folder;
      return true;
    }
    if (folder == folder.parent_path()) break;
  }
  return false;
}

bool MusicFolderWatcher::parentEventConcernsRoot(const inotify_event& event) const {
  // Only the entry on the way to the root, or the parent itself, matters: a home folder's
  // other files change all the time.
  if (event.len == 0) return true;
  const fs::path below = root_.lexically_relative(parentFolder_);
  return below.empty() || *below.begin() == fs::path(event.name);
}

bool MusicFolderWatcher::retryRoot() {
  // Called when the way to the root changed: watched from now on if it can be read; else the
  // parent nearest to it that can be read is watched instead.
  if (addWatch(root_)) {
    {
      std::lock_guard<std::mutex> guard(watchMutex_);
      if (parentWatch_ >= 0) ::inotify_rm_watch(inotify_, parentWatch_);
      parentWatch_ = -1;
      parentFolder_.clear();
    }
    watchTree(root_);
    return true;
  }
  watchNearestParent();
  return false;
}

bool MusicFolderWatcher::isWatchingRoot() const {
  std::lock_guard<std::mutex> guard(watchMutex_);
  return watchedPaths_.count(root_.string()) > 0;
}

void MusicFolderWatcher::watchTree(const fs::path& folder) {
  // Each folder (by device and inode) once, so a link to a folder above ends there.
  std::set<std::pair<dev_t, ino_t>> seen;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) seen.emplace(st.st_dev, st.st_ino);
  std::vector<fs::path> pending = {folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    for (fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      if (::stat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (!seen.emplace(st.st_dev, st.st_ino).second) continue;
      if (addWatch(it->path())) pending.push_back(it->path());
    }
  }
}

size_t MusicFolderWatcher::drainEvents() {
  size_t changes = 0;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: whatever happened, a build finds it.
        ++changes;
        continue;
      }
      bool fromParent = false;
      {
        std::lock_guard<std::mutex> guard(watchMutex_);
        fromParent = parentWatch_ >= 0 && event->wd == parentWatch_;
        if (fromParent && (event->mask & IN_IGNORED)) {
          parentWatch_ = -1;
          parentFolder_.clear();
          continue;
        }
      }
      if (fromParent) {
        // The root readable at last is a change: the build finds its songs.
        if (parentEventConcernsRoot(*event) && retryRoot()) ++changes;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        std::lock_guard<std::mutex> guard(watchMutex_);
        const auto found = watches_.find(event->wd);
        if (found != watches_.end()) {
          watchedPaths_.erase(found->second.string());
          watches_.erase(found);
        }
        continue;
      }
      ++changes;
      // A folder made or moved in, a link to a folder, or a folder whose permissions changed
      // (it may have become readable) is watched from now on.
      if ((event->mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB)) && event->len > 0) {
        fs::path parent;
        {
          std::lock_guard<std::mutex> guard(watchMutex_);
          const auto found = watches_.find(event->wd);
          if (found == watches_.end()) continue;
          parent = found->second;
        }
        // Files may have landed in the new folder before its watch: the build walks it anyway.
        const fs::path folder = parent / event->name;
        struct stat st {};
        if (!(event->mask & IN_ISDIR) && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) continue;
        if (event->mask & IN_ATTRIB) {
          std::lock_guard<std::mutex> guard(watchMutex_);
          if (watchedPaths_.count(folder.string()) > 0) continue;
        }
        if (addWatch(folder)) watchTree(folder);
      }
    }
  }
  return changes;
}

size_t MusicFolderWatcher::readEvents(std::chrono::milliseconds timeout) {
  if (inotify_ < 0) return 0;
  pollfd descriptor{inotify_, POLLIN, 0};
  if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0) return 0;
  const size_t changes = drainEvents();
  if (changes > 0) noteChange();
  return changes;
}

void MusicFolderWatcher::threadMain() {
  pollfd descriptors[2] = {{inotify_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
  for (;;) {
    if (::poll(descriptors, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (descriptors[1].revents) return;
    if (!(descriptors[0].revents & POLLIN)) continue;
    if (drainEvents() == 0) continue;
    platform::MainQueue::async([alive = alive_] {
      if (alive->watcher) alive->watcher->noteChange();
    });
  }
}

void MusicFolderWatcher::noteChange() {
  if (pendingReport_) scheduler_.cancel(*pendingReport_);
  pendingReport_ = scheduler_.callAfter(debounce_, [alive = alive_] {
    MusicFolderWatcher* watcher = alive->watcher;
    if (!watcher) return;
    watcher->pendingReport_.reset();
    if (watcher->onQuiet_) watcher->onQuiet_();
  });
}

bool MusicFolderWatcher::isReportPending() const { return pendingReport_.has_value(); }

size_t MusicFolderWatcher::watchedFolderCount() const {
  std::lock_guard<std::mutex> guard(watchMutex_);
  return watches_.size();
}
