/*
 * Encodes PCM block by block and sends it to an attached transmitter over an accessory session,
 * along with volume, file and firmware commands. Calls from outside check the state and hand a
 * task to one link thread, which works the session, the encoder and the protocol buffers; perform
 * waits for its task, post does not. Commands gather in protocol_.txData until sendOutData writes
 * them. Incoming bytes become reports that move the state, renew the frame allowance and prompt
 * more sending, and the delegate hears of changes on the main queue. A stream can start only after
 * the device information has opened the session.
 */
#include "earphones/lhdc/LHDCLib.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "earphones/lhdc/LhdcLog.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"

namespace {

// Real time passes by itself, so the kind of wait is ignored here. A wait may end early, through a
// notification or for no reason, and callers have to look at the time or their condition again.
class SteadyLinkClock final : public LhdcLinkClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 Wait) override {
    condition.wait_until(lock, deadline);
  }
};

// The link's clock as the adaptor waits on it: a wait for the link to take a block ends when it
// did, or when the link's time passes the limit.
class LinkEngineClock final : public OvEngineClock {
 public:
  explicit LinkEngineClock(LhdcLinkClock& clock) : clock_(clock) {}
  Duration now() override { return std::chrono::duration_cast<Duration>(clock_.now().time_since_epoch()); }
  void sleepFor(Duration duration) override {
    // The mutex and condition exist only because waitUntil asks for them. Nobody notifies the
    // condition, and the loop below sleeps on if a wait ends too soon.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    const auto deadline = clock_.now() + duration;
    while (clock_.now() < deadline) clock_.waitUntil(never, lock, deadline, LhdcLinkClock::Wait::Pause);
  }
  bool waitFor(Duration duration, std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               const std::function<bool()>& done) override {
    const auto deadline = clock_.now() + duration;
    // The condition is tested before the deadline, so work that is already done counts as success
    // even with a zero duration or when the last wake comes right at the limit.
    while (!done()) {
      if (clock_.now() >= deadline) return false;
      clock_.waitUntil(wake, lock, deadline, LhdcLinkClock::Wait::Event);
    }
    return true;
  }

 private:
  LhdcLinkClock& clock_;
};

// How soon the link asks its PCM source again after it had nothing.
constexpr auto kRequestRetry = std::chrono::milliseconds(5);
constexpr int kBudgetWindow = 16384;
constexpr int kTestRate = 48000;
constexpr int kTestBits = 16;
constexpr uint32_t kConfigBase = 0x0801D800;
constexpr size_t kConfigRecordBytes = 140;
constexpr size_t kConfigPointerOffset = 68;

bool fileExists(const std::string& path) {
  // With an error code the check reports a file system failure as a missing file instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

LhdcLinkClock& LhdcLinkClock::steady() {
  static SteadyLinkClock clock;
  return clock;
}

// The options may replace the clock, the accessory manager and the notification centre; otherwise
// the process-wide ones serve. LinkEngineClock keeps a reference to the clock, so a clock passed
// in must outlive this object.
LHDCLib::LHDCLib(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : LhdcLinkClock::steady()),
      engineClock_(std::make_shared<LinkEngineClock>(clock_)),
      accessories_(options_.accessories ? *options_.accessories : platform::AccessoryManager::sharedAccessoryManager()),
      center_(options_.center ? *options_.center : platform::NotificationCenter::defaultCenter()) {
  fb_.reset(lhdc_enc_new());
  if (fb_ && fileExists(options_.qualityFile)) lhdc_enc_load_quality(fb_.get(), options_.qualityFile);
  accessories_.registerForLocalNotifications();
  // Only the transmitter's own protocol makes an accessory the transmitter: an earphone (which
  // speaks another of the program's protocols) taken for it would report a transmitter connected
  // that no session can open, and its unplugging would pause the music as the transmitter's loss
  // does.
  std::optional<platform::Accessory> found;
  // With several transmitters attached, the last one listed is kept.
  for (const platform::Accessory& a : accessories_.connectedAccessoriesSupporting(options_.protocol)) found = a;
  {
    std::lock_guard lock(accessoryMutex_);
    accessory_ = found;
  }
  state_ = found ? kAccessoryConnected : kAccessoryDisconnected;
  // A transmitter attached at start-up is announced like one that attaches later (the delegate,
  // set right after creation, opens it).
  if (found) notifyDelegate([](LHDCLibDelegate& d) { d.stateChanged(kAccessoryConnected); });
  observers_.push_back(center_.addObserver(platform::kAccessoryDidConnectNotification, nullptr,
                                           [this](const platform::Notification& n) {
                                             auto it = n.userObjects.find(platform::kAccessoryKey);
                                             if (it == n.userObjects.end()) return;
                                             // The pointer form of any_cast yields null for a
                                             // value of another type, so such a notification is
                                             // passed over without an exception.
                                             if (auto* a = std::any_cast<platform::Accessory>(&it->second))
                                               accessoryConnected(*a);
                                           }));
  observers_.push_back(center_.addObserver(platform::kAccessoryDidDisconnectNotification, nullptr,
                                           [this](const platform::Notification& n) {
                                             auto it = n.userObjects.find(platform::kAccessoryKey);
                                             if (it == n.userObjects.end()) return;
                                             if (auto* a = std::any_cast<platform::Accessory>(&it->second))
                                               accessoryDisconnected(*a);
                                           }));
}

LHDCLib::~LHDCLib() {
  // The observers capture this object, so they go first and no accessory event can start new work.
  // Clearing the alive flag then turns delegate calls still waiting on the main queue into no-ops.
  observers_.clear();
  *alive_ = false;
  if (onLinkThread()) return;  // never destroyed from its own thread
  // Has to come before stopThread: post drops tasks once the exit flag is set, while a task queued
  // earlier still runs before the thread ends.
  closeStreamsOnLinkThread();
  stopThread();
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable()) thread_.join();
}

