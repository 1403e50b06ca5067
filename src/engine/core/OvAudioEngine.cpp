// OvAudioEngine: construction, sources, transport and settings. The render path and the background
// thread are in OvAudioEngineRender.cpp, the output-rate choice in OvAudioEngineOutputFormat.cpp.
#include "engine/core/OvAudioEngine.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstring>
#include <future>
#include <stdexcept>

#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/convert/IOvNetworkAudioConverter.h"
#include "engine/io/OvDispatchAndWait.h"
#include "engine/convert/OvLocalConverterFactory.h"
#include "engine/net/OvDSDNetworkAudioConverter.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "engine/net/OvSilentAudioConverter.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) &&
         std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool isStorageUrl(const platform::Url& url) { return equalsIgnoringCase(url.scheme(), "storage"); }

// Clears a flag when the scope ends, however it ends.
struct FlagGuard {
  std::atomic<bool>& flag;
  explicit FlagGuard(std::atomic<bool>& f) : flag(f) { flag.store(true); }
  ~FlagGuard() { flag.store(false); }
};

}  // namespace

OvAudioEngine::OvAudioEngine(std::shared_ptr<OvEngineClock> clock)
    : clock_(std::move(clock)),
      localFactory_(&OvLocalConverterFactory::create),
      mixer_(std::make_unique<OvAudioMixer>()),
      streamingMixer_(std::make_unique<OvSpotifyAudioMixer>()),
      bridge_(std::make_unique<OvSpotifyBridge>()),
      inputAnalyzer_(std::make_unique<SpectrumAnalyzer>(kSpectrumSize)),
      outputAnalyzer_(std::make_unique<SpectrumAnalyzer>(kSpectrumSize)) {
  mixer_->setOfflineCallbacks(&OvAudioEngine::offlineRenderStartCallback, &OvAudioEngine::offlineRenderStopCallback,
                              &OvAudioEngine::offlineRenderOutputCallback, this);
  networkFactory_ = &OvNetworkConverterFactory::create;
  tailList_ = OvAllocateAudioBufferList(kMaxRenderBuffers);
  passList_ = OvAllocateAudioBufferList(kMaxRenderBuffers);
  aheadList_ = OvAllocateAudioBufferList(kMaxRenderBuffers);
  if (!tailList_ || !passList_ || !aheadList_) throw std::bad_alloc();
  for (auto& plane : ahead_) plane.assign(kAheadCapacityFrames, 0.0f);
  events_ = std::make_unique<OvEngineEventQueue>([this](const OvEngineEvent& e) { deliverEvent(e); });
  bridge_->addCallbackChangeSeekPosition(&OvAudioEngine::spotifySeekPositionCallback, this);
  bridge_->addCallbackChangePlayState(&OvAudioEngine::spotifyPlayStateCallback, this);
  bridge_->addCallbackChangeFinishPlaying(&OvAudioEngine::spotifyFinishPlayingCallback, this);
  bridge_->addCallbackWillChangePlayMusic(&OvAudioEngine::spotifyWillChangeCallback, this);
  bridge_->addCallbackChangePlayMusic(&OvAudioEngine::spotifyChangedCallback, this);
  bridge_->addCallbackChangeOutputSamplingrate(&OvAudioEngine::spotifyOutputSamplingRateCallback, this);
}

OvAudioEngine::~OvAudioEngine() {
  alive_->store(false);
  // The SDK path outlives engines: an engine that goes takes its reports with it.
  bridge_->removeCallbackChangeSeekPosition(&OvAudioEngine::spotifySeekPositionCallback, this);
  bridge_->removeCallbackChangePlayState(&OvAudioEngine::spotifyPlayStateCallback, this);
  bridge_->removeCallbackChangeFinishPlaying(&OvAudioEngine::spotifyFinishPlayingCallback, this);
  bridge_->removeCallbackWillChangePlayMusic(&OvAudioEngine::spotifyWillChangeCallback, this);
  bridge_->removeCallbackChangePlayMusic(&OvAudioEngine::spotifyChangedCallback, this);
  bridge_->removeCallbackChangeOutputSamplingrate(&OvAudioEngine::spotifyOutputSamplingRateCallback, this);
  // An open still in progress goes with its callback, which holds the slot it sits in.
  if (loading_) loading_->abandon();
  try {
    closeDataSource(false);
  } catch (...) {
  }
  mixer_.reset();
  events_.reset();
}

// ---------------------------------------------------------------------------------------------
// Formats

OvAudioEngine::EffectiveRates OvAudioEngine::effectiveRates() const {
  if (!forcedRates_.empty()) {
    return {&forcedRates_, OvUpSamplingModeHighest, OvRateListEntryRate(forcedRates_.front())};
  }
  return {&supportedRates_, upSamplingMode_, maxOutputRate_};
}

OvOutputFormats OvAudioEngine::computeFormatsFor(IOvAudioConverter* converter) const {
  EffectiveRates e = effectiveRates();
  return computeOutputFormat(converter, dsdMode_, e.mode, *e.rates, e.maxRateHz);
}

void OvAudioEngine::applyDSDDecision(IOvAudioConverter* converter, bool dop) {
  if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(converter)) {
    dsd->setDSDMode(dop ? OvDSDModeDoP : OvDSDModePCM);
    dsd->setDSDQualityMode(dsdQuality_);
  }
}

