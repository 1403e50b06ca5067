/*
 * Carries one queue change at a time to the system player. A list of URLs becomes the current
 * request, its store ids are set on the player, and the preparation's answer, brought to the main
 * queue, leads to a seek and playback, to another attempt, or to a cleared queue and a failure
 * report. While a request is current the manager counts as busy: newer lists wait, and now-playing
 * changes are cached but not passed to the delegate. Answers and timers that arrive too late are
 * recognised by request identity and by retry generation.
 */
#include "engine/player/applemusic/OvAppleMusicQueueManager2.h"

#include "platform/MainQueue.h"
#include "streaming/urls/OvAppleMusicUtil.h"

OvAppleMusicQueueManager2::OvAppleMusicQueueManager2(std::shared_ptr<OvAppleMusicSystemPlayer> applePlayer,
                                                     platform::Clock* clock)
    : applePlayer_(std::move(applePlayer)),
      clock_(clock ? *clock : platform::Clock::steady()),
      alive_(std::make_shared<bool>(true)) {
  applePlayer_->addObserver(this);
  observing_ = true;
}

// Lowering the flag makes preparation answers and retry timers still in flight return before they
// touch the destroyed manager.
OvAppleMusicQueueManager2::~OvAppleMusicQueueManager2() {
  *alive_ = false;
  close();
}

void OvAppleMusicQueueManager2::close() {
  // Makes a second call harmless, since the destructor calls this again after an explicit close.
  if (!observing_) return;
  observing_ = false;
  applePlayer_->removeObserver(this);
}

bool OvAppleMusicQueueManager2::setQueueListURLs(const std::vector<platform::Url>& urls, int64_t playIndex) {
  // The same list at the index already playing is left alone, so playback isn't interrupted by
  // setting it again.
  if (queueRequestList_.empty() && !isBusy() && !URLList_.empty() && urls == URLList_ && cachedIndex_ == playIndex)
    return true;
  if (isRetryScheduled()) {
    // The request waiting for its retry is superseded; left current it would keep the manager
    // busy with nothing left to end it.
    cancelRetry();
    currentQueueRequest_ = nullptr;
  }
  // An empty list leaves the player's queue as it is, though a scheduled retry has already been
  // dropped above.
  if (urls.empty()) return true;
  double startTime = 0;
  const bool inside = playIndex >= 0 && playIndex < int64_t(urls.size());
  if (inside && dataSource() == urls[size_t(playIndex)] && applePlayer_->hasNowPlayingItem())
    startTime = applePlayer_->currentPlaybackTime();  // the same track goes on where it is
  auto request = std::make_shared<OvAppleMusicQueueRequest>(urls, startTime, playIndex);
  // Read before setQueue replaces what is playing: a new queue starts by itself only if the player
  // was playing. With a request in progress, its own choice stays in force.
  if (queueRequestList_.empty() && !isBusy())
    autoPlay_ = applePlayer_->playbackState() == OvAppleMusicSystemPlayer::Playing;
  if (isBusy()) {
    queueRequestList_.push_back(std::move(request));
    return true;
  }
  retryCount_ = 0;
  return retrySetQueueRequest(request, 0);
}