LHDCLib& LHDCLib::sharedInstance() {
  // The instance is never deleted, so its destructor does not run at process exit and the link
  // stays usable while other statics are torn down.
  static LHDCLib* instance = new LHDCLib(Options{.qualityFile = getQualityFile()});
  return *instance;
}

std::string LHDCLib::getQualityFile() { return (platform::Paths::documents() / "quality.txt").string(); }

std::optional<platform::Accessory> LHDCLib::accessory() const {
  std::lock_guard lock(accessoryMutex_);
  return accessory_;
}

// ---------------------------------------------------------------------------------------------
// Thread

bool LHDCLib::onLinkThread() const { return threadId_.load() == std::this_thread::get_id(); }

// Does nothing while a thread is running and has not been told to stop. A stopped one is joined
// first, because assigning to a std::thread that is still joinable ends the process.
void LHDCLib::startThread() {
  std::lock_guard lock(threadMutex_);
  {
    std::lock_guard loop(loopMutex_);
    if (thread_.joinable() && !exitThread_) return;
  }
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard loop(loopMutex_);
    // Once this lock is released, post and perform accept tasks again, even before the new thread
    // runs. The queue is emptied under the same lock, so no task meant for the new thread is lost.
    exitThread_ = false;
    threadStarted_ = true;
    tasks_.clear();
    upgrading_ = false;
    pollAgain_ = false;
  }
  thread_ = std::thread([this] { threadRoutine(); });
}

void LHDCLib::stopThread() {
  {
    std::lock_guard loop(loopMutex_);
    // The lock is released before the join further down, because the loop needs loopMutex_ to see
    // the flag and leave.
    exitThread_ = true;
  }
  loopWake_.notify_all();
  // From its own thread the thread is joined by the next start or by the destructor.
  if (onLinkThread()) return;
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable()) thread_.join();
}

// Each turn does the first thing due, in a fixed order: a queued task, a session waiting to be
// opened, a firmware step, a repeated request for PCM, and otherwise sleep. Since every step
// starts the loop over, tasks posted meanwhile go ahead of the rest.
void LHDCLib::threadRoutine() {
  threadId_ = std::this_thread::get_id();
  // The highest priority the process may take; an unprivileged process keeps its own.
  sched_param param{sched_get_priority_max(SCHED_FIFO)};
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  std::unique_lock lock(loopMutex_);
  while (!exitThread_) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Tasks take loopMutex_ themselves, through post or closeStreams for instance, so running
      // one with the lock held would block the thread on itself.
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (pendingSession_) {
      if (clock_.now() >= openNotBefore_) {
        lock.unlock();
        openPendingSession();
        lock.lock();
        continue;
      }
      // A posted task or a stop also wakes this wait; the loop then starts over and comes back
      // here for the remaining time.
      clock_.waitUntil(loopWake_, lock, openNotBefore_, LhdcLinkClock::Wait::Pause);
      continue;
    }
    if (upgrading_) {
      if (clock_.now() >= nextPump_) {
        // Counted from now and not from the missed due time, so a late step is not followed by a
        // burst of steps to catch up.
        nextPump_ = clock_.now() + kPumpInterval;
        lock.unlock();
        firmwareTick();
        lock.lock();
        continue;
      }
      clock_.waitUntil(loopWake_, lock, nextPump_,
                       firmware_.inFlightAwaitsAnswer() ? LhdcLinkClock::Wait::Event : LhdcLinkClock::Wait::Pause);
      continue;
    }
    if (pollAgain_) {
      // Cleared before the request, since requestData may set it again. A source that stays empty
      // is thus asked about every 5 ms instead of in a busy loop.
      pollAgain_ = false;
      loopWake_.wait_for(lock, kRequestRetry, [&] { return !tasks_.empty() || exitThread_; });
      lock.unlock();
      pollTx();
      lock.lock();
      continue;
    }
    // The pending session is missing from this condition because only a task on this thread sets
    // it, and the loop looks at it again after each task.
    loopWake_.wait(lock, [&] { return !tasks_.empty() || exitThread_ || upgrading_ || pollAgain_; });
  }
  // What was queued still runs here, where it belongs; it finds the streams closed.
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  // The system may give a finished thread's id to a new thread, which onLinkThread would then
  // mistake for the link.
  threadId_ = std::thread::id();
}

// Tasks run in the order they were posted. Without a running thread, or once it has been told to
// stop, the task is dropped and the caller is not told.
void LHDCLib::post(std::function<void()> task) {
  {
    std::lock_guard lock(loopMutex_);
    if (exitThread_ || !threadStarted_) return;
    tasks_.push_back(std::move(task));
  }
  loopWake_.notify_all();
}

bool LHDCLib::threadMissing(const char* operation) {
  {
    std::lock_guard lock(loopMutex_);
    if (threadStarted_ && !exitThread_) return false;
  }
  lhdc::logLine("%s: _thread(nil)!", operation);
  return true;
}