bool OvAudioEngine::isDoPConverter(IOvAudioConverter* converter) {
  auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(converter);
  return dsd && dsd->getDSDMode() == OvDSDModeDoP;
}

bool OvAudioEngine::isNetworkConverter(IOvAudioConverter* converter) {
  return dynamic_cast<IOvNetworkAudioConverter*>(converter) != nullptr;
}

void OvAudioEngine::stopGraph() {
  graphStopping_ = true;
  wakeOfflineRender();
  mixer_->stop();
  graphStopping_ = false;
}

int OvAudioEngine::rebuildGraph(OvAudioMixerMode mode, const OvOutputFormats& formats) {
  graphStopping_ = true;
  wakeOfflineRender();
  mixer_->stop();
  graphStopping_ = false;
  {
    std::lock_guard lock(mutex_);
    clearAheadLocked();
  }
  if (mode == OvAudioMixerModeDirect) {
    dopFiller_ = OvDoPIdleFiller(std::max<uint32_t>(1, formats.graphOutput.mChannelsPerFrame),
                                 OvDoPIdleFiller::Container::Packed24);
  }
  const int status = mixer_->rebuildGraph({&OvAudioEngine::renderCallback, this},
                                          {&OvAudioEngine::renderOutputCallback, this}, mode, formats.graphInput,
                                          formats.graphOutput);
  renderMayWait_ = mixer_->outputUnit() && mixer_->outputUnit()->isGeneric();
  return status;
}

// ---------------------------------------------------------------------------------------------
// Sources

std::unique_ptr<OvNetworkAudioConverter> OvAudioEngine::NetworkOpen::take() {
  std::lock_guard lock(mutex);
  return std::move(converter);
}

void OvAudioEngine::NetworkOpen::abandon() {
  std::unique_ptr<OvNetworkAudioConverter> dropped;
  {
    std::lock_guard lock(mutex);
    abandoned = true;
    dropped = std::move(converter);
  }
  if (dropped) dropped->close();
}

std::shared_ptr<OvAudioEngine::NetworkOpen> OvAudioEngine::startNetworkOpen(const platform::Url& url,
                                                                           std::function<void(bool)> ready) {
  if (!networkFactory_) return nullptr;
  auto record = std::make_shared<NetworkOpen>();
  // Makes the converter and starts its open; false when either failed.
  auto begin = [record, factory = networkFactory_, url, silent = mixer_->isSilent(), format = networkFormatCallback(),
                ready] {
    std::unique_ptr<OvNetworkAudioConverter> converter = factory(url);
    if (!converter) return false;
    // Held while the open starts, so the ready callback's taker finds the converter in place.
    std::lock_guard lock(record->mutex);
    if (record->abandoned) {
      converter->close();
      return true;
    }
    const int opened =
        converter->open(url, silent, format, [ready](OvNetworkAudioConverter&, bool ok) { ready(ok); });
    if (opened != 0) return false;
    record->converter = std::move(converter);
    return true;
  };
  if (!OvNetworkConverterFactory::asksFirstBytes(url)) return begin() ? record : nullptr;
  // An address that names no format is opened as what the file's first bytes say, and a server
  // may be as slow with those as with any download: the caller (the main thread at a change of
  // song) does not wait for them.
  platform::DispatchQueue::globalAsync([begin, ready] {
    if (!begin()) ready(false);
  });
  return record;
}

OvAudioEngine::NetworkFormatCallback OvAudioEngine::networkFormatCallback() const {
  // The settings it decides by are taken now: the caller may hold the engine mutex while it waits.
  const EffectiveRates e = effectiveRates();
  return [rates = *e.rates, mode = e.mode, maxRateHz = e.maxRateHz, dsdMode = dsdMode_, quality = dsdQuality_](
             OvNetworkAudioConverter& c, const tagOvAudioFormat*, const OvStreamDescription& source,
             OvStreamDescription* delivered) {
    const OvOutputFormats formats = computeOutputFormat(&c, dsdMode, mode, rates, maxRateHz);
    if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(static_cast<IOvAudioConverter*>(&c))) {
      dsd->setDSDMode(formats.dop ? OvDSDModeDoP : OvDSDModePCM);
      dsd->setDSDQualityMode(quality);
    }
    if (formats.dop)
      *delivered = formats.graphInput;
    else
      OvMakeFloatPlanarDescription(delivered, source.mSampleRate, source.mChannelsPerFrame);
    return true;
  };
}

std::unique_ptr<IOvAudioConverter> OvAudioEngine::openNetworkAndWait(const platform::Url& url) {
  auto outcome = std::make_shared<std::promise<bool>>();
  auto record = startNetworkOpen(url, [outcome](bool ok) { outcome->set_value(ok); });
  if (!record) return nullptr;
  auto ready = outcome->get_future();
  if (ready.wait_for(kNetworkOpenLimit) != std::future_status::ready || !ready.get()) {
    record->abandon();
    return nullptr;
  }
  return record->take();
}

