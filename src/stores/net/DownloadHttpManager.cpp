#include "stores/net/DownloadHttpManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/DispatchQueue.h"
#include "platform/Paths.h"
#include "stores/net/StoreHeaders.h"

namespace {

// URLs with a store transfer running (the store forms run one transfer per URL).
std::mutex runningUrlsMutex;
std::set<std::string> runningUrls;

bool claimUrl(const std::string& url) {
  std::lock_guard lock(runningUrlsMutex);
  return runningUrls.insert(url).second;
}

void releaseUrl(const std::string& url) {
  std::lock_guard lock(runningUrlsMutex);
  runningUrls.erase(url);
}

platform::Error downloadError(long code, std::string description, platform::Dictionary userInfo = {}) {
  return platform::Error{DownloadHttpManagerErrorDomain, code, std::move(description), std::move(userInfo)};
}

platform::Error writeError(int code) {
  if (code == ENOSPC) return platform::Error{kPosixErrorDomain, kPosixErrorNoSpace, "No space left on device.", {}};
  if (code == EFBIG)
    return platform::Error{kPosixErrorDomain, kPosixErrorFileTooLarge, "The file is larger than this system allows.", {}};
  return platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorCannotWriteToFile, "The file could not be written.", {}};
}

// A file size limit (ulimit -f) sends SIGXFSZ at the write that passes it, and its default action
// ends the whole player and leaves the partial file. Ignored, that write fails with EFBIG and only
// the download fails. A signal's action belongs to the process, so it is set once, and not over
// a handler someone installed.
void ignoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
      return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
  });
}

bool isChunked(const platform::HttpResponseHead& head) {
  std::string coding = head.header("Transfer-Encoding").value_or("");
  for (char& c : coding)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return coding.size() >= 7 && coding.compare(coding.size() - 7, 7, "chunked") == 0;
}

constexpr std::string_view kPartPrefix = "download-";
constexpr size_t kPartUniqueChars = 6;  // as mkstemp's XXXXXX, which earlier versions used
constexpr char kPartAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isPartName(std::string_view name) {
  if (name.size() != kPartPrefix.size() + kPartUniqueChars || name.substr(0, kPartPrefix.size()) != kPartPrefix)
    return false;
  for (const char c : name.substr(kPartPrefix.size()))
    if (!std::memchr(kPartAlphabet, c, sizeof kPartAlphabet - 1)) return false;
  return true;
}

// Every running transfer, of this process or another (a second player, store-cli), holds its
// file locked: an unlocked one is what a killed program left.
void removeStaleParts(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isPartName(it->path().filename().native())) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(it->path().c_str());
    ::close(fd);
  }
}

