/*
 * Turns float audio into 24-bit little-endian samples and queues them for a link whose stream
 * pulls them out in blocks of one fixed size. A start empties and reopens the queue, starts the
 * link's stream and then publishes the sample size; until that size is set, writes are refused. A
 * stop withdraws it again and releases whoever is waiting on the queue. Writers, the link's
 * callback and control calls meet in the queue and in a few atomics, while a mutex guards the
 * retry flag.
 */
#include "engine/output/OvLHDC.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/MainQueue.h"

namespace {
// Not owned: an installed manager must outlive its use here, and installing null brings back the
// built-in one.
std::atomic<OvLHDC*> gInstalledLHDC{nullptr};
constexpr uint32_t kSlotBytes = 3;

// The clock of whichever link is attached at the moment of a wait, else the adaptor's own.
class LinkOrOwnClock final : public OvEngineClock {
 public:
  LinkOrOwnClock(std::shared_ptr<OvEngineClock> own, const std::atomic<OvLHDCLink*>& link)
      : own_(std::move(own)), link_(link) {}
  Duration now() override { return current()->now(); }
  void sleepFor(Duration duration) override { current()->sleepFor(duration); }
  bool waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               const std::function<bool()>& done) override {
    return current()->waitFor(duration, wake, lock, done);
  }

 private:
  // Looked up on each call, so the queue, built once, follows links as they come and go. The
  // returned pointer keeps the clock alive until a wait on it ends.
  std::shared_ptr<OvEngineClock> current() {
    if (OvLHDCLink* l = link_.load())
      if (auto linkClock = l->clock()) return linkClock;
    return own_;
  }
  std::shared_ptr<OvEngineClock> own_;
  const std::atomic<OvLHDCLink*>& link_;
};

}  // namespace

OvLHDC::OvLHDC(std::shared_ptr<OvEngineClock> clock)
    : clock_(std::move(clock)),
      fifoClock_(std::make_shared<LinkOrOwnClock>(clock_, link_)),
      tmpBuffer_(size_t(kMinBufferSize), 0),
      audioBuffer_(kFifoBytes, fifoClock_) {}

OvLHDC::~OvLHDC() {
  // Cancelled first, so that a link thread blocked in requestData can return before its stream is
  // stopped.
  audioBuffer_.queue().cancel();
  // The link's stream pulls through this object: it stops before the object goes.
  if (OvLHDCLink* l = link_.exchange(nullptr)) {
    if (l->state() == kStreamStarted) l->stopStream();
    l->setDelegate(nullptr);
  }
}

OvLHDC& OvLHDC::sharedManager() {
  static OvLHDC own;
  OvLHDC* installed = gInstalledLHDC.load();
  return installed ? *installed : own;
}

void OvLHDC::setSharedManager(OvLHDC* manager) { gInstalledLHDC.store(manager); }

void OvLHDC::setLink(OvLHDCLink* link) {
  // Swapped before the delegates change, so calls made from then on already see the new link.
  // Setting the same link again just registers this object once more.
  OvLHDCLink* old = link_.exchange(link);
  if (old && old != link) old->setDelegate(nullptr);
  if (link) link->setDelegate(this);
}

void OvLHDC::setAutoConnect(const std::string& accessoryProtocol) {
  std::lock_guard lock(protocolMutex_);
  requestProtocolString_ = accessoryProtocol;
}

std::string OvLHDC::autoConnectProtocol() const {
  std::lock_guard lock(protocolMutex_);
  return requestProtocolString_;
}

int OvLHDC::open(const std::string& accessoryProtocol) {
  OvLHDCLink* l = link_.load();
  if (!l || !connected()) return kNotConnected;
  return l->openSession(accessoryProtocol);
}

void OvLHDC::close() {
  OvLHDCLink* l = link_.load();
  if (l && connected()) l->closeSession();
}

// The states are nested: an open session or a running stream also counts as connected.
bool OvLHDC::connected() {
  OvLHDCLink* l = link_.load();
  const int s = l ? l->state() : kAccessoryDisconnected;
  return s == kAccessoryConnected || s == kSessionOpened || s == kStreamStarted;
}

bool OvLHDC::opened() {
  OvLHDCLink* l = link_.load();
  const int s = l ? l->state() : kAccessoryDisconnected;
  return s == kSessionOpened || s == kStreamStarted;
}

bool OvLHDC::playing() {
  OvLHDCLink* l = link_.load();
  return l && l->state() == kStreamStarted;
}

void OvLHDC::setDataRate(int kbps) {
  // Stored even without a link, because the next start passes it on.
  bitRate_.store(kbps);
  if (OvLHDCLink* l = link_.load()) l->setBitRate(kbps);
}

// Returns false when a stop ended the wait. The flag is changed under the same mutex, so a stop
// cannot slip in between the check and the wait.
bool OvLHDC::waitBeforeRetry() {
  std::unique_lock lock(retryMutex_);
  clock_->waitFor(std::chrono::duration_cast<OvEngineClock::Duration>(kStartRetryDelay), retryWake_, lock,
                  [&] { return stopping_; });
  return !stopping_;
}