std::unique_ptr<IOvAudioConverter> OvAudioEngine::createLocalConverter(const platform::Url& url) {
  if (!url.isValid() || !localFactory_) return nullptr;
  // FLAC and DSD behind http(s) play through the network converters, as the asynchronous open
  // plays them. What reaches this open is https (the owners open http asynchronously): taken as
  // a local path, as a plain file open would, it names no file and could never play.
  if (OvNetworkConverterFactory::handles(url) && networkFactory_) return openNetworkAndWait(url);
  const bool elsewhere = isStorageUrl(url) && platform::MainQueue::isMainThread();
  if (!elsewhere) return localFactory_(url);
  // A storage open that outlives its wait is abandoned; its converter is released when it arrives.
  struct Pending {
    std::mutex mutex;
    bool abandoned = false;
    std::unique_ptr<IOvAudioConverter> converter;
  };
  auto pending = std::make_shared<Pending>();
  const bool inTime = OvDispatchAndWait(true, kStorageOpenLimitMs, [pending, factory = localFactory_, url] {
    std::unique_ptr<IOvAudioConverter> converter = factory(url);
    std::lock_guard lock(pending->mutex);
    if (pending->abandoned) {
      if (converter) converter->close();
      return;
    }
    pending->converter = std::move(converter);
  });
  std::lock_guard lock(pending->mutex);
  if (!inTime) {
    pending->abandoned = true;
    if (pending->converter) pending->converter->close();
    pending->converter.reset();
    return nullptr;
  }
  return std::move(pending->converter);
}

void OvAudioEngine::closeAndDelete(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url) {
  if (!converter) return;
  if (isStorageUrl(url) && platform::MainQueue::isMainThread()) {
    // A close that outlives the wait keeps the converter alive until it ends.
    std::shared_ptr<IOvAudioConverter> shared(std::move(converter));
    OvDispatchAndWait(true, kStorageCloseLimitMs, [shared] { shared->close(); });
    return;
  }
  converter->close();
}

void OvAudioEngine::setDataSource(const platform::Url* url) {
  FlagGuard opening(opening_);
  if (streamingActive_ && playing_) stop(true);
  std::unique_ptr<IOvAudioConverter> converter;
  std::unique_ptr<IOvAudioConverter> dropped;
  platform::Url droppedUrl;
  OvOutputFormats formats;
  bool adopted = false;
  {
    FlagGuard busy(busy_);
    std::unique_lock lock(mutex_);
    if (url && url->isValid() && preOpeningUrl_ == *url) {
      // Named as next and being opened for that right now: adopted once ready. Opened here at
      // the same time instead, the file would be read twice at once and the pre-open's converter,
      // installed after the switch, would stand as next after itself. Past the bound it is opened
      // here after all. The lock is let go while waiting, so nothing of the switch is changed before.
      preOpenDone_.wait_for(lock, std::chrono::milliseconds(kStorageOpenLimitMs),
                            [&] { return preOpeningUrl_ != *url; });
    }
    currentUrl_ = platform::Url();
    streamingActive_ = false;
    adopted = false;
    if (next_.converter) {
      // The pre-opened converter is adopted only for the URL it was opened for.
      if (url && url->isValid() && next_.url == *url) {
        converter = std::move(next_.converter);
        adopted = true;
      } else {
        dropped = std::move(next_.converter);
        droppedUrl = next_.url;
      }
      next_.url = platform::Url();
    }
    if (!adopted && url && url->isValid()) converter = createLocalConverter(*url);
    nextTried_ = false;
    nextUrl_ = platform::Url();
    if (!converter) {
      lock.unlock();
      closeAndDelete(std::move(dropped), droppedUrl);
      throw std::runtime_error("failed: createAudioConverter.");
    }
    if (mixer_->isSilent()) {
      converter = OvWrapSilently(std::move(converter));
      if (!converter) {
        lock.unlock();
        closeAndDelete(std::move(dropped), droppedUrl);
        throw std::runtime_error("failed: create silent AudioConverter.");
      }
    }
    converter->getInputFormat(&inputFormat_);
    formats = computeFormatsFor(converter.get());
    outputFormat_ = formats.engineOutput;
    converter->setLooping(looping_);
    if (!adopted) {
      applyDSDDecision(converter.get(), formats.dop);
      converter->setOutputFormat(formats.graphInput);
      converter->start();
    }
    currentUrl_ = *url;
    streamingActive_ = false;
  }
  closeAndDelete(std::move(dropped), droppedUrl);
  finishOpen(std::move(converter), *url, formats, true, adopted);
}

