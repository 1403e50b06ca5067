// Between the streaming player and the system music player: a list of "applemusic" URLs becomes
// a store-queue description set on the system player, which is then prepared and started. Queue
// changes that arrive while one is being prepared wait, and only the last of them is set after
// it (the last request wins). A preparation that fails with the retryable error is tried again
// 0.5 s later, at most five attempts in all; any other failure clears the queue and is reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/player/applemusic/OvAppleMusicSystemPlayer.h"
#include "platform/Clock.h"
#include "platform/Url.h"

// One queue change.
class OvAppleMusicQueueRequest {
 public:
  OvAppleMusicQueueRequest(std::vector<platform::Url> urls, double startTime, int64_t requestingPlayIndex)
      : reqestingURLs(std::move(urls)), startTime(startTime), requestingPlayIndex(requestingPlayIndex) {}
  std::vector<platform::Url> reqestingURLs;
  double startTime = 0;  // seconds into the start item
  int64_t requestingPlayIndex = 0;
};

class OvAppleMusicQueueManagerDelegate2 {
 public:
  virtual ~OvAppleMusicQueueManagerDelegate2() = default;
  virtual void queueManagerWillChangeMusic(const platform::Url& url) = 0;
  virtual void queueManagerDidChangeMusic(const platform::Url& url) = 0;
  // The URL is always none.
  virtual void queueManagerFailedToChangeMusic(const platform::Url* url) = 0;
};

class OvAppleMusicQueueManager2 final : public OvAppleMusicSystemPlayerObserver {
 public:
  static constexpr int kMaxAttempts = 5;
  static constexpr std::chrono::milliseconds kRetryDelay{500};
  static constexpr int64_t kNotFound = INT64_MAX;

  // The steady clock unless given.
  OvAppleMusicQueueManager2(std::shared_ptr<OvAppleMusicSystemPlayer> applePlayer, platform::Clock* clock = nullptr);
  ~OvAppleMusicQueueManager2() override;
  OvAppleMusicQueueManager2(const OvAppleMusicQueueManager2&) = delete;
  OvAppleMusicQueueManager2& operator=(const OvAppleMusicQueueManager2&) = delete;

  // Not owned.
  void setDelegate(OvAppleMusicQueueManagerDelegate2* delegate) { delegate_ = delegate; }

  bool setQueueListURLs(const std::vector<platform::Url>& urls, int64_t playIndex);
  bool retrySetQueueRequest(const std::shared_ptr<OvAppleMusicQueueRequest>& request, int count);
  void execRetry();
  // The last queue failed and nothing has been asked of the manager since: it is set once more
  // and started when prepared (a play after the failure is a new try, told like the first one;
  // the system player itself has nothing left to play and would say nothing). False otherwise.
  bool setFailedQueueAgain();
  void requestAutoPlay(bool autoPlay) { autoPlay_ = autoPlay; }
  bool autoPlay() const { return autoPlay_; }
  bool isBusy() const { return currentQueueRequest_ != nullptr; }
  const std::shared_ptr<OvAppleMusicQueueRequest>& currentQueueRequest() const { return currentQueueRequest_; }
  void clearQueue();
  platform::Url dataSource() const;
  platform::Url nextDataSource() const;
  double duration() const { return cachedDuration_; }
  int64_t cachedIndex() const { return cachedIndex_; }
  int retryCount() const { return retryCount_; }
  bool isRetryScheduled() const { return retryGeneration_ != 0; }
  // The store id of a URL's play parameters ("id"), none without one.
  static std::optional<std::string> storeIdFromURL(const platform::Url& url);
  // None when a URL has no play parameters or a library item has no "purchasedId".
  static std::optional<OvAppleMusicStoreQueueDescriptor> createMusicPlayerQueueDescriptors(
      const std::vector<platform::Url>& urls, int64_t startIndex, double startTime);
  void close();

  void systemPlayerNowPlayingItemDidChange(OvAppleMusicSystemPlayer& player) override;

 private:
  void prepared(const std::shared_ptr<OvAppleMusicQueueRequest>& request, const std::optional<platform::Error>& error);
  void failCurrent(const std::shared_ptr<OvAppleMusicQueueRequest>& failed);
  void scheduleRetry();
  void cancelRetry() { retryGeneration_ = 0; }

  std::shared_ptr<OvAppleMusicSystemPlayer> applePlayer_;
  platform::Clock& clock_;
  OvAppleMusicQueueManagerDelegate2* delegate_ = nullptr;
  int retryCount_ = 0;
  std::vector<platform::Url> URLList_;
  std::vector<std::shared_ptr<OvAppleMusicQueueRequest>> queueRequestList_;
  std::shared_ptr<OvAppleMusicQueueRequest> currentQueueRequest_;
  std::shared_ptr<OvAppleMusicQueueRequest> failedQueueRequest_;
  int64_t cachedIndex_ = kNotFound;
  double cachedDuration_ = 0;
  bool autoPlay_ = false;
  bool firstInit_ = false;
  bool observing_ = false;
  uint64_t retryGeneration_ = 0;
  uint64_t lastGeneration_ = 0;
  std::shared_ptr<bool> alive_;
};
