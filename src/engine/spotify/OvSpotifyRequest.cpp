/*
 * Runs play requests through the SDK as a small state machine: a request starts at once or waits
 * in the queue, the SDK's answer is moved to the main queue, and completed() then retries, moves
 * on or goes idle. The busy flag stays set through both timer delays, so requests made meanwhile
 * queue up for fireRetry(). Generation numbers tell late answers and timers from current ones.
 */
#include "engine/spotify/OvSpotifyRequest.h"

#include "platform/MainQueue.h"

OvSpotifyRequest::OvSpotifyRequest(std::shared_ptr<OvPlaybackSdk> player, platform::Clock* clock)
    : player_(std::move(player)), clock_(clock ? *clock : platform::Clock::steady()), alive_(std::make_shared<bool>(true)) {}

// Closures still pending hold this flag weakly and return once it is false or gone, before
// touching any member.
OvSpotifyRequest::~OvSpotifyRequest() { *alive_ = false; }

void OvSpotifyRequest::playSpotifyURI(const std::string& uri, uint64_t index, double position) {
  retryCount_ = 0;
  auto data = std::make_shared<OvSpotifyRequestData>(uri, index, position);
  if (isBusy_) {
    requestQueueList_.push_back(std::move(data));
    return;
  }
  requestQueueList_.clear();
  playSpotifyData(data);
}

void OvSpotifyRequest::playSpotifyData(const std::shared_ptr<OvSpotifyRequestData>& data) {
  isBusy_ = true;
  const uint64_t generation = ++requestGeneration_;
  std::weak_ptr<bool> alive = alive_;
  player_->playSpotifyURI(data->url, data->index, data->position,
                          [this, alive, data, generation](const std::optional<platform::Error>& error) {
                            // The SDK answers on its own queue; the runner's state is the main thread's.
                            platform::MainQueue::async([this, alive, data, generation, error] {
                              auto guard = alive.lock();
                              if (!guard || !*guard || generation != requestGeneration_) return;
                              completed(data, error);
                            });
                          });
}

void OvSpotifyRequest::completed(const std::shared_ptr<OvSpotifyRequestData>& data,
                                 const std::optional<platform::Error>& error) {
  // Once retryCount_ has reached 10, the next refusal is handled as a final error below.
  if (error && error->domain == OvPlaybackSdk::kPlaybackErrorDomain && error->code == OvPlaybackSdk::kRetryableErrorCode &&
      retryCount_ < kMaxRetries) {
    ++retryCount_;
    stopTimer();
    requestQueueList_.push_back(data);
    startTimer(kRetryDelay);
    return;
  }
  if (error) {
    isBusy_ = false;
    if (delegate_) delegate_->requestDidStartPlayWithURL(data->url, error);
    return;
  }
  if (!requestQueueList_.empty()) {
    startTimer(kNextRequestDelay);  // still busy: the last waiting request follows
  } else {
    isBusy_ = false;
  }
  // Told last, when the busy flag is settled, so a request the delegate makes from here starts or
  // queues correctly.
  if (delegate_) delegate_->requestDidStartPlayWithURL(data->url, std::nullopt);
}

void OvSpotifyRequest::fireRetry() {
  stopTimer();
  if (requestQueueList_.empty()) {
    isBusy_ = false;
    return;
  }
  auto last = requestQueueList_.back();
  requestQueueList_.clear();
  playSpotifyData(last);
}

void OvSpotifyRequest::requestCancel() {
  stopTimer();
  requestQueueList_.clear();
  isBusy_ = false;
  // The SDK call itself goes on; the new number makes its answer stale.
  ++requestGeneration_;
}

void OvSpotifyRequest::startTimer(std::chrono::milliseconds delay) {
  // A scheduled call is not withdrawn, only outdated: if timer 1 is stopped and timer 2 started,
  // call 1 finds 2 and returns. Counting starts at 1, as 0 means no timer.
  const uint64_t generation = ++lastGeneration_;
  timerGeneration_ = generation;
  std::weak_ptr<bool> alive = alive_;
  clock_.callAfter(delay, [this, alive, generation] {
    auto guard = alive.lock();
    if (!guard || !*guard || generation != timerGeneration_) return;
    fireRetry();
  });
}