void OvAudioEngine::finishOpen(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url,
                               const OvOutputFormats& formats, bool withBusy, bool adopted) {
  invoke(callbacks_.willChange, url);
  const OvAudioMixerMode graphMode = formats.dop ? OvAudioMixerModeDirect : mixerMode_;
  const bool wasPlaying = playing_;
  bool rebuilt = false;
  // However the switch ends, a session whose new graph did not start ends with it.
  struct SwitchEnd {
    OvAudioEngine& engine;
    bool active = false;
    ~SwitchEnd() {
      if (active) engine.endOfflineSwitch();
    }
  } switching{*this};
  if (!playing_ || mixer_->needsRebuild(graphMode, formats.graphInput, formats.graphOutput)) {
    const bool wasDirect = mixer_->isDirect() && mixer_->isInitialized();
    // Playing on into the new graph: the offline consumer's session stays open across it.
    if (playing_) {
      offlineSwitching_ = true;
      switching.active = true;
      pause(false, false);
    }
    rebuildGraph(graphMode, formats);
    rebuilt = true;
    const bool direct = mixer_->isDirect() && mixer_->isInitialized();
    if (wasDirect != direct) invoke(callbacks_.outputMode, direct ? OvOutputModeDirect : OvOutputModeProcessed);
  }
  std::unique_ptr<IOvAudioConverter> old;
  platform::Url oldUrl;
  {
    std::optional<FlagGuard> busy;
    if (withBusy) busy.emplace(busy_);
    std::lock_guard lock(mutex_);
    old = std::move(current_);
    oldUrl = currentConverterUrl_;
    current_ = std::move(converter);
    currentConverterUrl_ = url;
    // Frames held ahead go on only into the very converter adopted; anything else starts afresh.
    if (!(adopted && aheadHoldsNext_)) clearAheadLocked();
    aheadHoldsNext_ = false;
    aheadJoinAt_ = 0;
    generation_.fetch_add(1);
    publishCurrent();
    wakeOfflineRender();
  }
  closeAndDelete(std::move(old), oldUrl);
  if (wasPlaying && rebuilt) play(false);
  if (switching.active) {
    switching.active = false;
    endOfflineSwitch();
  }
  reportOutputRate();
  invoke(callbacks_.didChange, url);
  inputAnalyzer_->reset();
  outputAnalyzer_->reset();
}

void OvAudioEngine::setNextDataSource(const platform::Url* url) {
  std::unique_ptr<IOvAudioConverter> dropped;
  platform::Url droppedUrl;
  {
    std::lock_guard lock(mutex_);
    nextUrl_ = (url && url->isValid()) ? *url : platform::Url();
    if (streamingActive_) {
      if (nextUrl_.isValid()) bridge_->setNextDataSource(nextUrl_.string());
      return;
    }
    // Whatever was pre-opened for another URL no longer belongs after the current source. The same
    // URL named again keeps its converter: its first frames may already be spliced into the
    // current source's end, and a fresh open would play them a second time.
    if (next_.converter && !(nextUrl_.isValid() && next_.url == nextUrl_)) {
      dropped = std::move(next_.converter);
      droppedUrl = next_.url;
      next_.url = platform::Url();
      // Held frames of the dropped source are cut off: the current one ends there.
      if (aheadHoldsNext_) {
        aheadFrames_ = std::min(aheadFrames_, aheadJoinAt_);
        aheadHoldsNext_ = false;
      }
    }
    // The source named now gets its own pre-open attempt later: the attempt made for the one
    // named before must not keep it from ever being pre-opened.
    nextTried_ = false;
    nextNamedGeneration_ = generation_.load();
  }
  wakeOfflineRender();
  // A short source may end before the next tick: the pre-open must not wait for it. The tick is
  // 150 ms of wall time, and an offline render passes a short source in less, ending it before
  // its next was opened: a gap the render would then wait out.
  if (url && url->isValid()) requestPreOpen();
  closeAndDelete(std::move(dropped), droppedUrl);
}

void OvAudioEngine::setDataSourceAsync(const platform::Url* url, void* context, AsyncResultFunction function) {
  if (loadingUrl_.isValid()) throw std::runtime_error("setDataSourceAsync Multiple loading!");
  if (streamingActive_ && playing_) stop(true);
  // The converter is held in the record until its ready callback, which the main queue then handles.
  std::shared_ptr<NetworkOpen> record;
  if (url && url->isValid()) {
    const std::string scheme = url->scheme();
    if (equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https")) {
      auto slot = std::make_shared<std::weak_ptr<NetworkOpen>>();
      record = startNetworkOpen(*url, [this, slot, alive = alive_, url = *url, context, function](bool ok) {
        platform::MainQueue::async([this, slot, alive, url, context, function, ok] {
          if (!alive->load()) return;
          const std::shared_ptr<NetworkOpen> open = slot->lock();
          if (!open || open != loading_) return;
          std::unique_ptr<IOvAudioConverter> owned(open->take().release());
          loading_.reset();
          loadingUrl_ = platform::Url();
          // No converter: the one the file's first bytes asked for could not be made or opened.
          const bool opened = ok && owned;
          bool installed = opened;
          try {
            install(std::move(owned), url, opened);
          } catch (...) {
            installed = false;
          }
          if (function) function(context, installed ? 1 : 0);
        });
      });
      if (record) *slot = record;
    }
  }
  if (!record) throw std::runtime_error("failed: createAudioConverter.");
  loadingUrl_ = *url;
  loading_ = record;
  invoke(callbacks_.willChange, *url);
}

void OvAudioEngine::install(std::unique_ptr<IOvAudioConverter> converter, const platform::Url& url, bool ok) {
  currentUrl_ = platform::Url();
  streamingActive_ = false;
  {
    std::lock_guard lock(mutex_);
    nextUrl_ = platform::Url();
  }
  nextTried_ = false;
  if (!ok) {
    stopGraph();
    stopBackgroundThread();
    playing_ = false;
    reportPlayState(0);
    std::unique_ptr<IOvAudioConverter> old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(current_);
      current_ = std::move(converter);
      clearAheadLocked();
      generation_.fetch_add(1);
      publishCurrent();
    }
    if (old) old->close();
    return;
  }
  if (!converter) throw std::runtime_error("failed: createAudioConverter.");
  if (mixer_->isSilent()) {
    converter = OvWrapSilently(std::move(converter));
    if (!converter) throw std::runtime_error("failed: create silent AudioConverter.");
  }
  OvOutputFormats formats;
  {
    std::lock_guard lock(mutex_);
    converter->getInputFormat(&inputFormat_);
    formats = computeFormatsFor(converter.get());
    outputFormat_ = formats.engineOutput;
    applyDSDDecision(converter.get(), formats.dop);
    converter->setLooping(looping_);
    converter->setOutputFormat(formats.graphInput);
    converter->start();
    currentUrl_ = url;
    streamingActive_ = false;
  }
  finishOpen(std::move(converter), url, formats, false);
}