// Runs a task on the link thread and returns its result, or -1 if no thread accepts it or it is
// withdrawn before it starts. On the link thread itself the task runs at once, since waiting there
// for the queue would never end.
int LHDCLib::perform(std::function<int()> task) {
  if (onLinkThread()) return task();
  enum class Stage { Queued, Running, Finished, Withdrawn };
  struct Call {
    std::mutex mutex;
    std::condition_variable done;
    Stage stage = Stage::Queued;
    int result = -1;
  };
  // Shared between the caller and the queued task, because a caller that has withdrawn returns
  // while the task is still in the queue and will look at the stage later.
  auto call = std::make_shared<Call>();
  {
    std::lock_guard lock(loopMutex_);
    if (exitThread_ || !threadStarted_) return -1;
    tasks_.push_back([call, task = std::move(task)] {
      {
        std::lock_guard l(call->mutex);
        if (call->stage == Stage::Withdrawn) return;
        call->stage = Stage::Running;
      }
      // Runs without the call's mutex, so that a caller whose wait has run out can take it and see
      // that the task has begun.
      const int r = task();
      std::lock_guard l(call->mutex);
      call->result = r;
      call->stage = Stage::Finished;
      call->done.notify_all();
    });
  }
  loopWake_.notify_all();
  std::unique_lock lock(call->mutex);
  if (call->done.wait_for(lock, kCallLimit, [&] { return call->stage == Stage::Finished; })) return call->result;
  // A call the caller gave up on must not happen later behind its back: withdrawn while still
  // queued; once begun it is short, and its result is the truth.
  if (call->stage == Stage::Queued) {
    call->stage = Stage::Withdrawn;
    return -1;
  }
  call->done.wait(lock, [&] { return call->stage == Stage::Finished; });
  return call->result;
}

void LHDCLib::closeStreamsOnLinkThread() {
  if (onLinkThread()) {
    closeStreams();
    return;
  }
  // Not a call that may be withdrawn: what is queued runs before the thread stops.
  post([this] { closeStreams(); });
}

// ---------------------------------------------------------------------------------------------
// State

void LHDCLib::notifyDelegate(std::function<void(LHDCLibDelegate&)> call) {
  // The block may run after this object is gone, so it checks the shared flag before touching any
  // member. The delegate is read when the block runs, not when it is queued, which lets a delegate
  // set after construction hear of a transmitter found at start-up.
  platform::MainQueue::async([this, alive = alive_, call = std::move(call)] {
    if (!*alive) return;
    if (LHDCLibDelegate* d = delegate_.load()) call(*d);
  });
}

// The required state is the lowest one from which the change is allowed, so the state constants
// must keep rising from disconnected to stream started. Asking for the current state does nothing,
// neither a notice nor a side effect.
void LHDCLib::changeState(int state, int requiredState) {
  {
    std::lock_guard lock(stateMutex_);
    const int current = state_.load();
    // A report that arrives after the transmitter went (or the session closed) changes nothing.
    if (current == state || current < requiredState) return;
    state_.store(state);
    // Posted under the lock, so the delegate hears the states in the order they were taken.
    notifyDelegate([state](LHDCLibDelegate& d) { d.stateChanged(state); });
  }
  // The side effects run outside the lock: the link's thread changes state too.
  if (state == kAccessoryDisconnected) {
    // The closing is queued before the thread is told to stop, as afterwards post would refuse it.
    // On the link thread the streams close directly and stopThread returns without joining.
    closeStreamsOnLinkThread();
    stopThread();
  } else if (state == kSessionOpened || state == kStreamStarted) {
    // Audio and commands left from the previous state would otherwise go out at the head of the
    // new one.
    encData_.clear();
    protocol_.txData.clear();
  }
}

void LHDCLib::accessoryConnected(const platform::Accessory& accessory) {
  if (!accessory.supportsProtocol(options_.protocol)) return;
  if (state_.load() > kAccessoryConnected) return;  // one transmitter at a time
  {
    std::lock_guard lock(accessoryMutex_);
    accessory_ = accessory;
  }
  {
    std::lock_guard loop(loopMutex_);
    // A newly attached transmitter starts without the reopening delay that earlier session ends
    // had built up.
    sessionsEnded_ = 0;
    openNotBefore_ = {};
  }
  changeState(kAccessoryConnected);
}

void LHDCLib::accessoryDisconnected(const platform::Accessory& accessory) {
  {
    std::lock_guard lock(accessoryMutex_);
    // Other accessories come and go too; only the connection remembered here counts as the
    // transmitter's loss.
    if (!accessory_ || accessory_->connectionID != accessory.connectionID) return;
    accessory_.reset();
  }
  // Called after accessoryMutex_ is released: this change joins the link thread, which may itself
  // be waiting for that mutex in streamFailed.
  changeState(kAccessoryDisconnected);
}

// ---------------------------------------------------------------------------------------------
// Operations

int LHDCLib::openSession(const std::string& protocol) {
  // Prefers the remembered accessory if it speaks the protocol, else takes the first attached one
  // that does. A result of 0 means only that opening was begun or scheduled; the state becomes
  // kSessionOpened when the device information arrives.
  std::optional<platform::Accessory> target;
  {
    std::lock_guard lock(accessoryMutex_);
    if (accessory_ && accessory_->supportsProtocol(protocol)) target = accessory_;
  }
  if (!target) {
    const auto list = accessories_.connectedAccessoriesSupporting(protocol);
    if (!list.empty()) target = list.front();
  }
  if (!target) {
    lhdc::logLine("openSession: accessory not found!\n");
    return -1;
  }
  // std::function takes only copyable callables, so the session, which can only be moved, travels
  // inside a shared pointer.
  auto session = std::make_shared<std::unique_ptr<platform::AccessorySession>>(
      std::make_unique<platform::AccessorySession>(*target, protocol));
  if (!(*session)->isValid()) {
    lhdc::logLine("openSession: session init failed!\n");
    return -1;
  }
  // Must come before perform, which returns -1 when no thread is running.
  startThread();
  return perform([this, session, protocol] {
    closeStreams();
    {
      std::lock_guard loop(loopMutex_);
      if (clock_.now() < openNotBefore_) {
        // Opened by the thread's loop once the wait after the transmitter's last end is over.
        pendingSession_ = std::move(*session);
        pendingProtocol_ = protocol;
        return 0;
      }
    }
    session_ = std::move(*session);
    openStreams(protocol);
    return 0;
  });
}