bool OvAppleMusicQueueManager2::retrySetQueueRequest(const std::shared_ptr<OvAppleMusicQueueRequest>& request, int count) {
  retryCount_ = count;
  // Counts 0 to 4 each make an attempt. The fifth retryable failure raises the count to 5, so the
  // request fails here after one more delay.
  if (count >= kMaxAttempts) {
    failCurrent(request);
    return false;
  }
  if (isBusy() && request != currentQueueRequest_) return false;
  // Done on the first attempt only, so retries neither announce the change again nor replace the
  // list.
  if (count == 0) {
    failedQueueRequest_ = nullptr;
    currentQueueRequest_ = request;
    URLList_ = request->reqestingURLs;
    const int64_t start = request->requestingPlayIndex;
    if (delegate_ && start >= 0 && start < int64_t(URLList_.size()))
      delegate_->queueManagerWillChangeMusic(URLList_[size_t(start)]);
  }
  auto descriptor = createMusicPlayerQueueDescriptors(request->reqestingURLs, request->requestingPlayIndex, request->startTime);
  if (!descriptor) {
    // A queue the system player cannot be given fails like a refused one.
    failCurrent(request);
    return false;
  }
  applePlayer_->setQueue(*descriptor);
  // An already prepared player needs no completion. The request is cleared before play() because
  // now-playing changes are not reported while the manager is busy.
  if (applePlayer_->isPreparedToPlay()) {
    applePlayer_->setCurrentPlaybackTime(request->startTime);
    currentQueueRequest_ = nullptr;
    if (autoPlay_) {
      autoPlay_ = false;
      applePlayer_->play();
    }
    return true;
  }
  // The completion can outlive the manager, so it holds only a weak reference to the flag and
  // checks it on the main queue before using this.
  std::weak_ptr<bool> alive = alive_;
  applePlayer_->prepareToPlay([this, alive, request](const std::optional<platform::Error>& error) {
    // The system player may answer on any thread; the manager's state lives on the main one.
    platform::MainQueue::async([this, alive, request, error] {
      auto guard = alive.lock();
      if (guard && *guard) prepared(request, error);
    });
  });
  return true;
}

void OvAppleMusicQueueManager2::prepared(const std::shared_ptr<OvAppleMusicQueueRequest>& request,
                                         const std::optional<platform::Error>& error) {
  if (request != currentQueueRequest_) return;  // superseded while it was being prepared
  // The request stays current during the delay, which keeps the manager busy.
  if (error && error->code == OvAppleMusicSystemPlayer::kRetryablePrepareErrorCode) {
    scheduleRetry();
    return;
  }
  if (error) {
    failCurrent(request);
    return;
  }
  firstInit_ = true;
  cancelRetry();
  applePlayer_->setCurrentPlaybackTime(request->startTime);
  const int64_t start = request->requestingPlayIndex;
  currentQueueRequest_ = nullptr;
  if (start >= 0 && start < int64_t(request->reqestingURLs.size()) && delegate_)
    delegate_->queueManagerDidChangeMusic(request->reqestingURLs[size_t(start)]);
  if (autoPlay_) applePlayer_->play();
  // Of waiting lists A, B and C only C is set. autoPlay_ is kept in this branch, so C also starts
  // if the finished request was meant to.
  if (!queueRequestList_.empty()) {
    auto last = queueRequestList_.back();
    queueRequestList_.clear();
    retryCount_ = 0;
    retrySetQueueRequest(last, 0);
  } else {
    autoPlay_ = false;
  }
}

// Ends a request for good but remembers it for setFailedQueueAgain(). The delegate may ask for a
// new queue from inside its callback, hence the busy check before a waiting one is taken.
void OvAppleMusicQueueManager2::failCurrent(const std::shared_ptr<OvAppleMusicQueueRequest>& failed) {
  cancelRetry();
  currentQueueRequest_ = nullptr;
  failedQueueRequest_ = failed;
  clearQueue();
  if (delegate_) delegate_->queueManagerFailedToChangeMusic(nullptr);
  // A queue asked for while this one was failing still gets its turn.
  if (!queueRequestList_.empty() && !isBusy()) {
    auto last = queueRequestList_.back();
    queueRequestList_.clear();
    retryCount_ = 0;
    retrySetQueueRequest(last, 0);
  }
}

void OvAppleMusicQueueManager2::scheduleRetry() {
  // Each timer carries its own number, and 0 means none is scheduled. If timer 3 is cancelled and
  // timer 4 scheduled, timer 3 still fires but finds 4 and does nothing.
  const uint64_t generation = ++lastGeneration_;
  retryGeneration_ = generation;
  ++retryCount_;
  std::weak_ptr<bool> alive = alive_;
  clock_.callAfter(kRetryDelay, [this, alive, generation] {
    auto guard = alive.lock();
    if (!guard || !*guard || generation != retryGeneration_) return;
    // Reset before the attempt; otherwise setQueueListURLs would take the request being prepared
    // for one still waiting and drop it.
    retryGeneration_ = 0;
    execRetry();
  });
}

void OvAppleMusicQueueManager2::execRetry() {
  if (!currentQueueRequest_) return;
  auto request = currentQueueRequest_;
  retrySetQueueRequest(request, retryCount_);
}