void OvAudioEngine::setOfflineRenderEnabled(bool enabled) {
  if (mixer_->isOfflineEnabled() == enabled) return;
  mixer_->setOfflineEnabled(enabled);
  bool loaded = false;
  {
    std::lock_guard lock(mutex_);
    loaded = current_ != nullptr;
  }
  // The graph in place renders for the output it was built on; left so, a play would start an
  // output nobody pulls.
  if (loaded && mixer_->isInitialized()) setMixerMode(mixerMode_, true);
}

void OvAudioEngine::setMixerMode(OvAudioMixerMode mode, bool force) {
  mixerMode_ = mode;
  if (streamingActive_ || !mixer_) return;
  // The offline consumer's session (the transmitter's stream) stays open across the rebuild; it
  // ends only when no render follows it.
  offlineSwitching_ = true;
  struct SwitchEnd {
    OvAudioEngine& engine;
    ~SwitchEnd() { engine.endOfflineSwitch(); }
  } switchEnd{*this};
  const bool dsdDirect = inputFormat_.bitsPerSample == 1 && dsdMode_ == OvDSDModeDoP;
  const OvAudioMixerMode candidate = dsdDirect ? OvAudioMixerModeDirect : mode;
  const bool wasDirect = mixer_->isDirect() && mixer_->isInitialized();
  if (force || (mixer_->mode() == OvAudioMixerModeDirect) != (candidate == OvAudioMixerModeDirect)) {
    const bool wasPlaying = playing_;
    if (playing_) pause(false, false);
    OvOutputFormats formats;
    {
      std::lock_guard lock(mutex_);
      formats = computeFormatsFor(current_.get());
      outputFormat_ = formats.engineOutput;
      applyDSDDecision(current_.get(), formats.dop);
      // A network DSD source announces its stream again in the mode decided, from where it is.
      if (auto* network = dynamic_cast<OvDSDNetworkAudioConverter*>(current_.get()))
        network->reannounceFormat(networkFormatCallback());
      publishCurrent();
    }
    rebuildGraph(formats.dop ? OvAudioMixerModeDirect : mode, formats);
    if (wasPlaying) play(false);
    reportOutputRate();
  } else {
    graphStopping_ = true;
    wakeOfflineRender();
    mixer_->changeMode({&OvAudioEngine::renderCallback, this}, {&OvAudioEngine::renderOutputCallback, this}, mode);
    graphStopping_ = false;
    {
      std::lock_guard lock(mutex_);
      clearAheadLocked();
    }
    renderMayWait_ = mixer_->outputUnit() && mixer_->outputUnit()->isGeneric();
  }
  const bool direct = mixer_->isDirect() && mixer_->isInitialized();
  if (wasDirect != direct) {
    std::unique_ptr<IOvAudioConverter> dropped;
    platform::Url droppedUrl;
    {
      std::lock_guard lock(mutex_);
      dropped = std::move(next_.converter);
      droppedUrl = next_.url;
      next_.url = platform::Url();
    }
    closeAndDelete(std::move(dropped), droppedUrl);
    invoke(callbacks_.outputMode, direct ? OvOutputModeDirect : OvOutputModeProcessed);
  }
}

void OvAudioEngine::closeDataSource() { closeDataSource(true); }

void OvAudioEngine::closeDataSource(bool report) {
  stopBackgroundThread();
  if (mixer_) stopGraph();
  playing_ = false;
  if (report) reportPlayState(0);
  std::unique_ptr<IOvAudioConverter> current, next;
  platform::Url nextUrl;
  {
    std::lock_guard lock(mutex_);
    current = std::move(current_);
    next = std::move(next_.converter);
    nextUrl = next_.url;
    next_.url = platform::Url();
    nextUrl_ = platform::Url();
    clearAheadLocked();
    generation_.fetch_add(1);
    publishCurrent();
  }
  closeAndDelete(std::move(current), currentConverterUrl_);
  closeAndDelete(std::move(next), nextUrl);
  currentConverterUrl_ = platform::Url();
  currentUrl_ = platform::Url();
  streamingActive_ = false;
}

platform::Url OvAudioEngine::dataSource() const { return currentUrl_; }

platform::Url OvAudioEngine::nextDataSource() const {
  std::lock_guard lock(mutex_);
  return nextUrl_;
}

bool OvAudioEngine::isAsyncLoading() const { return loadingUrl_.isValid(); }

// ---------------------------------------------------------------------------------------------
// Transport

void OvAudioEngine::checkOpened(const char* operation) {
  if (streamingActive_) return;
  if (current_ && current_->isOpened()) return;
  throw std::invalid_argument(std::string(operation) + ": audioFile is not opened\n");
}