bool OvLHDC::startWithSamplingrate(uint32_t rateHz, uint32_t channels) {
  OvLHDCLink* l = link_.load();
  if (!l || channels == 0) return false;
  {
    std::lock_guard lock(retryMutex_);
    stopping_ = false;
  }
  audioBuffer_.clearBuffer();
  // A stop leaves the queue cancelled, so without this the new stream could not use it.
  audioBuffer_.queue().resume();
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    // The link is asked for its fixed rate and sample size; rateHz is only recorded once the
    // stream runs.
    const int result = l->startStream(int(kSamplingRateHz), int(kBitsPerSample), int(channels), bitRate_.load(),
                                      [this](uint8_t* destination, int64_t length) {
                                        return requestData(destination, length);
                                      });
    if (result == 0) {
      samplingRate_.store(rateHz);
      channels_.store(channels);
      // Stored last: pack reads this before the channel count, so after a stop a writer that sees
      // the size also sees the matching channels.
      subSlotSize_.store(kSlotBytes);
      return true;
    }
    // A session that refuses the stream will not change its mind; a state in passing might.
    if (l->state() == kSessionOpened || attempt == kStartAttempts) break;
    if (!waitBeforeRetry()) break;
  }
  return false;
}

void OvLHDC::stop() {
  {
    std::lock_guard lock(retryMutex_);
    // Set before the wake-up, so that a start waiting to retry gives up instead of trying again.
    stopping_ = true;
  }
  retryWake_.notify_all();
  // A writer waiting for room, and the link waiting for a block, both go on at once.
  audioBuffer_.queue().cancel();
  // From here pack refuses new data. The final clear comes after the link has stopped, so no
  // leftovers reach the next stream.
  subSlotSize_.store(0);
  if (OvLHDCLink* l = link_.load(); l && l->state() == kStreamStarted) l->stopStream();
  audioBuffer_.clearBuffer();
}

int32_t OvLHDC::toInt24(float sample) {
  // NaN would pass both clip tests, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // Compared in double precision; the clipped value is the float one.
  double x = double(sample);
  // Unclipped, 1.0 would become 8388608, one more than 24 bits can hold.
  if (x > 0.9999) x = double(kClip);
  if (x < -0.9999) x = -double(kClip);
  // Shifts the range to start at zero, rounds, then shifts back: 0.5 gives 12582912 - 8388608 =
  // 4194304, and 0.0 gives 0.
  const auto v = int64_t(std::floor((x + 1.0) * 0.5 * 16777216.0 + 0.5));
  return int32_t(v - 8388608);
}

uint32_t OvLHDC::pack(uint32_t frames, uint32_t channelCount,
                      const std::function<float(uint32_t, uint32_t)>& sample) {
  const uint32_t slot = subSlotSize_.load();
  const uint32_t streamChannels = channels_.load();
  // Reset first, so that a refused write does not leave the previous count behind.
  lastWritten_ = 0;
  if (slot == 0 || streamChannels == 0 || channelCount == 0 || frames == 0) return 0;
  const size_t size = size_t(frames) * streamChannels * slot;
  // The buffer grows but never shrinks; 480 stereo frames need 480 * 2 * 3 = 2880 bytes. It has no
  // lock, so only one thread may write at a time.
  if (tmpBuffer_.size() < size) tmpBuffer_.assign(size, 0);
  uint8_t* out = tmpBuffer_.data();
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < streamChannels; ++c) {
      // Fewer buffers than stream channels: the last one plays on the rest (mono on both).
      const int32_t v = toInt24(sample(i, std::min(c, channelCount - 1)));
      *out++ = uint8_t(v & 0xFF);
      *out++ = uint8_t((v >> 8) & 0xFF);
      *out++ = uint8_t((v >> 16) & 0xFF);
    }
  }
  lastWritten_ = audioBuffer_.enqueueBuffer(tmpBuffer_.data(), uint32_t(size), kWriteTimeoutSeconds);
  return lastWritten_;
}

void OvLHDC::writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) {
  if (!channels) return;
  // Counts leading non-null channels, two at most. A null first channel gives zero, which pack
  // refuses.
  uint32_t usable = 0;
  while (usable < channelCount && usable < 2 && channels[usable]) ++usable;
  pack(frames, usable, [channels](uint32_t i, uint32_t c) { return channels[c][i]; });
}

uint32_t OvLHDC::writeFloatBuffer(const float* samples, uint32_t length, uint32_t channelCount) {
  if (!samples || channelCount == 0) return 0;
  // The length counts samples, not bytes, and an incomplete last frame is dropped: 7 stereo
  // samples make 3 frames.
  const uint32_t frames = length / channelCount;
  return pack(frames, channelCount,
              [samples, channelCount](uint32_t i, uint32_t c) { return samples[size_t(i) * channelCount + c]; });
}

int64_t OvLHDC::requestData(uint8_t* destination, int64_t length) {
  // Any other block size gets 0 and takes nothing from the queue.
  if (!destination || length != kMinBufferSize / 4 * 3) return 0;
  return audioBuffer_.dequeueBuffer(destination, 0, uint32_t(length), kRequestTimeoutSeconds);
}

void OvLHDC::stateChanged(int state) {
  OvLHDCDelegate* d = delegate_.load();
  switch (state) {
    case kAccessoryDisconnected:
      // Frees a writer still waiting for room; the queue stays cancelled until the next start
      // resumes it.
      audioBuffer_.queue().cancel();
      if (d) d->lhdcDidDisconnected(*this);
      break;
    case kAccessoryConnected:
      audioBuffer_.queue().cancel();
      if (d) d->lhdcDidConnected(*this);
      // Opened after the delegate call, so the delegate hears of the connection before any session
      // it leads to.
      if (autoConnect()) open(autoConnectProtocol());
      break;
    case kSessionOpened:
      if (d) d->lhdcDiPrepared(*this);
      break;
    default:
      break;
  }
}