// A new temporary file, locked; -1 with errno set when none could be made. open()'s 0644 less the
// umask, as any new file gets: the finished file keeps it, like the library's other files.
int createPart(const std::filesystem::path& folder, std::filesystem::path& path) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kPartAlphabet - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kPartPrefix);
    for (size_t i = 0; i < kPartUniqueChars; ++i) name += kPartAlphabet[pick(random)];
    const std::filesystem::path candidate = folder / name;
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another process's sweep may have removed it between its making and the lock.
    struct stat status {};
    if (::flock(fd, LOCK_EX) != 0 || (::fstat(fd, &status) == 0 && status.st_nlink > 0)) {
      path = candidate;
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::shared_ptr<DownloadHttpManager> DownloadHttpManager::create(std::shared_ptr<platform::HttpWorker> worker,
                                                                 std::shared_ptr<platform::DispatchQueue> queue) {
  return std::shared_ptr<DownloadHttpManager>(new DownloadHttpManager(
      worker ? std::move(worker) : platform::HttpWorker::shared(),
      queue ? std::move(queue) : std::make_shared<platform::DispatchQueue>("DownloadHttpManager")));
}

DownloadHttpManager::DownloadHttpManager(std::shared_ptr<platform::HttpWorker> worker,
                                         std::shared_ptr<platform::DispatchQueue> queue)
    : worker_(std::move(worker)), queue_(std::move(queue)) {}

DownloadHttpManager::~DownloadHttpManager() {
  if (fd_ >= 0) ::close(fd_);
  if (!partPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(partPath_, ignored);
  }
}

void DownloadHttpManager::setHandler(Handler handler) { handler_ = std::move(handler); }
void DownloadHttpManager::setHandlerProgress(ProgressHandler handler) { progress_ = std::move(handler); }
void DownloadHttpManager::setTemporaryFolder(std::filesystem::path folder) { temporaryFolder_ = std::move(folder); }

std::optional<std::filesystem::path> DownloadHttpManager::location() const {
  std::lock_guard lock(mutex_);
  return location_;
}

void DownloadHttpManager::startConnectionWithURL(const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.timeout = kPlainTimeout;
  start(std::move(request), false);
}

void DownloadHttpManager::startMoraConnectionWithURL(const std::string& url, const std::string& agent,
                                                     const std::string& session) {
  platform::HttpRequest request;
  request.url = url;
  request.method = "POST";
  if (!StoreHeaders::add(request.headers, "User-Agent", agent) || !StoreHeaders::add(request.headers, "Cookie", session)) {
    refuse(url, downloadError(kDownloadErrorUnsafeHeader, "The request's token is not valid."));
    return;
  }
  request.timeout = kStoreTimeout;
  // The token and the session cookie go to the store's own address only.
  request.credentials = true;
  start(std::move(request), true);
}

void DownloadHttpManager::startEOrvaloConnectionWithURL(const std::string& url, const std::string&) {
  platform::HttpRequest request;
  request.url = url;
  request.timeout = kPlainTimeout;
  start(std::move(request), true);
}

void DownloadHttpManager::startOtotoyConnectionWithURL(const std::string& url, const std::string& session) {
  platform::HttpRequest request;
  request.url = url;
  if (!StoreHeaders::add(request.headers, "Cookie", "app_token=" + session)) {
    refuse(url, downloadError(kDownloadErrorUnsafeHeader, "The request's token is not valid."));
    return;
  }
  request.timeout = kStoreTimeout;
  // The token and the session cookie go to the store's own address only.
  request.credentials = true;
  start(std::move(request), true);
}

void DownloadHttpManager::cancel() {
  if (!started_.exchange(true)) {
    endUnsent(platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorCancelled, "cancelled", {}});
    return;
  }
  std::optional<platform::HttpWorker::TransferId> id;
  std::shared_ptr<platform::HttpWorker> worker;
  {
    std::lock_guard lock(mutex_);
    id = transfer_;
    worker = worker_;
  }
  if (id && worker) worker->cancel(*id);
}

void DownloadHttpManager::refuse(const std::string& url, platform::Error error) {
  if (started_.exchange(true)) return;
  url_ = url;
  endUnsent(std::move(error));
}

void DownloadHttpManager::endUnsent(platform::Error error) {
  auto self = shared_from_this();
  queue_->async([self, error = std::move(error)] {
    if (self->handler_) self->handler_(*self, std::nullopt, error);
    self->handler_ = nullptr;
    self->progress_ = nullptr;
  });
}