void OvAudioEngine::checkPresent(const char* operation) {
  if (streamingActive_ || current_) return;
  throw std::invalid_argument(std::string(operation) + ": audioFile is NULL\n");
}

void OvAudioEngine::reportPlayState(int playing) {
  invoke(callbacks_.playState, playing);
}

void OvAudioEngine::reportOutputRate() {
  invoke(callbacks_.outputRate, uint32_t(outputFormat_.mSampleRate));
}

void OvAudioEngine::play(bool report) {
  checkOpened("play");
  if (playing_) return;
  playing_ = true;
  if (streamingActive_) {
    bridge_->play();
  } else {
    // The source runs before the graph pulls: the device's first cycles never meet this lock.
    {
      std::lock_guard lock(mutex_);
      if (current_) current_->start();
    }
    mixer_->start();
  }
  if (report) reportPlayState(1);
  startBackgroundThread();
}

void OvAudioEngine::stop(bool report) {
  checkOpened("stop");
  if (playing_) {
    if (streamingActive_) {
      bridge_->stop();
    } else {
      stopGraph();
      std::lock_guard lock(mutex_);
      current_->pause();
      current_->seekTo(0);
      clearAheadLocked();
      generation_.fetch_add(1);
      positionMs_.store(current_->getPosition());
    }
    stopBackgroundThread();
    if (report) reportPlayState(0);
  }
  playing_ = false;
}

void OvAudioEngine::pause(bool check, bool report) {
  if (check) checkOpened("pause");
  if (playing_) {
    if (streamingActive_) {
      bridge_->stop();
    } else {
      stopGraph();
      std::lock_guard lock(mutex_);
      if (current_) current_->pause();
      generation_.fetch_add(1);
    }
    stopBackgroundThread();
    if (report) reportPlayState(0);
  }
  playing_ = false;
}

void OvAudioEngine::seek(uint32_t ms, bool lock) {
  if (streamingActive_) {
    bridge_->seekTo(ms);
    return;
  }
  checkOpened("seekTo");
  uint32_t position = 0;
  {
    FlagGuard seeking(seeking_);
    std::unique_lock guard(mutex_, std::defer_lock);
    if (lock) guard.lock();
    current_->seekTo(ms);
    clearAheadLocked();
    position = current_->getPosition();
    positionMs_.store(position);
    durationMs_.store(current_->getDuration());
    generation_.fetch_add(1);
    wakeOfflineRender();
  }
  invoke(callbacks_.seekPosition, position);
}

void OvAudioEngine::seekToAsync(uint32_t ms, void* context, SeekCompletionFunction function) {
  checkOpened("seekToAsync");
  if (asyncSeekPending_) throw std::runtime_error("seekToAsync Multiple call.");
  std::lock_guard lock(mutex_);
  auto* network = dynamic_cast<IOvNetworkAudioConverter*>(current_.get());
  if (!network) throw std::runtime_error("not supoorted seekToAsync.");
  asyncSeekPending_ = true;
  // The completion comes on the converter's thread; the engine's reports go out on the main queue.
  network->seekToAsync(ms, [this, alive = alive_, context, function](IOvAudioConverter*, uint32_t reachedMs) {
    platform::MainQueue::async([this, alive, context, function, reachedMs] {
      if (!alive->load()) return;
      asyncSeekPending_ = false;
      positionMs_.store(reachedMs);
      invoke(callbacks_.seekPosition, reachedMs);
      if (function) function(context);
    });
  });
}

// The getters read what the render thread, the seeks and the opens published: asking the converter
// would take the lock the render thread needs, and a getter must never cost it a cycle.
uint32_t OvAudioEngine::getSeekPosition() {
  if (streamingActive_) return uint32_t(bridge_->getSeekPosition());
  checkPresent("getSeekPosition");
  return positionMs_.load();
}

uint32_t OvAudioEngine::getDuration() {
  if (streamingActive_) return uint32_t(bridge_->getDuration());
  checkPresent("getDuration");
  return durationMs_.load();
}

void OvAudioEngine::setLooping(bool looping) {
  looping_ = looping;
  if (streamingActive_) {
    bridge_->setLooping(looping);
    return;
  }
  checkPresent("setLooping");
  std::lock_guard lock(mutex_);
  current_->setLooping(looping);
}

bool OvAudioEngine::getLooping() {
  if (streamingActive_) return bridge_->getLooping();
  checkPresent("getLooping");
  return looping_.load();
}

tagOvAudioFormat OvAudioEngine::getInputFormat() {
  checkPresent("getInputFormat");
  return inputFormat_;
}

uint32_t OvAudioEngine::getInputSamplingRatePCM() const {
  if (streamingActive_) return bridge_->getSampleRate();
  if (!mixer_) return 0;
  return uint32_t(mixer_->getInputFormat().mSampleRate);
}

OvAudioFormatType OvAudioEngine::getAudioFileFormatType() {
  if (streamingActive_) return OvAudioFormatTypeUnknown;
  checkPresent("getAudioFileFormatType");
  return OvAudioFormatType(formatType_.load());
}

int OvAudioEngine::getConverterKind() { return converterKind_.load(); }