int LHDCLib::closeSession() {
  const int s = state_.load();
  if (s != kSessionOpened && s != kStreamStarted) {
    lhdc::logLine("closeSession: wrong state(%d)!\n", s);
    return -1;
  }
  if (threadMissing("closeSession")) return -1;
  return perform([this] {
    // Marks the coming end as asked for by this side, so sessionEndedByTransmitter adds no
    // reopening delay. The streams stay open until the transmitter reports the session closed.
    hostClosing_ = true;
    lhdc_cmd_close(protocol_);
    sendOutData();
    return 0;
  });
}

int LHDCLib::startStream(int sampleRate, int bitsPerSample, int channels, int bitRateInKbps,
                         RequestDataCallback callback) {
  if (const int s = state_.load(); s != kSessionOpened) {
    lhdc::logLine("startStream: wrong state(%d)!\n", s);
    return -1;
  }
  if (!callback) {
    lhdc::logLine("startStream: requestDataCallback is nil!");
    return -1;
  }
  if (sampleRate <= 0 || channels <= 0 || (bitsPerSample != 16 && bitsPerSample != 24)) return -1;
  lhdc::logLine("startStream: sampleRate(%d), bitsPerSample(%d), channels(%d), bitRate(%d kbps)\n", sampleRate, bitsPerSample,
          channels, bitRateInKbps);
  // No stream is running yet, so this only stores the rate, which the encoder setup below picks
  // up. A rate of 0 selects automatic mode, starting from the lowest rate.
  setBitRate(bitRateInKbps);
  return perform([this, sampleRate, bitsPerSample, channels, callback = std::move(callback)]() mutable {
    if (!fb_) return -1;
    final_ = 0;
    sampleRate_ = sampleRate;
    bitsPerSample_ = bitsPerSample;
    channels_ = channels;
    // Counts the bytes of one sample across all channels: 24-bit stereo gives 2 * 3 = 6. One frame
    // then takes 6 * kFrameSamples bytes, the amount requestData asks of the callback.
    bytesPerSample_ = channels * (bitsPerSample / 8);
    bytesPerFrame_ = bytesPerSample_ * kFrameSamples;
    if (bytesPerFrame_ > kPcmAreaBytes) return -1;
    requestDataCallback_ = std::move(callback);
    testMode_ = 0;
    framesEncoded_ = encodedBytes_ = requestMisses_ = 0;
    // The frames in one second of audio, rounded down, serve both as the starting allowance and as
    // the limit used with flow reports.
    maxAllowedTxFrames_ = maxQueuedFrames_ = uint16_t(sampleRate / kFrameSamples);
    resetStream();
    // The factor 125 turns kilobits into bytes per second: 400 kbps becomes 50000. The encoder has
    // to be ready before the start command goes out, because the transmitter's answer makes report
    // pull and encode audio right away.
    lhdc_enc_setup(fb_.get(), sampleRate, bitsPerSample, channels, kFrameSamples, kBudgetWindow,
                   bitRateInKbps_.load() * 125, 0);
    lhdc_cmd_start_stream(protocol_, sampleRate, bitsPerSample, testMode_);
    sendOutData();
    return 0;
  });
}

int LHDCLib::stopStream() { return stopStreamAs("stopStream", "stopStream"); }

int LHDCLib::stopStreamAs(const char* operation, const char* threadName) {
  if (const int s = state_.load(); s != kStreamStarted) {
    lhdc::logLine("%s: wrong state(%d)!\n", operation, s);
    return -1;
  }
  if (threadMissing(threadName)) return -1;
  return perform([this] {
    // From here on requestData fetches no new PCM. The state stays kStreamStarted until the
    // transmitter reports the stream stopped.
    final_ = 1;
    // The frames already queued go out ahead of the stop command, and so does the encoded audio
    // not yet framed, in frames of the usual size: left for later requests, it would follow the
    // stop only until the transmitter's answer empties it, so the stream's last few milliseconds
    // were lost, their last block cut in the middle, whenever that answer came first.
    while (!encData_.empty()) {
      const size_t n = std::min(encData_.size(), kMaxAudioFrameBytes);
      if (protocolOption_ & 1)
        lhdc_cmd_audio_numbered(protocol_, frameNo_, encData_.data(), n);
      else
        lhdc_cmd_audio(protocol_, encData_.data(), n);
      encData_.erase(encData_.begin(), encData_.begin() + ptrdiff_t(n));
    }
    lhdc_cmd_stop_stream(protocol_);
    sendOutData();
    return 0;
  });
}

int LHDCLib::getVolume() {
  const int s = state_.load();
  if (s != kSessionOpened && s != kStreamStarted) {
    lhdc::logLine("getVolume: wrong state(%d)!\n", s);
    return -1;
  }
  // The volume itself comes later, through the delegate's volumeChanged; the result says only
  // whether the request was handed over.
  return perform([this] {
    lhdc_cmd_get_volume(protocol_);
    sendOutData();
    return 0;
  });
}

int LHDCLib::setVolume(int volume) {
  const int s = state_.load();
  if (s != kSessionOpened && s != kStreamStarted) {
    lhdc::logLine("setVolume: wrong state(%d)!\n", s);
    return -1;
  }
  post([this, volume] {
    lhdc_cmd_set_volume(protocol_, volume);
    sendOutData();
  });
  return 0;
}