bool OvAppleMusicQueueManager2::setFailedQueueAgain() {
  if (!failedQueueRequest_ || isBusy() || !queueRequestList_.empty() || isRetryScheduled()) return false;
  const auto& failed = *failedQueueRequest_;
  // A fresh object, so that a late answer to the failed request cannot match it. It is built first
  // because the first attempt resets failedQueueRequest_, which the reference points into.
  auto request = std::make_shared<OvAppleMusicQueueRequest>(failed.reqestingURLs, failed.startTime, failed.requestingPlayIndex);
  autoPlay_ = true;
  retryCount_ = 0;
  retrySetQueueRequest(request, 0);
  return true;
}

void OvAppleMusicQueueManager2::clearQueue() { applePlayer_->setQueue(OvAppleMusicStoreQueueDescriptor{}); }

platform::Url OvAppleMusicQueueManager2::dataSource() const {
  // During a change URLList_ is already the new list while cachedIndex_ may still belong to the
  // old queue, so the request's own start item is given.
  if (currentQueueRequest_) {
    const auto& urls = currentQueueRequest_->reqestingURLs;
    const int64_t start = currentQueueRequest_->requestingPlayIndex;
    return start >= 0 && start < int64_t(urls.size()) ? urls[size_t(start)] : platform::Url();
  }
  if (cachedIndex_ != kNotFound && cachedIndex_ >= 0 && cachedIndex_ < int64_t(URLList_.size()))
    return URLList_[size_t(cachedIndex_)];
  return {};
}

platform::Url OvAppleMusicQueueManager2::nextDataSource() const {
  // The kNotFound test comes first because adding 1 to INT64_MAX would overflow. With three URLs
  // and index 2, 3 is out of range and the result is an empty URL.
  if (cachedIndex_ != kNotFound && cachedIndex_ >= 0 && cachedIndex_ + 1 < int64_t(URLList_.size()))
    return URLList_[size_t(cachedIndex_ + 1)];
  return {};
}

std::optional<std::string> OvAppleMusicQueueManager2::storeIdFromURL(const platform::Url& url) {
  auto parameters = OvAppleMusicUtil::playParametersWithURL(url);
  if (!parameters) return std::nullopt;
  auto it = parameters->find("id");
  if (it == parameters->end() || it->second.isNull()) return std::nullopt;
  return it->second.toString();
}

// One unusable URL rejects the whole list. Skipping it would shift the later ids, and the player's
// item index would no longer match URLList_. A start index outside the list leaves startItemID
// unset.
std::optional<OvAppleMusicStoreQueueDescriptor> OvAppleMusicQueueManager2::createMusicPlayerQueueDescriptors(
    const std::vector<platform::Url>& urls, int64_t startIndex, double startTime) {
  OvAppleMusicStoreQueueDescriptor descriptor;
  for (size_t i = 0; i < urls.size(); ++i) {
    auto parameters = OvAppleMusicUtil::playParametersWithURL(urls[i]);
    if (!parameters) return std::nullopt;
    const platform::Value id = OvAppleMusicUtil::storeIdWithPlayParameters(*parameters);
    if (id.isNull()) return std::nullopt;
    descriptor.storeIDs.push_back(id.toString());
    if (int64_t(i) == startIndex) descriptor.startItemID = descriptor.storeIDs.back();
  }
  return descriptor;
}

void OvAppleMusicQueueManager2::systemPlayerNowPlayingItemDidChange(OvAppleMusicSystemPlayer& player) {
  const auto duration = player.nowPlayingItemDuration();
  // An item without a duration leaves the cached index and duration untouched.
  if (!duration) return;
  cachedIndex_ = player.indexOfNowPlayingItem();
  cachedDuration_ = *duration;
  if (isBusy() || cachedIndex_ < 0 || cachedIndex_ >= int64_t(URLList_.size())) return;
  // Copied, because a delegate that sets another queue from its callback replaces URLList_.
  const platform::Url url = URLList_[size_t(cachedIndex_)];
  if (delegate_) delegate_->queueManagerWillChangeMusic(url);
  if (delegate_) delegate_->queueManagerDidChangeMusic(url);
}
