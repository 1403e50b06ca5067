// The SDK's play requests, one at a time: a request made while another is on its way waits, and
// only the last waiting one is played, 0.25 s after the current one started. A start refused
// with the SDK's retryable error is tried again 1.0 s later, at most ten times.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/spotify/OvPlaybackSdk.h"
#include "platform/Clock.h"

struct OvSpotifyRequestData {
  OvSpotifyRequestData(std::string url, uint64_t index, double position) : url(std::move(url)), index(index), position(position) {}
  std::string url;
  uint64_t index = 0;
  double position = 0;  // seconds
};

class OvSpotifyRequestDelegate {
 public:
  virtual ~OvSpotifyRequestDelegate() = default;
  virtual void requestDidStartPlayWithURL(const std::string& url, const std::optional<platform::Error>& error) = 0;
};

class OvSpotifyRequest {
 public:
  static constexpr int kMaxRetries = 10;
  static constexpr std::chrono::milliseconds kRetryDelay{1000};
  static constexpr std::chrono::milliseconds kNextRequestDelay{250};

  // The steady clock unless given.
  explicit OvSpotifyRequest(std::shared_ptr<OvPlaybackSdk> player, platform::Clock* clock = nullptr);
  ~OvSpotifyRequest();
  OvSpotifyRequest(const OvSpotifyRequest&) = delete;
  OvSpotifyRequest& operator=(const OvSpotifyRequest&) = delete;

  // Not owned.
  void setDelegate(OvSpotifyRequestDelegate* delegate) { delegate_ = delegate; }
  void playSpotifyURI(const std::string& uri, uint64_t index, double position);
  void playSpotifyData(const std::shared_ptr<OvSpotifyRequestData>& data);
  void fireRetry();
  void requestCancel();

  bool isBusy() const { return isBusy_; }
  int retryCount() const { return retryCount_; }
  size_t waiting() const { return requestQueueList_.size(); }
  bool isTimerScheduled() const { return timerGeneration_ != 0; }

 private:
  void completed(const std::shared_ptr<OvSpotifyRequestData>& data, const std::optional<platform::Error>& error);
  void startTimer(std::chrono::milliseconds delay);
  void stopTimer() { timerGeneration_ = 0; }

  std::shared_ptr<OvPlaybackSdk> player_;
  platform::Clock& clock_;
  OvSpotifyRequestDelegate* delegate_ = nullptr;
  bool isBusy_ = false;
  int retryCount_ = 0;
  std::vector<std::shared_ptr<OvSpotifyRequestData>> requestQueueList_;
  // The request a completion belongs to; an answer for an older one (cancelled) is dropped.
  uint64_t requestGeneration_ = 0;
  uint64_t timerGeneration_ = 0;
  uint64_t lastGeneration_ = 0;
  std::shared_ptr<bool> alive_;
};