void DownloadHttpManager::start(platform::HttpRequest request, bool storeFile) {
  if (started_.exchange(true)) return;
  auto self = shared_from_this();
  // A peer dripping bytes is never idle.
  request.minimumBytesPerSecond = kMinimumBytesPerSecond;
  url_ = request.url;
  if (storeFile && !claimUrl(url_)) {
    endUnsent(downloadError(kDownloadErrorAlreadyRunning, "This file is already downloading."));
    return;
  }
  oneAtATime_ = storeFile;
  needsKnownEnd_ = storeFile;
  ignoreFileSizeSignal();
  const std::filesystem::path folder = temporaryFolder_.empty() ? platform::Paths::temporary() : temporaryFolder_;
  removeStaleParts(folder);
  std::filesystem::path part;
  fd_ = createPart(folder, part);
  if (fd_ < 0) {
    const int code = errno;
    queue_->async([self, code] {
      self->complete(code == ENOSPC ? platform::Error{kPosixErrorDomain, kPosixErrorNoSpace, "No space left on device.", {}}
                                    : platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorCannotWriteToFile,
                                                      "The temporary file could not be made.", {}});
    });
    return;
  }
  partPath_ = part;

  platform::HttpCallbacks callbacks;
  callbacks.response = [self](const platform::HttpResponseHead& head) {
    self->status_ = head.status;
    if (head.status == 202) {
      self->accepted_ = true;
      const int64_t expected = head.contentLength.value_or(-1);
      self->queue_->async([self, expected] {
        if (self->progress_) self->progress_(*self, 0, expected);
      });
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      platform::Dictionary info;
      info["HTTPStatusCode"] = int64_t(head.status);
      self->writeError_ = downloadError(kDownloadErrorBadStatus, "The server answered " + std::to_string(head.status) + ".", info);
      return false;
    }
    if (head.status == 206) {
      self->writeError_ = downloadError(kDownloadErrorPartialContent, "The server sent a part of the file only.");
      return false;
    }
    if (self->needsKnownEnd_ && !head.contentLength && !isChunked(head)) {
      self->writeError_ =
          downloadError(kDownloadErrorUnknownLength, "The file came without its length, so it may be incomplete.");
      return false;
    }
    if (self->maximumLength_ && head.contentLength && uint64_t(*head.contentLength) > *self->maximumLength_) {
      self->writeError_ = downloadError(kDownloadErrorTooLong, "The file is longer than expected.");
      return false;
    }
    self->expected_ = head.contentLength.value_or(-1);
    return true;
  };
  callbacks.data = [self](std::span<const char> bytes) {
    // Stopped at the first byte past the most the caller takes: an endless answer fills nothing.
    if (self->maximumLength_ && bytes.size() > *self->maximumLength_ - uint64_t(self->written_)) {
      self->writeError_ = downloadError(kDownloadErrorTooLong, "The file is longer than expected.");
      return false;
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t wrote = ::write(self->fd_, data, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        self->writeError_ = writeError(wrote < 0 ? errno : EIO);
        return false;
      }
      data += wrote;
      left -= size_t(wrote);
    }
    self->written_ += int64_t(bytes.size());
    const int64_t written = self->written_, expected = self->expected_;
    self->queue_->async([self, written, expected] {
      if (self->progress_) self->progress_(*self, written, expected);
    });
    return true;
  };
  callbacks.complete = [self](const std::optional<platform::Error>& error, const platform::HttpResponseHead&) {
    std::optional<platform::Error> result;
    if (self->accepted_) result = downloadError(kDownloadErrorAccepted, "The file is being prepared.");
    else if (self->writeError_) result = self->writeError_;
    else if (error) result = error;
    else if (self->expected_ >= 0 && self->written_ != self->expected_)
      result = downloadError(kDownloadErrorShortBody, "The file arrived incomplete.");
    if (self->fd_ >= 0 && !result && ::fsync(self->fd_) != 0 && errno == ENOSPC)
      result = platform::Error{kPosixErrorDomain, kPosixErrorNoSpace, "No space left on device.", {}};
    self->queue_->async([self, result] { self->complete(result); });
  };
  // The id is kept before the transfer can end, so a cancel always finds it.
  std::lock_guard lock(mutex_);
  transfer_ = worker_->start(std::move(request), std::move(callbacks));
}

void DownloadHttpManager::complete(std::optional<platform::Error> error) {
  std::error_code ignored;
  // The transport is done with: let it go before the caller hears of the end, so a caller that
  // then tears down the worker and its clock does not find it still held here.
  std::shared_ptr<platform::HttpWorker> worker;
  {
    std::lock_guard lock(mutex_);
    worker.swap(worker_);
    transfer_.reset();
  }
  worker.reset();
  // The network part is over: the handler may start the same URL again.
  if (oneAtATime_) releaseUrl(url_);
  oneAtATime_ = false;
  if (!error && !partPath_.empty()) {
    {
      std::lock_guard lock(mutex_);
      location_ = partPath_;
    }
    if (handler_) handler_(*this, partPath_, std::nullopt);
    std::lock_guard lock(mutex_);
    location_.reset();
  } else {
    if (!partPath_.empty()) std::filesystem::remove(partPath_, ignored);
    partPath_.clear();
    if (handler_) handler_(*this, std::nullopt, error);
  }
  if (!partPath_.empty()) std::filesystem::remove(partPath_, ignored);
  partPath_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  handler_ = nullptr;
  progress_ = nullptr;
}