int LHDCLib::readFile(const std::string& name, std::function<void(std::span<const uint8_t>)> callback) {
  if (const int s = state_.load(); s != kSessionOpened) {
    lhdc::logLine("readFile: wrong state(%d)!\n", s);
    return -1;
  }
  return perform([this, name, callback = std::move(callback)]() mutable {
    // Called on the link thread as file bytes are parsed, so other link work waits while it runs.
    // It stays in place until the next readFile replaces it.
    fileDataCallback_ = std::move(callback);
    lhdc_cmd_read_file(protocol_, name);
    sendOutData();
    return 0;
  });
}

int LHDCLib::startTest() {
  if (const int s = state_.load(); s != kSessionOpened) {
    lhdc::logLine("startTest: wrong state(%d)!\n", s);
    return -1;
  }
  // Needs neither a PCM callback nor the encoder: with testMode_ set, requestData sends the
  // pattern from testData.
  post([this] {
    sampleRate_ = kTestRate;
    bitsPerSample_ = kTestBits;
    channels_ = 2;
    testMode_ = 1;
    final_ = 0;
    lhdc_cmd_start_stream(protocol_, kTestRate, kTestBits, testMode_);
    sendOutData();
  });
  return 0;
}

int LHDCLib::stopTest() { return stopStreamAs("stopTest", "stopTeststopTest"); }

// Zero means automatic: the rate starts at the minimum and flowReport adjusts it, provided the
// transmitter announced option bit 0. During a stream the encoder is changed only by a posted
// task, since the link thread may be encoding at that moment.
int LHDCLib::setBitRate(int kbps) {
  const bool automatic = kbps == 0;
  const int rate = automatic ? lhdc::kMinBitRateKbps : getValidBitRate(kbps);
  autoBitRateEnabled_ = automatic;
  bitRateInKbps_ = rate;
  if (state_.load() == kStreamStarted) {
    post([this, automatic, rate] {
      lhdc::logLine(automatic ? "rate: auto" : "rate: fixed");
      // Automatic mode starts its statistics again from the next report.
      if (automatic) autoRate_.reset();
      lhdc::logLine("rate changed(user): %d kbps", rate);
      applyBitRate(rate);
    });
  }
  return 0;
}

void LHDCLib::applyBitRate(int kbps) {
  bitRateInKbps_ = kbps;
  if (fb_) lhdc_enc_set_bitrate(fb_.get(), kbps * 125);
}

// Fills a new encoder aside and then swaps it in, with the documents file taking precedence over
// the given path. If neither exists the result is -1, yet the new encoder still replaces the old
// one. A running stream refuses the swap.
int LHDCLib::LoadQualityTable(const std::string& path) {
  std::unique_ptr<FFT_block_s, int (*)(FFT_block_s*)> fresh(lhdc_enc_new(), lhdc_enc_free);
  if (!fresh) return -1;
  const std::string documentsFile = getQualityFile();
  int result = -1;
  if (fileExists(documentsFile))
    result = lhdc_enc_load_quality(fresh.get(), documentsFile);
  else if (fileExists(path))
    result = lhdc_enc_load_quality(fresh.get(), path);
  auto holder = std::make_shared<decltype(fresh)>(std::move(fresh));
  auto swap = [this, holder] {
    if (state_.load() == kStreamStarted) return -1;  // the stream keeps the encoder it was set up with
    fb_ = std::move(*holder);
    return 0;
  };
  bool running;
  {
    std::lock_guard lock(loopMutex_);
    running = threadStarted_ && !exitThread_;
  }
  // While the link thread runs it may be using fb_, so the swap happens there; otherwise the
  // caller can do it directly.
  const int swapped = running ? perform(swap) : swap();
  return swapped == 0 ? result : -1;
}

LHDCLib::Counters LHDCLib::counters() {
  // Shared with the task because perform may give up on it while it is still queued; the caller
  // then gets a freshly made Counters.
  auto out = std::make_shared<Counters>();
  auto fill = [this, out] {
    *out = Counters{frameNo_,       allowedTxFrames_, maxQueuedFrames_, protocolOption_, encData_.size(),
                    framesEncoded_, requestMisses_,   encodedBytes_,    flowReports_,   protocol_.txData.size()};
    return 0;
  };
  bool running;
  {
    std::lock_guard lock(loopMutex_);
    running = threadStarted_ && !exitThread_;
  }
  if (running)
    perform(fill);
  else
    fill();
  return *out;
}

// ---------------------------------------------------------------------------------------------
// Firmware

bool LHDCLib::verifyFirmware(std::span<const uint8_t> image) { return lhdc::img_parser_init(image).has_value(); }

// Returns 1 once the image parses and has its configuration section, even if no build text could
// be read; in that case info keeps its old content.
int LHDCLib::getFirmwareInfo(std::span<const uint8_t> image, std::string* info) {
  if (image.empty()) {
    lhdc::logLine("Buffer is null");
    return 0;
  }
  const auto parsed = lhdc::img_parser_init(image);
  if (!parsed) {
    lhdc::logLine("img_parser_init failed!");
    return 0;
  }
  const auto& cfg = parsed->sections[5];
  if (!cfg) {
    lhdc::logLine("no cfg section!");
    return 0;
  }
  const auto data = cfg->data;
  if (info && data.size() >= kConfigPointerOffset + 4) {
    const uint32_t pointer = uint32_t(data[68]) | uint32_t(data[69]) << 8 | uint32_t(data[70]) << 16 |
                             uint32_t(data[71]) << 24;
    // The stored pointer is an address, and taking off the base gives a position in this section:
    // 0x0801D900 leads to offset 256, which needs at least 396 bytes of data. The 64-bit type
    // keeps the sum in the next check from overflowing, and the comparison with the base there
    // rules out a wrapped difference.
    const uint64_t offset = uint64_t(pointer) - kConfigBase;
    if (pointer >= kConfigBase && offset + kConfigRecordBytes <= data.size()) {
      const uint8_t* r = data.data() + offset;
      // Read with the lowest byte first, then split from the top into fields of 6, 4, 5, 5, 6 and
      // 6 bits: 0x04421041 prints as 01-01-01 01:01:01. No field exceeds 63, so the text is 17
      // characters and fits the buffer.
      const uint32_t w = uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
      char text[32];
      std::snprintf(text, sizeof text, "%02u-%02u-%02u %02u:%02u:%02u", w >> 26, (w >> 22) & 0xF, (w >> 17) & 0x1F,
                    (w >> 12) & 0x1F, (w >> 6) & 0x3F, w & 0x3F);
      *info = text;
    }
  }
  return 1;
}