void OvAudioEngine::publishCurrent() {
  IOvAudioConverter* c = current_.get();
  int kind = 0;
  OvAudioFormatType type = OvAudioFormatTypeUnknown;
  if (c) {
    type = c->getAudioFileFormatType();
    const bool dsd = dynamic_cast<IOvDSDAudioConverter*>(c) != nullptr;
    if (isNetworkConverter(c)) {
      kind = dsd ? 7 : type == OvAudioFormatTypeFLAC ? 6 : 5;
    } else if (dsd) {
      kind = 4;
    } else if (type == OvAudioFormatTypeFLAC) {
      kind = 3;
    }
  }
  formatType_.store(int(type));
  converterKind_.store(kind);
  currentDoP_.store(isDoPConverter(c));
  currentNetwork_.store(c && isNetworkConverter(c));
  positionMs_.store(c ? c->getPosition() : 0);
  durationMs_.store(c ? c->getDuration() : 0);
}

// ---------------------------------------------------------------------------------------------
// Rates and modes

void OvAudioEngine::setSupportedSamplingRates(const OvRateListEntry* entries, uint32_t count) {
  if (streamingActive_) return;
  std::lock_guard lock(mutex_);
  supportedRates_.assign(entries, entries + (entries ? count : 0));
  std::stable_sort(supportedRates_.begin(), supportedRates_.end(), [](OvRateListEntry a, OvRateListEntry b) {
    return OvRateListEntryRate(a) > OvRateListEntryRate(b);
  });
}

void OvAudioEngine::setOverrideSamplingRate(uint32_t rateHz) {
  std::lock_guard lock(mutex_);
  forcedRates_.push_back(OvRateListEntryMake(rateHz, kForcedRateSampleFormat));
  std::stable_sort(forcedRates_.begin(), forcedRates_.end(), [](OvRateListEntry a, OvRateListEntry b) {
    return OvRateListEntryRate(a) > OvRateListEntryRate(b);
  });
}

void OvAudioEngine::setDSDMode(OvDSDMode mode) {
  dsdMode_ = mode;
  setMixerMode(mixerMode_, false);
}

void OvAudioEngine::setDSDQualityMode(OvDSDQualityMode mode) {
  dsdQuality_ = mode;
  std::lock_guard lock(mutex_);
  if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(current_.get())) dsd->setDSDQualityMode(mode);
}

void OvAudioEngine::setUpSamplingMode(OvUpSamplingMode mode, bool appleMusicCurrent) {
  upSamplingMode_ = mode;
  if (appleMusicCurrent) return;
  uint32_t rateHz = inputFormat_.sampleRate;
  {
    std::lock_guard lock(mutex_);
    if (!current_) return;
    if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(current_.get())) {
      if (dsd->getDSDMode() == OvDSDModeDoP) return;
      rateHz = dsd->getPCMRate();
    }
  }
  EffectiveRates e = effectiveRates();
  const uint32_t chosen = chooseOutputSampleRate(rateHz, e.mode, *e.rates, e.maxRateHz);
  if (uint32_t(mixer_->getOutputFormat().mSampleRate) != chosen) setMixerMode(mixerMode_, true);
}

void OvAudioEngine::setMaxSamplingRate(uint32_t rateHz, bool appleMusicCurrent) {
  maxOutputRate_ = rateHz;
  setUpSamplingMode(upSamplingMode_, appleMusicCurrent);
}

// ---------------------------------------------------------------------------------------------
// Sound settings

void OvAudioEngine::setMasterVolume(float volume) {
  masterVolume_ = volume;
  mixer_->setVolume(volume * fadeGain_.load());
}

void OvAudioEngine::setEqualizer(const OvEqualizer& equalizer) {
  if (streamingActive_) {
    streamingMixer_->setEqualizer(equalizer);
    return;
  }
  streamingMixer_->storeEqualizer(equalizer);
  mixer_->setEqualizer(equalizer);
}

void OvAudioEngine::setEqualizerEnabled(bool enabled) {
  equalizerEnabled_ = enabled;
  if (streamingActive_) {
    streamingMixer_->setEqualizerEnabled(enabled);
    if (!streamingMixer_->isRestartPending()) {
      streamingMixer_->setRestartPending(true);
      bridge_->restart();
    }
    return;
  }
  mixer_->setEqualizerEnabled(enabled, {&OvAudioEngine::renderCallback, this});
}

bool OvAudioEngine::isEqualizerEnabled() const {
  return streamingActive_ ? streamingMixer_->isEqualizerEnabled() : mixer_->isEqualizerEnabled();
}

bool OvAudioEngine::setSurroundParams(const OvSurroundParams& params) {
  return streamingActive_ ? streamingMixer_->setSurroundParams(params) : mixer_->setSurroundParams(params);
}

bool OvAudioEngine::getSurroundParams(OvSurroundParams* params) {
  return streamingActive_ ? streamingMixer_->getSurroundParams(params) : mixer_->getSurroundParams(params);
}

void OvAudioEngine::setupStreaming(const char* clientId, const char* token) {
  bridge_->setup(clientId, token, &OvAudioEngine::outputBusCallback, &OvAudioEngine::spotifyInitializedCallback, this);
}

