#include "engine/net/OvNetworkFileHandle.h"

#include "platform/OvCurl.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/net/OvHttpResponseHeader.h"
#include "engine/net/OvTransferStallWatch.h"
#include "platform/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

}  // namespace

// One GET on a thread of its own, from an offset to the end of the file.
class OvNetworkFileHandle::Request {
 public:
  enum class Answer { Waiting, Accepted, Refused };

  Request(OvNetworkFileHandle& handle, uint64_t offset, bool ranged) : handle_(handle), offset_(offset) {
    easy_ = ovcurl::easy_init();
    if (!easy_) return;
    ovcurl::setWebTransfer(easy_, handle.url_.c_str(), kMaxRedirects);
    ovcurl::easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(handle.options_.responseTimeout.count()));
    ovcurl::easy_setopt(easy_, CURLOPT_BUFFERSIZE, long(kPacketBytesMax));
    ovcurl::easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::headerCallback);
    ovcurl::easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    ovcurl::easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::writeCallback);
    ovcurl::easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    ovcurl::easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Request::progressCallback);
    ovcurl::easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    ovcurl::easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    if (ranged) {
      // "bytes=a-size" (the size as last position, which a server clamps) or "bytes=a-".
      const uint64_t size = handle.fileSize_.load();
      range_ = std::to_string(offset) + "-" + (size == kOvFileFailed ? std::string() : std::to_string(size));
      ovcurl::easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
    }
  }

  ~Request() {
    cancel();
    if (easy_) ovcurl::easy_cleanup(easy_);
  }

  bool start() {
    if (!easy_) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Ends the transfer (a producer waiting for room gives up) and waits for its thread.
  void cancel() {
    cancelled_ = true;
    handle_.packetManager_->notify();
    if (thread_.joinable()) thread_.join();
  }

  bool finished() const { return finished_.load(); }
  Answer answer() const { return answer_; }  // under the handle's startMutex_

 private:
  static size_t headerCallback(char* data, size_t size, size_t count, void* self) noexcept {
    return static_cast<Request*>(self)->onHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  }
  static size_t writeCallback(char* data, size_t size, size_t count, void* self) noexcept {
    return static_cast<Request*>(self)->onData(reinterpret_cast<const uint8_t*>(data), size * count) ? size * count
                                                                                                      : 0;
  }
  static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<Request*>(self)->onProgress() ? 0 : 1;
  }

  // False ends the transfer.
  bool onHeaderLine(std::string_view line) {
    if (cancelled_) return false;
    if (!header_.addLine(line)) return true;
    if (header_.isInterim()) return true;
    const int status = header_.status();
    // The transfer follows a redirect by itself.
    if (status >= 300 && status < 400 && header_.hasLocation()) return true;
    bool accepted = false;
    if (status == 200) {
      // The whole file: from the start, or a server that ignores ranges (read forward).
      discard_ = offset_;
      const uint64_t size = header_.contentLength();
      handle_.fileSize_ = size == OvHttpResponseHeader::kNone ? kOvFileFailed : size;
      handle_.packetManager_->setLastPosition(handle_.fileSize_.load());
      accepted = true;
    } else if (status == 206 && header_.rangeFirst() == offset_) {
      const uint64_t known = handle_.fileSize_.load();
      if (known == 0 || known == kOvFileFailed) {
        const uint64_t total = header_.rangeTotal();
        handle_.fileSize_ = total == OvHttpResponseHeader::kNone ? kOvFileFailed : total;
        handle_.packetManager_->setLastPosition(handle_.fileSize_.load());
      }
      accepted = true;
    }
    activity_.touch();
    accepted_ = accepted;
    {
      std::lock_guard lock(handle_.startMutex_);
      answer_ = accepted ? Answer::Accepted : Answer::Refused;
    }
    handle_.condStart_.notify_all();
    return accepted;
  }

  bool onData(const uint8_t* data, size_t bytes) {
    if (cancelled_) return false;
    activity_.touch();
    const uint64_t skipped = std::min<uint64_t>(discard_, bytes);
    discard_ -= skipped;
    if (skipped == bytes) return true;
    OvNetworkPacketManager::Packet packet = handle_.packetManager_->takeSparePacket();
    packet.assign(data + skipped, data + bytes);
    const uint64_t size = packet.size();
    if (!handle_.packetManager_->addPacketWaiting(std::move(packet), [this] { return cancelled_.load(); }))
      return false;
    handle_.lastRecivedPos_ += size;
    // Time spent waiting for room is not a stall.
    activity_.touch();
    return true;
  }

  // False ends the transfer.
  bool onProgress() {
    if (cancelled_) return false;
    if (!accepted_) return true;  // the wait for the response has its own limit
    if (activity_.stalled(handle_.options_.stallTimeout)) {
      stalled_ = true;
      return false;
    }
    return true;
  }

  void run() {
    platform::setCurrentThreadName("OvNetworkFile");
    const CURLcode code = ovcurl::easy_perform(easy_);
    if (!cancelled_) {
      if (stalled_) {
        handle_.resumed_ = true;
        handle_.hasError_ = true;
      } else if (code != CURLE_OK && accepted_) {
        handle_.hasError_ = true;
      }
    }
    {
      std::lock_guard lock(handle_.startMutex_);
      if (answer_ == Answer::Waiting) answer_ = Answer::Refused;
      finished_ = true;
    }
    handle_.condStart_.notify_all();
    handle_.packetManager_->notify();
  }

  OvNetworkFileHandle& handle_;
  const uint64_t offset_;
  CURL* easy_ = nullptr;
  std::string range_;
  std::thread thread_;
  OvHttpResponseHeader header_;
  uint64_t discard_ = 0;
  Answer answer_ = Answer::Waiting;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> finished_{false};
  OvTransferStallWatch activity_;
};