int LHDCLib::upgradeFirmware(std::span<const uint8_t> image) {
  if (state_.load() != kSessionOpened) return -1;
  if (!lhdc::img_parser_init(image)) {
    notifyDelegate([](LHDCLibDelegate& d) { d.upgradeFirmwareProgress(255); });
    return -1;
  }
  // The span belongs to the caller and may be gone by the time the posted task reads it.
  auto copy = std::make_shared<std::vector<uint8_t>>(image.begin(), image.end());
  post([this, copy] {
    // The session may have ended in between: nothing would ever answer.
    if (!session_ || !firmware_.setup(*copy)) {
      notifyDelegate([](LHDCLibDelegate& d) { d.upgradeFirmwareProgress(255); });
      return;
    }
    std::lock_guard lock(loopMutex_);
    upgrading_ = true;
    // Due at once, so the first step runs as soon as the loop gets back to it.
    nextPump_ = clock_.now();
  });
  return 0;
}

void LHDCLib::firmwareTick() {
  const int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
  const auto result = firmware_.pump(nowMs, [this](std::span<const uint8_t> packet) {
    lhdc_cmd_dldr(protocol_, packet.data(), packet.size());
  });
  // Read before firmware_ is cleared below, and reported after the step's other work is finished.
  const auto progress = firmware_.progress(result);
  if (result == lhdc::FirmwareUpgrade::Pump::Failed) lhdc::logLine("upgrade firmware failed!\n");
  if (result == lhdc::FirmwareUpgrade::Pump::Done) lhdc::logLine("upgrade firmware success\n");
  if (result != lhdc::FirmwareUpgrade::Pump::InProgress) {
    firmware_.clear();
    std::lock_guard lock(loopMutex_);
    upgrading_ = false;
  } else {
    sendOutData();
  }
  if (progress) notifyDelegate([p = *progress](LHDCLibDelegate& d) { d.upgradeFirmwareProgress(p); });
}

// ---------------------------------------------------------------------------------------------
// Streams (link thread)

void LHDCLib::openStreams(const std::string& protocol) {
  if (!session_) return;
  // The session gets post as its way to run tasks, so stream events are handled on the link
  // thread. The alive flag keeps a late one from reaching a destroyed object.
  session_->setDelegate(this);
  session_->open([this, alive = alive_](std::function<void()> task) {
    if (*alive) post(std::move(task));
  });
  // Old output and half-parsed input are discarded before the open command is queued; doing it
  // later would throw that command away.
  protocol_.txData.clear();
  lhdc_rx_reset(protocol_);
  lhdc_set_notify_callback(protocol_, [this](uint8_t command, std::span<const uint8_t> payload) {
    report(command, payload);
  });
  lhdc_set_file_callback(protocol_, [this](std::span<const uint8_t> bytes) {
    lhdc::logLine("fileDataCallback: %d\n", int(bytes.size()));
    if (fileDataCallback_) fileDataCallback_(bytes);
  });
  protocol_.downloader = [this](std::span<const uint8_t> bytes) { firmware_.parseResponse(bytes); };
  hostClosing_ = false;
  lhdc_cmd_open(protocol_, protocol);
  sendOutData();
}

void LHDCLib::openPendingSession() {
  // Taken out first, because closeStreams resets pendingSession_ and would destroy the session
  // about to be opened.
  auto session = std::move(pendingSession_);
  const std::string protocol = std::move(pendingProtocol_);
  closeStreams();
  session_ = std::move(session);
  openStreams(protocol);
}

// May be called repeatedly: without a session it only drops a pending one and ends a running
// upgrade. It leaves the state alone, so callers change that themselves where needed.
void LHDCLib::closeStreams() {
  // The session has one owner here, so there is no reference count to report as it goes.
  pendingSession_.reset();
  // An upgrade whose session goes is never answered again: it failed.
  bool wasUpgrading = false;
  {
    std::lock_guard lock(loopMutex_);
    wasUpgrading = std::exchange(upgrading_, false);
  }
  if (wasUpgrading) {
    firmware_.clear();
    notifyDelegate([](LHDCLibDelegate& d) { d.upgradeFirmwareProgress(255); });
  }
  if (!session_) return;
  // Detached before closing, so that closing sends no more events here.
  session_->setDelegate(nullptr);
  session_->close();
  session_.reset();
}

void LHDCLib::sessionEndedByTransmitter() {
  if (std::exchange(hostClosing_, false)) return;
  std::lock_guard lock(loopMutex_);
  // The wait doubles with each end in a row up to kReopenDelayLast: after three earlier ends it is
  // 8 times kReopenDelayFirst. From 16 on the shift is skipped, which keeps it within range and
  // leaves the longest delay. A started stream or a new attachment sets the count back to zero.
  auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(kReopenDelayLast);
  if (sessionsEnded_ < 16) delay = std::min(delay, kReopenDelayFirst * (1 << sessionsEnded_));
  ++sessionsEnded_;
  openNotBefore_ = clock_.now() + delay;
}