int32_t OvAudioEngine::outputBusCallback(uint32_t sourceBus, OvSdkNode sourceNode, uint32_t destinationBus,
                                         OvSdkNode destinationNode, OvSdkAudioGraph* graph, void* param) {
  if (!param) return -1;
  auto* engine = static_cast<OvAudioEngine*>(param);
  constexpr uint32_t kStreamRateHz = 44100;
  const EffectiveRates e = engine->effectiveRates();
  uint32_t rate = chooseOutputSampleRate(kStreamRateHz, e.mode, *e.rates, e.maxRateHz);
  if (rate == 0) rate = kStreamRateHz;
  OvStreamDescription input, output;
  OvDescriptionFromSampleFormat(input, kStreamRateHz, kOvSampleFormatFloat32Planar, 2);
  OvDescriptionFromSampleFormat(output, rate, kOvSampleFormatFloat32Planar, 2);
  engine->streamingMixer_->setEqualizerEnabled(engine->equalizerEnabled_);
  const int status = engine->streamingMixer_->attachToGraph(
      sourceBus, sourceNode, destinationBus, destinationNode, graph, {&OvAudioEngine::renderCallback, engine},
      {&OvAudioEngine::renderOutputCallback, engine}, engine->mixerMode_, input, output);
  engine->invoke(engine->callbacks_.outputRate, rate);
  return status;
}

void OvAudioEngine::spotifyInitializedCallback(void* param) {
  if (!param) return;
  auto* engine = static_cast<OvAudioEngine*>(param);
  engine->streamingMixer_->setEqualizer(engine->streamingMixer_->equalizer());
}

// The bridge's reports are passed on only while the streaming source is the engine's: a late
// report of a session the engine has left (a local file plays now) would otherwise end that file,
// or announce or time a song that is not playing.
void OvAudioEngine::spotifySeekPositionCallback(void* param, uint64_t seconds) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (engine->streamingActive_) engine->invoke(engine->callbacks_.seekPosition, uint32_t(seconds * 1000));
}

void OvAudioEngine::spotifyPlayStateCallback(void* param, bool playing) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (engine->streamingActive_) engine->invoke(engine->callbacks_.playState, playing ? 1 : 0);
}

void OvAudioEngine::spotifyFinishPlayingCallback(void* param) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (engine->streamingActive_) engine->invoke(engine->callbacks_.finish);
}

void OvAudioEngine::spotifyWillChangeCallback(void* param, const std::string& url) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (engine->streamingActive_) engine->invoke(engine->callbacks_.willChange, platform::Url::parse(url));
}

void OvAudioEngine::spotifyChangedCallback(void* param, const std::string& url) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (!engine->streamingActive_) return;
  const platform::Url changed = platform::Url::parse(url);
  // The SDK reports on its own thread; the current URL is the main thread's, so it is stored there
  // (before the report, which the player also hands to the main queue, is handled).
  platform::MainQueue::async([engine, alive = engine->alive_, changed] {
    if (alive->load() && engine->streamingActive_) engine->currentUrl_ = changed;
  });
  engine->invoke(engine->callbacks_.didChange, changed);
}

void OvAudioEngine::spotifyOutputSamplingRateCallback(void* param, int32_t rateHz) {
  auto* engine = static_cast<OvAudioEngine*>(param);
  if (!engine->streamingActive_ || rateHz <= 0) return;
  // The SDK's delivered format is the streaming source's input format. The output rate is the
  // graph's, reported once the output bus is connected.
  tagOvAudioFormat format{};
  format.sampleRate = uint32_t(rateHz);
  format.bitsPerSample = engine->bridge_->getBitCount();
  format.channels = engine->bridge_->getChannels();
  platform::MainQueue::async([engine, alive = engine->alive_, format] {
    if (alive->load() && engine->streamingActive_) engine->inputFormat_ = format;
  });
}

void OvAudioEngine::setOfflineRenderCallbacks(OfflineStartCallback start, OfflineStopCallback stop,
                                              OfflineOutputCallback output, void* context) {
  offlineStart_ = start;
  offlineStop_ = stop;
  offlineOutput_ = output;
  offlineContext_ = context;
}

void OvAudioEngine::endOfflineSwitch() {
  offlineSwitching_ = false;
  // The new graph did not start rendering: the consumer's session ends here.
  if (!mixer_->offlinePump().isRunning() && offlineSessionOpen_.exchange(false) && offlineStop_)
    offlineStop_(offlineContext_);
}

void OvAudioEngine::offlineRenderStartCallback(void* engine) {
  auto* self = static_cast<OvAudioEngine*>(engine);
  if (self->offlineSessionOpen_.exchange(true)) return;  // the graph of a switch goes on with it
  if (self->offlineStart_) self->offlineStart_(self->offlineContext_);
}

void OvAudioEngine::offlineRenderStopCallback(void* engine) {
  auto* self = static_cast<OvAudioEngine*>(engine);
  if (self->offlineSwitching_.load()) return;
  if (!self->offlineSessionOpen_.exchange(false)) return;
  if (self->offlineStop_) self->offlineStop_(self->offlineContext_);
}

void OvAudioEngine::offlineRenderOutputCallback(void* engine, uint32_t frames, OvAudioBufferList* buffers) {
  auto* self = static_cast<OvAudioEngine*>(engine);
  if (self->offlineOutput_) self->offlineOutput_(self->offlineContext_, frames, buffers);
}