OvNetworkFileHandle::OvNetworkFileHandle(const platform::Url& url, const Options& options)
    : url_(url.string()),
      options_(options),
      packetManager_(std::make_unique<OvNetworkPacketManager>(0, options.queueLimitBytes)) {}

std::shared_ptr<OvNetworkFileHandle> OvNetworkFileHandle::initWithContentsOfURL(const platform::Url& url) {
  return initWithContentsOfURL(url, Options{});
}

std::shared_ptr<OvNetworkFileHandle> OvNetworkFileHandle::initWithContentsOfURL(const platform::Url& url,
                                                                                const Options& options) {
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return nullptr;
  std::shared_ptr<OvNetworkFileHandle> handle(new OvNetworkFileHandle(url, options));
  std::lock_guard lock(handle->lock_);
  if (!handle->startRequest(0)) return nullptr;
  return handle;
}

OvNetworkFileHandle::~OvNetworkFileHandle() { close(); }

bool OvNetworkFileHandle::startRequest(uint64_t offset) {
  cancelRequest();
  const bool ranged = requestCount_.fetch_add(1) > 0;
  task_ = std::make_unique<Request>(*this, offset, ranged);
  bool accepted = false;
  if (task_->start()) {
    std::unique_lock lock(startMutex_);
    condStart_.wait_for(lock, options_.responseTimeout,
                        [&] { return task_->answer() != Request::Answer::Waiting || closing_.load(); });
    accepted = task_->answer() == Request::Answer::Accepted;
  }
  if (accepted) return true;
  cancelRequest();
  hasError_ = true;
  return false;
}

void OvNetworkFileHandle::cancelRequest() {
  if (!task_) return;
  task_->cancel();
  task_.reset();
}

bool OvNetworkFileHandle::transferEnded() const { return !task_ || task_->finished(); }