void LHDCLib::accessorySessionStreamEvent(platform::AccessorySession& session, platform::AccessoryStream,
                                          platform::AccessoryStreamEvent event) {
  // An event queued for a session that has since been closed or replaced is ignored.
  if (&session != session_.get()) return;
  switch (event) {
    case platform::AccessoryStreamEvent::HasBytesAvailable: {
      uint8_t chunk[kReadChunkBytes];
      // The session is tested on each pass because parsing can deliver a report that closes it.
      while (session_) {
        const ssize_t n = session_->read(chunk, sizeof chunk);
        if (n <= 0) break;
        lhdc_rx_parse(protocol_, chunk, size_t(n));
      }
      break;
    }
    case platform::AccessoryStreamEvent::HasSpaceAvailable:
      pollTx();
      break;
    case platform::AccessoryStreamEvent::ErrorOccurred:
      lhdc::logLine("Stream handleEvent:NSStreamEventErrorOccurred");
      streamFailed();
      break;
    case platform::AccessoryStreamEvent::EndEncountered:
      streamFailed();
      break;
    default:
      break;
  }
}

void LHDCLib::streamFailed() {
  if (session_) sessionEndedByTransmitter();
  closeStreams();
  // On the link thread this sets the exit flag without joining, so the loop ends after the current
  // work and the next openSession starts a new thread.
  changeState(kAccessoryDisconnected);
  // The streams failed, not the transmitter: while it is still attached it may be opened again.
  // Checked and announced under the lock its removal takes, so a removal in between is never
  // overtaken (the link would stay attached to nothing and miss the next transmitter).
  std::lock_guard lock(accessoryMutex_);
  if (!accessory_) return;
  for (const platform::Accessory& a : accessories_.connectedAccessories())
    if (a.connectionID == accessory_->connectionID) {
      changeState(kAccessoryConnected);
      return;
    }
}

void LHDCLib::pollTx() {
  // Test mode takes the other branch because testData returns a nonzero value until final_ is set;
  // this loop would not end while the session accepts every byte.
  if (state_.load() == kStreamStarted && !testMode_) {
    // Keep sending while the transmitter takes the bytes and may take more frames.
    while (requestData() > 0) {
      sendOutData();
      // Bytes left over mean the session is full. The next space event continues, and no more
      // audio piles up meanwhile.
      if (!protocol_.txData.empty()) return;
    }
  } else {
    requestData();
  }
  sendOutData();
}

void LHDCLib::sendOutData() {
  if (!session_) {
    lhdc::logLine("Output stream not open!");
    return;
  }
  while (!protocol_.txData.empty()) {
    const size_t n = std::min(protocol_.txData.size(), kMaxWriteBytes);
    const ssize_t written = session_->write(protocol_.txData.data(), n);
    if (written == 0) return;  // the space event brings the rest
    if (written < 0) {
      lhdc::logLine("_sendOutData: write error(%d)!", int(written));
      closeStreams();
      return;
    }
    // A write may take only part: if 600 of 1000 bytes went out, the remaining 400 move to the
    // front and are tried next.
    protocol_.txData.erase(protocol_.txData.begin(), protocol_.txData.begin() + written);
  }
}

// Tops up encData_ with encoded blocks, then frames at most one audio packet from it. Returns the
// audio bytes framed, with 0 telling pollTx to stop.
size_t LHDCLib::requestData() {
  if (state_.load() != kStreamStarted) return 0;
  if (testMode_) return testData();
  if (!final_) {
    while (allowedTxFrames_ > 0 && encData_.size() <= kMaxEncodedBacklog) {
      // The whole frame is encoded whatever the callback delivers, so a short answer is filled up
      // with silence instead of the previous block's samples.
      std::fill(pcm_.begin(), pcm_.end(), 0);
      const int64_t got = requestDataCallback_ ? requestDataCallback_(pcm_.data(), bytesPerFrame_) : 0;
      if (got < 1) {
        ++requestMisses_;
        // A retry is needed only if nothing is left to send; with a backlog there is still a
        // packet to frame below.
        if (encData_.empty() && !final_) {
          std::lock_guard lock(loopMutex_);
          pollAgain_ = true;
        }
        break;
      }
      const int n = fb_ ? lhdc_enc_encode(fb_.get(), pcm_.data(), bytesPerFrame_ / bytesPerSample_, 0, encoded_.data(),
                                          encoded_.size())
                        : -1;
      if (n <= 0) break;
      // The allowance is spent per encoded block, not per packet sent.
      --allowedTxFrames_;
      ++frameNo_;
      ++framesEncoded_;
      encodedBytes_ += uint64_t(n);
      encData_.insert(encData_.end(), encoded_.begin(), encoded_.begin() + n);
      // The callback runs on this thread, so a stopStream made inside it has already been carried
      // out and has set final_.
      if (final_) break;
    }
  }
  const size_t n = std::min(encData_.size(), kMaxAudioFrameBytes);
  if (n == 0) return 0;
  // Option bit 0 selects numbered packets. The number is that of the latest encoded block, even if
  // the packet carries older bytes.
  if (protocolOption_ & 1)
    lhdc_cmd_audio_numbered(protocol_, frameNo_, encData_.data(), n);
  else
    lhdc_cmd_audio(protocol_, encData_.data(), n);
  encData_.erase(encData_.begin(), encData_.begin() + ptrdiff_t(n));
  return n;
}

size_t LHDCLib::testData() {
  if (final_) return 0;
  std::vector<uint8_t> frame(kMaxAudioFrameBytes);
  // A counting pattern that repeats every 256 bytes: position 300 holds 44.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
  if (protocolOption_ & 1)
    lhdc_cmd_audio_numbered(protocol_, 0, frame.data(), frame.size());
  else
    lhdc_cmd_audio(protocol_, frame.data(), frame.size());
  return 4096;
}

// Used when a stream is set up and after an underrun. It copies maxAllowedTxFrames_, so
// startStream has to set that first.
void LHDCLib::resetStream() {
  allowedTxFrames_ = maxAllowedTxFrames_;
  frameNo_ = 0;
  autoRate_.reset();
}

void LHDCLib::report(uint8_t command, std::span<const uint8_t> payload) {
  int value = 0;
  switch (command) {
    case lhdc::kReportDeviceInfo: {
      platform::Dictionary info;
      const std::pair<uint8_t, const char*> texts[] = {
          {lhdc::kTagDeviceName, "DeviceName"},   {lhdc::kTagFirmwareVersion, "FwVersion"},
          {lhdc::kTagAddress, "BdAddr"},          {lhdc::kTagModelName, "ModelName"},
          {lhdc::kTagManufacturer, "MfgName"},    {lhdc::kTagProtocol, "ProtocolString"},
          {lhdc::kTagManufacturerFirmware, "MfgFwVersion"}};
      for (const auto& [tag, key] : texts) {
        std::string text;
        if (lhdc_tlv_get_str(tag, &text, payload) == 0) info[key] = platform::Value(text);
      }
      if (lhdc_tlv_get_int(lhdc::kTagVendorId, &value, payload) == 0) info["Vid"] = platform::Value(int64_t(value));
      if (lhdc_tlv_get_int(lhdc::kTagProductId, &value, payload) == 0) info["Pid"] = platform::Value(int64_t(value));
      // An absent option counts as 0, so a value from an earlier session does not linger.
      protocolOption_ = lhdc_tlv_get_int(lhdc::kTagProtocolOption, &value, payload) == 0 ? value : 0;
      // Posted before the state change, so the delegate has the device information when it hears
      // that the session is open.
      notifyDelegate([info](LHDCLibDelegate& d) { d.deviceInfo(info); });
      changeState(kSessionOpened, kAccessoryConnected);
      break;
    }
    case lhdc::kReportVolume:
      if (lhdc_tlv_get_int(lhdc::kTagVolume, &value, payload) == 0)
        notifyDelegate([value](LHDCLibDelegate& d) { d.volumeChanged(value); });
      break;
    case lhdc::kReportStreamState:
      if (lhdc_tlv_get_int(lhdc::kTagStreamState, &value, payload) != 0) break;
      lhdc::logLine("stream(%d)", value);
      if (value != 0) {
        {
          std::lock_guard lock(loopMutex_);
          sessionsEnded_ = 0;
        }
        changeState(kStreamStarted, kSessionOpened);
        // changeState clears this only on a real change, so a repeated start report needs the
        // clearing here.
        encData_.clear();
        pollTx();
      } else {
        // Requiring kSessionOpened lets this step down from a running stream but not lift a link
        // that has already lost its session.
        changeState(kSessionOpened, kSessionOpened);
      }
      break;
    case lhdc::kReportError:
      if (lhdc_tlv_get_int(lhdc::kTagError, &value, payload) != 0) break;
      lhdc::logLine("error(0x%02x)", value);
      if (value == kUnderrunError) {
        lhdc::logLine("buf underrun!");
        lhdc_cmd_underrun(protocol_);
        // After an underrun the backlog is dropped, and numbering, allowance and rate statistics
        // start over before new audio is pulled at once.
        encData_.clear();
        resetStream();
        pollTx();
      } else if (value == 0) {
        lhdc::logLine("session is closed");
        if (session_) sessionEndedByTransmitter();
        closeStreams();
        // The transmitter is still attached, so the state falls back only as far as connected and
        // a new session can be opened.
        changeState(kAccessoryConnected, kSessionOpened);
      }
      break;
    case lhdc::kReportKey:
      if (lhdc_tlv_get_int(lhdc::kTagKey, &value, payload) == 0)
        notifyDelegate([key = uint8_t(value & 0xFF)](LHDCLibDelegate& d) { d.avrcpKeyNotify(key); });
      break;
    case lhdc::kReportFlow:
      flowReport(payload);
      break;
    default:
      break;
  }
}

void LHDCLib::flowReport(std::span<const uint8_t> payload) {
  const auto flow = lhdc::parseFlowReport(payload);
  if (!flow) return;
  ++flowReports_;
  // Without numbered packets the last frame reported has no count of ours to be compared with, so
  // allowance and rate stay as they are.
  if (protocolOption_ & 1) {
    // A report from before the count restarted (a stream started again) tells nothing of this one.
    if (auto allowed = lhdc::allowedTxFrames(frameNo_, uint32_t(flow->lastFrame), maxQueuedFrames_))
      allowedTxFrames_ = *allowed;
    if (autoBitRateEnabled_) {
      if (auto rate = autoRate_.poll(flow->emptyBuffer, uint32_t(flow->timestampMs), uint16_t(flow->lastFrame),
                                     bitRateInKbps_.load(), sampleRate_, bytesPerFrame_, bytesPerSample_)) {
        lhdc::logLine("rate changed(auto): %d kbps", *rate);
        applyBitRate(*rate);
      }
    }
  }
  // requestData stops once the allowance is spent, so a renewed one is put to use here at once.
  pollTx();
}