void OvNetworkFileHandle::resumeTaskIfNeeds() {
  if (!resumed_.exchange(false)) return;
  const uint64_t position = lastRecivedPos_.load();
  stallsInARow_ = stallsInARow_ > 0 && position == stalledAt_ ? stallsInARow_ + 1 : 1;
  stalledAt_ = position;
  if (stallsInARow_ > options_.stallsInARowMax) {
    // hasError_ stays: the reads end with what they have.
    errorDescription_ = "the server stopped sending at byte " + std::to_string(position) + " and did not resume after " +
                        std::to_string(options_.stallsInARowMax) + " tries";
    cancelRequest();
    return;
  }
  hasError_ = false;
  startRequest(position);
}

std::string OvNetworkFileHandle::errorDescription() {
  std::lock_guard lock(lock_);
  return errorDescription_;
}

void OvNetworkFileHandle::close() {
  closing_ = true;
  packetManager_->notify();
  { std::lock_guard lock(startMutex_); }
  condStart_.notify_all();
  std::lock_guard lock(lock_);
  if (closed_) return;
  cancelRequest();
  packetManager_->seekPosition(packetManager_->position());  // frees what was queued
  closed_ = true;
}

uint64_t OvNetworkFileHandle::read(uint64_t count, void* buffer) {
  std::lock_guard lock(lock_);
  if (closed_ || closing_ || !buffer || count == 0) return 0;
  const auto deadline = Clock::now() + options_.readTimeout;
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t copied = 0;
  for (;;) {
    resumeTaskIfNeeds();
    // Whether the transfer had ended is asked before taking: then all it received is queued.
    const bool ended = transferEnded();
    bool eof = false;
    copied += packetManager_->readBuffer(out + copied, count - copied, &eof);
    if (eof || copied == count) return copied;
    if (resumed_) continue;  // a stalled transfer: resume it from the last byte received
    if (ended || hasError_ || closing_) return copied;
    readWaiting_ = true;
    // Woken once the rest of the count has arrived, not for every packet.
    const bool woken = packetManager_->waitForPackets(
        deadline, [this] { return closing_.load() || transferEnded(); }, count - copied);
    readWaiting_ = false;
    if (!woken) {
      // Waited long enough: what has arrived is delivered, and nothing copied is dropped.
      copied += packetManager_->readBuffer(out + copied, count - copied, &eof);
      return copied;
    }
  }
}

uint64_t OvNetworkFileHandle::tell() {
  std::lock_guard lock(lock_);
  return closed_ ? kOvFileFailed : packetManager_->position();
}

uint64_t OvNetworkFileHandle::seek(int64_t offset, int32_t origin) {
  std::lock_guard lock(lock_);
  if (closed_) return kOvFileFailed;
  const uint64_t size = fileSize_.load();
  int64_t target;
  switch (origin) {
    case kOvFileSeekSet: target = offset; break;
    case kOvFileSeekCurrent: target = int64_t(packetManager_->position()) + offset; break;
    // The size plus the offset: the size minus it would send a seek back from the end (a tag in
    // the last 128 bytes) past the end. Without a size, or for an unknown origin, the seek fails
    // rather than reporting success at 0, where the reader would take the first bytes for the tag.
    case kOvFileSeekEnd:
      if (size == kOvFileFailed) return kOvFileFailed;
      target = std::clamp<int64_t>(int64_t(size) + offset, 0, int64_t(size));
      break;
    default: return kOvFileFailed;
  }
  if (target < 0) return kOvFileFailed;
  // After a failed request a seek always starts a new one.
  if (!hasError_ && packetManager_->challengeSeekPosition(uint64_t(target))) return 0;
  cancelRequest();
  packetManager_->seekPosition(uint64_t(target));
  hasError_ = false;
  resumed_ = false;
  stallsInARow_ = 0;
  errorDescription_.clear();
  lastRecivedPos_ = uint64_t(target);
  // At or past the end of a file of known length there is nothing to fetch.
  if (size != kOvFileFailed && uint64_t(target) >= size) return 0;
  return startRequest(uint64_t(target)) ? 0 : kOvFileFailed;
}
