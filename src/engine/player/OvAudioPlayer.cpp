/*
 * Presents one player and routes calls to one of two back ends: while applePlayer_ exists, basic
 * transport and source queries go to it, otherwise to the engine. setDataSource picks the back end
 * from the URL and stops or closes the other. Engine reports arrive with the player as context
 * and, except for offline rendering, are re-posted through onMain, which drops them once alive_ is
 * false. finishPlaying and handleFinish chain to the next source; finishing_ holds off repeated
 * reports, and endedUnannounced_ bridges the time until the switch is announced.
 */
#include "engine/player/OvAudioPlayer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/player/applemusic/OvAppleMusicAudioPlayer.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/output/OvNullDeviceOutput.h"
#include "platform/MainQueue.h"

namespace {

// Searching backwards from position 0 can match only at the very start, so this is a
// case-sensitive prefix test that does not scan the rest of the URL.
bool beginsWithAppleMusic(const platform::Url& url) { return url.string().rfind("applemusic", 0) == 0; }

// Seconds as whole milliseconds in uint32: negative and NaN become 0, too large saturates.
uint32_t secondsToMs(double seconds) {
  const double ms = seconds * 1000.0;
  // Written as a negated comparison because NaN compares false with everything and so lands here
  // too.
  if (!(ms > 0)) return 0;
  // Converting a double beyond the uint32 range is undefined, so the limit is tested first:
  // 5,000,000 s would be 5,000,000,000 ms and gives 4294967295. Within range the fraction is cut
  // off, so 1.2345 s gives 1234.
  if (ms >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(ms);
}

}  // namespace

// Returns a closure that owns its copy of the route and picks the output anew on each call. A
// sound card that appears or goes away between two calls therefore changes what the next call
// builds.
OvAudioMixer::DeviceOutputFactory OvAudioPlayer::deviceOutputFactory(DeviceRoute route) {
  return [route = std::move(route)]() -> std::unique_ptr<IOvAudioOutput> {
    OvAlsaDeviceOutput::Options options;
    // The route's members are copied, not moved, because the closure can be called again and needs
    // them intact.
    options.pcmName = route.pcmName;
    options.session = route.session;
    // An empty list leaves the default formats of the options in place.
    if (!route.formats.empty()) options.formats = route.formats;
    options.onRouteOpened = route.onRouteOpened;
    // A PCM named explicitly is opened without asking the device manager, so the null output is
    // never chosen for it.
    if (!route.pcmName.empty()) return std::make_unique<OvAlsaDeviceOutput>(std::move(options));
    OvAudioDeviceManager& devices = route.devices ? *route.devices : OvAudioDeviceManager::sharedManager();
    if (devices.deviceType() == OvDeviceTypeNone) return std::make_unique<OvNullDeviceOutput>();
    return std::make_unique<OvAlsaDeviceOutput>(std::move(options));
  };
}

OvAudioPlayer::OvAudioPlayer(SupportedRatesProvider rates) : OvAudioPlayer(std::move(rates), DeviceRoute{}) {}

OvAudioPlayer::OvAudioPlayer(SupportedRatesProvider rates, DeviceRoute route)
    : rates_(std::move(rates)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  // The default provider asks the manager on each call, so it follows device changes. It captures
  // the pointer alone, because the route itself is moved into the output factory further down.
  if (!rates_) {
    OvAudioDeviceManager* devices = route.devices;
    rates_ = [devices] { return (devices ? *devices : OvAudioDeviceManager::sharedManager()).supportedSamplerate(); };
  }
  resumeInterrupted_ = true;
  devices_ = route.devices;
  // Installed only when the caller brought no handler of its own. The told flag is a shared object
  // captured by value, so the closure does not reach into the player for it.
  if (!route.onRouteOpened) {
    // Outputs open on the engine's threads; the notice goes to the main queue, once per fallback.
    route.onRouteOpened = [this, told = onSharedFallback_](const platform::Error* fallback) {
      // A null fallback means the route opened without one. That re-arms the notice, so the next
      // fallback is announced again.
      if (!fallback) {
        told->store(false);
        return;
      }
      // exchange returns the previous value, so of several fallbacks in a row only the first gets
      // past this line, even if two threads arrive together.
      if (told->exchange(true)) return;
      // The error is copied into the block because the pointer belongs to the caller and the block
      // runs later.
      onMain([error = *fallback](OvAudioPlayer& player) {
        if (player.delegate_) player.delegate_->audioPlayerDidFallBackToSharedOutput(player, error);
      });
    };
  }
  // Everything that needs the engine is set up inside the check below. The observers are
  // registered either way, and updateSupportedSamplingrate tests for the engine itself.
  engine_ = OvAudioEngine_Create();
  if (engine_) {
    // The factory runs where the engine builds its output; the notice goes to the main queue.
    engine_->mixer().setDeviceOutputFactory(
        [this, make = deviceOutputFactory(std::move(route)), onNull = onNullDevice_]() -> std::unique_ptr<IOvAudioOutput> {
          std::unique_ptr<IOvAudioOutput> output = make();
          // The type of the built output tells whether the factory fell back to the null device,
          // so the decision stays in one place.
          const bool isNull = dynamic_cast<OvNullDeviceOutput*>(output.get()) != nullptr;
          // The notice goes out once per run of null outputs. The order of the test matters:
          // exchange runs only for a null output, and a real output clears the flag in the other
          // branch.
          if (isNull && !onNull->exchange(true)) {
            onMain([](OvAudioPlayer& player) {
              if (player.delegate_) {
                player.delegate_->audioPlayerPlaysWithoutSoundCard(
                    player, platform::Error{OvAudioPlayerErrorDomain, OvAudioPlayerNoSoundCardErrorCode,
                                            "no sound card: playing to the null device", {}});
              }
            });
          } else if (!isNull) {
            onNull->store(false);
          }
          return output;
        });
    // Each callback gets this as its context, which the static handlers cast back to the player.
    // The destructor has to take all of these registrations back before the player's memory goes.
    OvAudioEngine_SetCallbackWillChangePlayMusic(engine_, &OvAudioPlayer::willChangeMusic, this, nullptr);
    OvAudioEngine_SetCallbackDidChangePlayMusic(engine_, &OvAudioPlayer::didChangeMusic, this, nullptr);
    OvAudioEngine_SetCallbackChangePlayState(engine_, &OvAudioPlayer::changePlayState, this, nullptr);
    OvAudioEngine_SetCallbackFinishPlaying(engine_, &OvAudioPlayer::finishPlaying, this, nullptr);
    OvAudioEngine_SetCallbackSeekPosition(engine_, &OvAudioPlayer::updateSeekPosition, this, nullptr);
    OvAudioEngine_SetCallbackAnalyzeData(engine_, &OvAudioPlayer::updateAnalyzeData, this, nullptr);
    OvAudioEngine_SetCallbackAnalyzeDSDData(engine_, &OvAudioPlayer::updateAnalyzeDSDData, this, nullptr);
    OvAudioEngine_SetCallbackChangeOutputSamplingrate(engine_, &OvAudioPlayer::changeOutputSamplingrate, this, nullptr);
    OvAudioEngine_SetCallbackChangeOutputMode(engine_, &OvAudioPlayer::changeOutputMode, this, nullptr);
    OvAudioEngine_SetCallbackErrorOccer(engine_, &OvAudioPlayer::decodeErrorOccer, this, nullptr);
    OvAudioEngine_SetOfflineRenderCallbacks(engine_, &OvAudioPlayer::offlineRenderStart, &OvAudioPlayer::offlineRenderStop,
                                            &OvAudioPlayer::offlineRender, this, nullptr);
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  // The interruption comes from the sleep watcher. A desktop takes no phone calls, so there is
  // no call-ended event to resume on; the interruption's own end does it.
  observers_.push_back(center.addObserver(OvAudioSessionInterruptionNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            auto it = n.userInfo.find(OvAudioSessionInterruptionTypeKey);
                                            int type = 0;
                                            // A missing or non-numeric type leaves 0, which is
                                            // handed on like any other value.
                                            if (it != n.userInfo.end() && it->second.isNumber()) type = int(it->second.toInt());
                                            sessionDidInterrupt(type);
                                          }));
  observers_.push_back(center.addObserver(OvAudioDeviceManagerDeviceChangeNotification, nullptr,
                                          [this](const platform::Notification& n) {
                                            // A notification without the renamed key counts as a
                                            // real device change, so the output is then told about
                                            // it.
                                            const auto renamed = n.userInfo.find(OvAudioDeviceManagerDeviceChangeRenamedKey);
                                            didDeviceChange(renamed != n.userInfo.end() && renamed->second.toBool());
                                          }));
  observers_.push_back(center.addObserver(OvAudioDeviceManagerDeviceDisconnectNotification, nullptr,
                                          [this](const platform::Notification&) { didDeviceDisconnect(); }));
  // Comes last because it needs both the rate provider and the engine. It gives the engine its
  // first list of supported rates.
  updateSupportedSamplingrate();
}

// Teardown runs from the outside in: notifications first, then queued blocks, then the engine's
// threads and callbacks, and the engine itself last.
OvAudioPlayer::~OvAudioPlayer() {
  observers_.clear();
  // Blocks that onMain has already queued find the flag false from here on and do nothing. They
  // hold the flag by shared pointer, so it outlives the player.
  alive_->store(false);
  if (engine_) {
    // The engine's threads stop first: none of them is inside a callback while the pairs clear.
    OvAudioEngine_CloseDataSource(engine_, nullptr);
    OvAudioEngine_SetCallbackWillChangePlayMusic(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackDidChangePlayMusic(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackChangePlayState(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackFinishPlaying(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackSeekPosition(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackAnalyzeData(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackAnalyzeDSDData(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackChangeOutputSamplingrate(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackChangeOutputMode(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_SetCallbackErrorOccer(engine_, nullptr, nullptr, nullptr);
    OvAudioEngine_Destroy(engine_);
  }
  applePlayer_.reset();
}

OvAudioDeviceManager& OvAudioPlayer::deviceManager() const {
  return devices_ ? *devices_ : OvAudioDeviceManager::sharedManager();
}

// Queues fn for the main queue and runs it only if the player still exists. The block carries this
// as a raw pointer and touches it only after reading the shared flag. That holds as long as the
// player is destroyed on the main queue, since otherwise it could go between the test and the
// call.
void OvAudioPlayer::onMain(std::function<void(OvAudioPlayer&)> fn) {
  platform::MainQueue::async([this, alive = alive_, fn = std::move(fn)] {
    if (alive->load()) fn(*this);
  });
}

// ---------------------------------------------------------------------------------------------
// Transport

bool OvAudioPlayer::play() {
  if (applePlayer_) return applePlayer_->play();
  int error = 0;
  OvAudioEngine_Play(engine_, &error);
  return error == 0;
}

bool OvAudioPlayer::stop() {
  // After a stop, the length of the ended song must no longer stand in for the engine's real
  // position.
  endedUnannounced_.reset();
  if (applePlayer_) return applePlayer_->stop();
  int error = 0;
  OvAudioEngine_Stop(engine_, &error);
  return error == 0;
}

bool OvAudioPlayer::pause() {
  if (applePlayer_) return applePlayer_->pause();
  int error = 0;
  OvAudioEngine_Pause(engine_, &error);
  return error == 0;
}

double OvAudioPlayer::currentPosition() {
  if (applePlayer_) return applePlayer_->currentPosition();
  // Between an automatic switch and its announcement the engine already has the new source, while
  // the delegate still believes in the old one. Until then the ended song's length is returned as
  // its position, so a progress display stays at the end instead of jumping to 0.
  if (endedUnannounced_) return *endedUnannounced_;
  int error = 0;
  return OvAudioEngine_GetSeekPosition(engine_, &error) / 1000.0;
}

double OvAudioPlayer::duration() {
  if (applePlayer_) return applePlayer_->duration();
  // Gives the same value as currentPosition() in that interval, so the two agree: a finished 180 s
  // song reads 180 of 180.
  if (endedUnannounced_) return *endedUnannounced_;
  int error = 0;
  return OvAudioEngine_GetDuration(engine_, &error) / 1000.0;
}

bool OvAudioPlayer::isPlaying() {
  if (applePlayer_) return applePlayer_->isPlaying();
  return OvAudioEngine_IsPlaying(engine_, nullptr);
}

void OvAudioPlayer::setLooping(bool looping) {
  if (applePlayer_) return applePlayer_->setLooping(looping);
  OvAudioEngine_SetLooping(engine_, looping, nullptr);
}

bool OvAudioPlayer::looping() {
  if (applePlayer_) return applePlayer_->looping();
  return OvAudioEngine_GetLooping(engine_, nullptr);
}

bool OvAudioPlayer::seekTo(double seconds) {
  endedUnannounced_.reset();
  if (applePlayer_) return applePlayer_->seekTo(seconds);
  // The engine's code is not asked for, so with the engine as back end the result is true even if
  // the seek did not take place.
  OvAudioEngine_SeekTo(engine_, secondsToMs(seconds), nullptr);
  return true;
}

bool OvAudioPlayer::seekToAsync(double seconds, std::function<void(bool)> completedHandler) {
  endedUnannounced_.reset();
  // The C-style callback can carry only a pointer, so the handler moves to the heap. Exactly one
  // side frees it: the callback when it runs, or the error branch below when the request was
  // refused.
  auto* handler = new std::function<void(bool)>(std::move(completedHandler));
  int error = 0;
  OvAudioEngine_SeekToAsync(
      engine_, secondsToMs(seconds), handler,
      [](void* context) {
        // Taking ownership first frees the handler on every path, including when the stored
        // function is empty.
        std::unique_ptr<std::function<void(bool)>> h(static_cast<std::function<void(bool)>*>(context));
        // The function is moved into the block, so it survives the end of this callback. The
        // caller hears the result on the main queue, and the value passed is true in each case.
        if (*h) platform::MainQueue::async([h = std::move(*h)] { h(true); });
      },
      &error);
  if (error != 0) {
    // This relies on the engine not calling back for a request it refused; otherwise the handler
    // would be freed twice.
    delete handler;
    return false;
  }
  return true;
}

bool OvAudioPlayer::startRewind() {
  OvAudioEngine_StartRewind(engine_, nullptr);
  return true;
}
bool OvAudioPlayer::stopRewind() {
  OvAudioEngine_StopRewind(engine_, nullptr);
  return true;
}
bool OvAudioPlayer::startForward() {
  OvAudioEngine_StartForward(engine_, nullptr);
  return true;
}
bool OvAudioPlayer::stopForward() {
  OvAudioEngine_StopForward(engine_, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sources

void OvAudioPlayer::forceStopDefaultPlayer() {
  // Talks to the engine directly and not through stop(), which would go to applePlayer_ if one
  // exists and would also reset endedUnannounced_.
  if (OvAudioEngine_IsPlaying(engine_, nullptr)) OvAudioEngine_Stop(engine_, nullptr);
}

// Creates the second back end once and keeps an existing one. From the moment applePlayer_ is set,
// the transport calls are routed to it, so callers stop the engine first.
void OvAudioPlayer::createAppleMusicPlayer() {
  if (applePlayer_) return;
  applePlayer_ = std::make_unique<OvAppleMusicAudioPlayer>();
  OvAudioPlayerCallbacks callbacks;
  callbacks.willChangePlayMusic = &OvAudioPlayer::willChangeMusic;
  callbacks.didChangePlayMusic = &OvAudioPlayer::didChangeMusic;
  callbacks.changePlayState = &OvAudioPlayer::changePlayState;
  callbacks.finishPlaying = &OvAudioPlayer::finishPlaying;
  callbacks.seekPosition = &OvAudioPlayer::updateSeekPosition;
  callbacks.analyzeData = &OvAudioPlayer::updateAnalyzeData;
  callbacks.analyzeDSDData = &OvAudioPlayer::updateAnalyzeDSDData;
  callbacks.changeOutputSamplingrate = &OvAudioPlayer::changeOutputSamplingrate;
  callbacks.changeOutputMode = &OvAudioPlayer::changeOutputMode;
  // The one handler that differs from the engine's set: here an error concerns the queue, while
  // the engine's errors go to decodeErrorOccer.
  callbacks.errorOccer = &OvAudioPlayer::errorOccer;
  callbacks.params = this;
  applePlayer_->setCallbacks(&callbacks);
}

// Hands control back to the engine. The player is stopped and closed before it is released, and
// once the pointer is empty the transport methods reach the engine again.
void OvAudioPlayer::forceCloseAppleMusic() {
  if (!applePlayer_) return;
  if (applePlayer_->isPlaying()) applePlayer_->stop();
  applePlayer_->close();
  applePlayer_.reset();
}

bool OvAudioPlayer::setDataSource(const platform::Url& url, platform::Error* error) {
  // A source chosen by the caller ends the wait for an announcement. handleFinish relies on this
  // order too: it sets the value again only after this method has returned.
  endedUnannounced_.reset();
  if (beginsWithAppleMusic(url)) {
    // The engine is stopped before the other player takes over, so the two never play at once.
    forceStopDefaultPlayer();
    createAppleMusicPlayer();
    return applePlayer_->setDataSource(url, error);
  }
  forceCloseAppleMusic();
  int code = 0;
  OvAudioEngine_SetDataSource(engine_, &url, &code);
  return code == 0;
}

bool OvAudioPlayer::setDataSourceAsync(const platform::Url& url, platform::Error* error,
                                       std::function<void(bool)> resultHandler) {
  endedUnannounced_.reset();
  // Ownership works as in seekToAsync: the callback frees the handler, or the error branch does
  // when the engine refuses the request.
  auto* handler = new std::function<void(bool)>(std::move(resultHandler));
  int code = 0;
  OvAudioEngine_SetDataSourceAsync(
      engine_, &url, handler,
      [](void* context, int ok) {
        std::unique_ptr<std::function<void(bool)>> h(static_cast<std::function<void(bool)>*>(context));
        // Unlike the seek handler, this one runs directly in the engine's callback. A handler that
        // touches the player or its delegate has to check that the player still lives and move to
        // the main queue itself.
        if (*h) (*h)(ok != 0);
      },
      &code);
  if (code != 0) {
    delete handler;
    return false;
  }
  return true;
}

bool OvAudioPlayer::setDataSourceAsync(const platform::Url& url, platform::Error* error) {
  // The flag is tested twice for two moments. The test here protects the call to onMain, which
  // already reads a member, and the one inside onMain covers destruction between queueing and
  // running.
  return setDataSourceAsync(url, error, [this, alive = alive_](bool ok) {
    if (!alive->load()) return;
    onMain([ok](OvAudioPlayer& p) {
      if (p.delegate_) p.delegate_->audioPlayerDidFinishedAsyncDataSource(p, ok);
    });
  });
}

bool OvAudioPlayer::setNextDataSource(const platform::Url* url, platform::Error* error) {
  // The system player needs a real URL, so null gives false. The engine is handed the pointer as
  // it is, null included.
  if (applePlayer_) return url && applePlayer_->setNextDataSource(*url, error);
  int code = 0;
  OvAudioEngine_SetNextDataSource(engine_, url, &code);
  return code == 0;
}

bool OvAudioPlayer::setDataSourceQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) {
  // The queue belongs to the system player alone, so one foreign URL refuses the whole list. This
  // is checked before anything is stopped, which leaves current playback untouched by a refusal.
  for (const auto& url : urls) {
    if (!beginsWithAppleMusic(url)) return false;
  }
  forceStopDefaultPlayer();
  createAppleMusicPlayer();
  return applePlayer_->setPlayQueue(urls, playIndex, error);
}

bool OvAudioPlayer::goNextQueue() { return applePlayer_ ? applePlayer_->goNextQueue() : false; }
bool OvAudioPlayer::goPrevQueue() { return applePlayer_ ? applePlayer_->goPrevQueue() : false; }

void OvAudioPlayer::closeDataSource() {
  // With the system player active, closing only releases it. The engine's source is left as it is,
  // and later calls are routed to the engine.
  if (applePlayer_) {
    applePlayer_.reset();
    return;
  }
  OvAudioEngine_CloseDataSource(engine_, nullptr);
}

bool OvAudioPlayer::isAsyncLoading() { return OvAudioEngine_IsAsyncLoading(engine_, nullptr); }

platform::Url OvAudioPlayer::dataSource() {
  if (applePlayer_) return applePlayer_->dataSource();
  return OvAudioEngine_GetDataSource(engine_, nullptr);
}

platform::Url OvAudioPlayer::nextDataSource() {
  if (applePlayer_) return applePlayer_->nextDataSource();
  return OvAudioEngine_GetNextDataSource(engine_, nullptr);
}

bool OvAudioPlayer::writeToFile(const std::string& path) {
  int code = 0;
  // Success needs both signs: a result of 1 and a code of zero.
  return OvAudioEngine_WriteToFile(engine_, path.c_str(), &code) == 1 && code == 0;
}

void OvAudioPlayer::setOverrideFormatWithSamplingRate(uint32_t rateHz) {
  OvAudioEngine_SetOverrideSamplingRate(engine_, rateHz, nullptr);
}
void OvAudioPlayer::resetOverrideSamplingRate() { OvAudioEngine_ResetOverrideSamplingRate(engine_, nullptr); }

// ---------------------------------------------------------------------------------------------
// Queries and settings

uint32_t OvAudioPlayer::inputSamplingRate() {
  if (applePlayer_) return applePlayer_->inputSamplingRate();
  int code = 0;
  const tagOvAudioFormat f = OvAudioEngine_GetInputFormat(engine_, &code);
  // A failed query reads as 0, not as whatever the returned record holds. Bit count and channels
  // follow the same rule.
  return code == 0 ? f.sampleRate : 0;
}
uint32_t OvAudioPlayer::inputBitCount() {
  if (applePlayer_) return applePlayer_->inputBitCount();
  int code = 0;
  const tagOvAudioFormat f = OvAudioEngine_GetInputFormat(engine_, &code);
  return code == 0 ? f.bitsPerSample : 0;
}
uint32_t OvAudioPlayer::inputChannels() {
  if (applePlayer_) return applePlayer_->inputChannels();
  int code = 0;
  const tagOvAudioFormat f = OvAudioEngine_GetInputFormat(engine_, &code);
  return code == 0 ? f.channels : 0;
}
uint32_t OvAudioPlayer::inputSamplingRatePCM() {
  if (applePlayer_) return applePlayer_->inputSamplingRatePCM();
  return OvAudioEngine_GetInputSamplingRatePCM(engine_, nullptr);
}
int OvAudioPlayer::currentOutputMode() {
  if (applePlayer_) return applePlayer_->currentOutputMode();
  return OvAudioEngine_IsDirectOutput(engine_, nullptr) ? OvOutputModeDirect : OvOutputModeProcessed;
}
bool OvAudioPlayer::networkPlaying() {
  const int kind = OvAudioEngine_GetConverterKind(engine_, nullptr);
  return kind >= 5 && kind <= 7;
}
bool OvAudioPlayer::seeking() { return OvAudioEngine_IsSeeking(engine_, nullptr); }
int OvAudioPlayer::audioFormatType() {
  if (applePlayer_) return 0;
  return OvAudioEngine_GetAudioFileFormatType(engine_, nullptr);
}
// Without a queue player there is no index, and UINT64_MAX stands for that, because 0 would be a
// valid position.
uint64_t OvAudioPlayer::queueIndex() { return applePlayer_ ? applePlayer_->queueIndex() : UINT64_MAX; }
bool OvAudioPlayer::queueShuffle() { return applePlayer_ ? applePlayer_->queueShuffle() : false; }
void OvAudioPlayer::setQueueShuffle(bool shuffle) {
  if (applePlayer_) applePlayer_->setQueueShuffle(shuffle);
}
int OvAudioPlayer::queueRepeatMode() { return applePlayer_ ? applePlayer_->queueRepeatMode() : 0; }
void OvAudioPlayer::setQueueRepeatMode(int mode) {
  if (applePlayer_) applePlayer_->setQueueRepeatMode(mode);
}

bool OvAudioPlayer::silentMode() {
  int code = 0;
  const bool silent = OvAudioEngine_IsSilentMode(engine_, &code);
  // A failed query counts as not silent.
  return code == 0 && silent;
}
void OvAudioPlayer::setSilentMode(bool silent) { OvAudioEngine_SetSilentMode(engine_, silent, nullptr); }
bool OvAudioPlayer::fade() { return OvAudioEngine_GetFade(engine_, nullptr); }
void OvAudioPlayer::setFade(bool fade) { OvAudioEngine_SetFade(engine_, fade, nullptr); }
float OvAudioPlayer::masterVolume() { return OvAudioEngine_GetMasterVolume(engine_, nullptr); }
void OvAudioPlayer::setMasterVolume(float volume) { OvAudioEngine_SetMasterVolume(engine_, volume, nullptr); }
bool OvAudioPlayer::surroundEnabled() { return OvAudioEngine_GetMixerMode(engine_, nullptr) == OvAudioMixerMode3D; }
void OvAudioPlayer::setSurroundEnabled(bool enabled) {
  OvAudioEngine_SetMixerMode(engine_, enabled ? OvAudioMixerMode3D : OvAudioMixerModeMultichannel, nullptr);
}
bool OvAudioPlayer::offlineRenderEnabled() { return OvAudioEngine_IsOfflineRenderEnabled(engine_, nullptr); }
void OvAudioPlayer::setOfflineRenderEnabled(bool enabled) {
  OvAudioEngine_SetOfflineRenderEnabled(engine_, enabled, nullptr);
}
bool OvAudioPlayer::equalizerEnabled() { return OvAudioEngine_IsEqualizerEnabled(engine_, nullptr); }
void OvAudioPlayer::setEqualizerEnabled(bool enabled) { OvAudioEngine_SetEqualizerEnabled(engine_, enabled, nullptr); }

// Translates the settings object into a temporary engine record, hands that over and destroys it.
// The record is a snapshot: changing the settings object afterwards does not alter the values
// already sent.
void OvAudioPlayer::setEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) {
  if (!settings) return;
  OvEqualizer* record = OvEqualizer_Create();
  if (!record) return;
  OvEqualizer_SetBalance(record, settings->balance());
  OvEqualizer_SetGain(record, settings->gain());
  std::vector<OvEqualizerBand> bands;
  for (const auto& band : settings->bandData()) {
    // Null entries are left out, so the engine can get fewer bands than the list has entries.
    if (!band) continue;
    // The first field has the opposite sense of enabled(): an active band is written as 0 and a
    // disabled one as 1.
    bands.push_back(OvEqualizerBand{band->enabled() ? 0u : 1u, band->frequency(), band->gain(), band->bandwidth()});
  }
  OvEqualizer_SetBands(record, bands.data(), uint32_t(bands.size()));
  OvAudioEngine_SetEqualizer(engine_, record, nullptr);
  OvEqualizer_Destroy(record);
  equalizerSettingsCache_ = std::move(settings);
}

// Builds a fresh object from the engine's current values on each call. Changing it has no effect
// on the sound until it is passed to setSurroundSettings. The name is left empty and not read
// back.
std::shared_ptr<OvSurroundSettings> OvAudioPlayer::surroundSettings() {
  OvSurroundParams params{};
  OvAudioEngine_GetSurroundParams(engine_, &params, nullptr);
  auto settings = std::make_shared<OvSurroundSettings>();
  settings->setName(std::string());
  settings->setGain(params.gain);
  settings->setPlaybackRate(params.playbackRate);
  settings->setReverbBlend(params.reverbBlend);
  settings->setGlobalReverbGain(params.globalReverbGain);
  settings->setOcclusionAttenuation(params.occlusionAttenuation);
  settings->setReverbRoomType(params.reverbRoomType);
  settings->setSpatialMixerAttenuationCurve(params.spatialMixerAttenuationCurve);
  return settings;
}

void OvAudioPlayer::setSurroundSettings(const std::shared_ptr<OvSurroundSettings>& settings) {
  if (!settings) return;
  OvSurroundParams params{};
  // The name is optional, and a missing one is sent as an empty string.
  params.setName(settings->name().value_or(std::string()));
  params.gain = settings->gain();
  params.playbackRate = settings->playbackRate();
  params.reverbBlend = settings->reverbBlend();
  params.globalReverbGain = settings->globalReverbGain();
  params.occlusionAttenuation = settings->occlusionAttenuation();
  params.reverbRoomType = settings->reverbRoomType();
  params.spatialMixerAttenuationCurve = settings->spatialMixerAttenuationCurve();
  OvAudioEngine_SetSurroundParams(engine_, &params, nullptr);
}

OvUpSamplingMode OvAudioPlayer::upSamplingMode() { return OvAudioEngine_GetUpSamplingMode(engine_, nullptr); }
void OvAudioPlayer::setUpSamplingMode(OvUpSamplingMode mode) {
  // The engine is also told whether the system player is the active back end, as it is for the
  // maximum rate.
  OvAudioEngine_SetUpSamplingMode(engine_, mode, applePlayer_ != nullptr, nullptr);
}
uint32_t OvAudioPlayer::maxSamplingrate() { return OvAudioEngine_GetMaxSamplingRate(engine_, nullptr); }
void OvAudioPlayer::setMaxSamplingrate(uint32_t rateHz) {
  OvAudioEngine_SetMaxSamplingRate(engine_, rateHz, applePlayer_ != nullptr, nullptr);
}
OvDSDMode OvAudioPlayer::DSDMode() { return OvAudioEngine_GetDSDMode(engine_, nullptr); }
void OvAudioPlayer::setDSDMode(OvDSDMode mode) { OvAudioEngine_SetDSDMode(engine_, mode, nullptr); }
OvDSDQualityMode OvAudioPlayer::DSDQualityMode() { return OvAudioEngine_GetDSDQualityMode(engine_, nullptr); }
void OvAudioPlayer::setDSDQualityMode(OvDSDQualityMode mode) { OvAudioEngine_SetDSDQualityMode(engine_, mode, nullptr); }
bool OvAudioPlayer::analyze() { return OvAudioEngine_GetAnalyze(engine_, nullptr); }
void OvAudioPlayer::setAnalyze(bool analyze) { OvAudioEngine_SetAnalyze(engine_, analyze, nullptr); }

// Asks the provider again and replaces the engine's list. Each rate is packed with the
// sample-format word in the upper half: 48000 Hz with format 16 becomes 0x100000BB80.
bool OvAudioPlayer::updateSupportedSamplingrate() {
  if (!engine_) return false;
  OvRateList list;
  for (uint32_t rate : rates_()) list.push_back(OvRateListEntryMake(rate, kOvDeviceRateSampleFormat));
  OvAudioEngine_SetSupportedSamplingRates(engine_, list.data(), uint32_t(list.size()), nullptr);
  return true;
}

void OvAudioPlayer::spotifyBecameActive() { OvAudioEngine_SetStreamingActive(engine_, nullptr); }

bool OvAudioPlayer::setSpotifyClientId(const std::string& clientId, const std::string& token, platform::Error* error) {
  int code = 0;
  OvAudioEngine_SetupStreaming(engine_, clientId.c_str(), token.c_str(), &code);
  return code == 0;
}

// Remembers whether the interruption itself caused the pause. A player that was already paused or
// stopped by the user is therefore not started when the interruption ends.
void OvAudioPlayer::sessionDidInterrupt(int type) {
  if (applePlayer_) return;
  if (type == kInterruptionBegan) {
    if (isPlaying()) {
      pause();
      interruptPausing_ = true;
    }
    return;
  }
  // Each type other than the beginning counts as the end. The flag is cleared even when resuming
  // is switched off, so an old interruption cannot start playback later.
  if (resumeInterrupted_ && interruptPausing_) play();
  interruptPausing_ = false;
}

void OvAudioPlayer::didDeviceChange(bool renamed) {
  // The rates are refreshed before the engine hears of the change, so the output it sets up can
  // already go by the new list. A renamed port gets the new rates as well.
  updateSupportedSamplingrate();
  // The same port under another name (the sound server now playing to another of its outputs)
  // keeps the output as it is: the server moves the stream itself, and an output opened anew
  // would stand beside the old one on the server for a while.
  if (renamed) return;
  OvAudioEngine_DeviceChanged(engine_, nullptr);
}

// Pauses instead of stopping, so the source and position remain and the user can go on with
// another device.
void OvAudioPlayer::didDeviceDisconnect() {
  if (isPlaying()) pause();
}

// ---------------------------------------------------------------------------------------------
// Reports, each moved to the main queue

void OvAudioPlayer::willChangeMusic(void* self, const platform::Url& url) {
  static_cast<OvAudioPlayer*>(self)->onMain([url](OvAudioPlayer& p) {
    // The announcement ends the interval in which the old song's length stood in. It is cleared
    // before the delegate is called, so a delegate that asks for position or duration gets the new
    // source's values.
    p.endedUnannounced_.reset();
    if (p.delegate_) p.delegate_->audioPlayerWillChangeMusicURL(p, url);
  });
}

void OvAudioPlayer::didChangeMusic(void* self, const platform::Url& url) {
  static_cast<OvAudioPlayer*>(self)->onMain([url](OvAudioPlayer& p) {
    if (p.delegate_) p.delegate_->audioPlayerDidChangedMusicURL(p, url);
  });
}

void OvAudioPlayer::changePlayState(void* self, int playing) {
  static_cast<OvAudioPlayer*>(self)->onMain([playing](OvAudioPlayer& p) {
    if (p.delegate_) p.delegate_->audioPlayerDidChangePlaying(p, playing != 0);
  });
}

void OvAudioPlayer::updateSeekPosition(void* self, uint32_t ms) {
  static_cast<OvAudioPlayer*>(self)->onMain([ms](OvAudioPlayer& p) {
    if (p.delegate_) p.delegate_->audioPlayerDidChangeSeekPosition(p, ms / 1000.0);
  });
}

void OvAudioPlayer::updateAnalyzeData(void* self, const float* input, uint32_t inputLength, const float* output,
                                      uint32_t outputLength) {
  // The samples are copied here because the block runs after the engine's callback has returned,
  // when its buffers may hold other data. A null pointer gives an empty vector whatever length was
  // passed.
  std::vector<float> in(input, input + (input ? inputLength : 0));
  std::vector<float> out(output, output + (output ? outputLength : 0));
  static_cast<OvAudioPlayer*>(self)->onMain([in = std::move(in), out = std::move(out)](OvAudioPlayer& p) {
    // Playing is tested when the block runs, so data still queued at a pause or stop is dropped.
    if (p.delegate_ && p.isPlaying()) p.delegate_->audioPlayerDidUpdateAnalyzeData(p, in, out);
  });
}

void OvAudioPlayer::updateAnalyzeDSDData(void* self, const char*, uint32_t, uint32_t) {
  // The delegate gets an empty array, so this report serves as a signal that DSD data is passing
  // and not as the data itself.
  static_cast<OvAudioPlayer*>(self)->onMain([](OvAudioPlayer& p) {
    if (p.delegate_ && p.isPlaying()) p.delegate_->audioPlayerDidUpdateAnalyzeDSDData(p, platform::Array{});
  });
}

void OvAudioPlayer::changeOutputSamplingrate(void* self, uint32_t rateHz) {
  static_cast<OvAudioPlayer*>(self)->onMain([rateHz](OvAudioPlayer& p) {
    // The comparison is made inside the block, so the stored rate is read and written here on the
    // main queue only. Repeated reports of one rate reach the delegate once.
    if (rateHz == p.outputSamplingRate_) return;
    p.outputSamplingRate_ = rateHz;
    if (p.delegate_) p.delegate_->audioPlayerDidUpdateOutputSamplingrate(p, rateHz);
  });
}

void OvAudioPlayer::changeOutputMode(void* self, int mode) {
  static_cast<OvAudioPlayer*>(self)->onMain([mode](OvAudioPlayer& p) {
    if (p.delegate_) p.delegate_->audioPlayerDidUpdateOutputMode(p, mode);
  });
}

// Calls the delegate directly and not through onMain. The queue's refusal is therefore reported
// before setDataSourceQueue returns false, on the thread of its caller.
void OvAudioPlayer::errorOccer(void* self, int) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  if (p->delegate_) p->delegate_->audioPlayerQueuePlayingErrorDidOccur(*p, platform::Error{OvAudioPlayerErrorDomain, 0, {}, {}});
}

void OvAudioPlayer::decodeErrorOccer(void* self, int code) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  // A source that fails to decode would otherwise just stop short with nobody told: the play
  // controller posts it as an error. Reported before the failed source's end, while it is still
  // the engine's source.
  const platform::Url url = p->dataSource();
  p->onMain([code, url](OvAudioPlayer& player) {
    if (!player.delegate_) return;
    // The error code given to the delegate is always negative: -5 stays -5, while 0 or 3 becomes
    // -1.
    const long negative = code < 0 ? code : -1;
    player.delegate_->audioPlayerDecodeErrorDidOccur(
        player, platform::Error{OvAudioPlayerErrorDomain, negative, "cannot decode " + url.string(), {}});
  });
}

// Runs in the engine's callback, so it only claims the event and leaves the work to handleFinish
// on the main queue. The atomic exchange lets one caller through until handleFinish clears the
// flag.
void OvAudioPlayer::finishPlaying(void* self) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  // Every render cycle past the end reports it: handle the first, ignore the rest.
  if (p->finishing_.exchange(true)) return;
  p->onMain([](OvAudioPlayer& player) { player.handleFinish(); });
}

// Decides what follows the end of a song: an asynchronous open, a direct switch, or the end of
// playback. Each path has to clear finishing_ in the end, because while it is set further end
// reports are ignored and the chain would stop.
void OvAudioPlayer::handleFinish() {
  const platform::Url next = nextDataSource();
  // An http source was never opened ahead: it switches by the asynchronous open.
  if (next.isValid() && next.scheme() == "http") {
    const bool accepted = setDataSourceAsync(next, nullptr, [this, alive = alive_](bool) {
      // The open can outlast the player, so the shared flag is read before the member is touched.
      if (!alive->load()) return;
      finishing_ = false;
    });
    // A refused request never runs the handler above, so the flag is released here.
    if (!accepted) finishing_ = false;
    // The song that ended is reported at once, without waiting for the next one to open.
    if (delegate_) delegate_->audioPlayerDidFinishPlayingASong(*this);
    return;
  }
  if (next.isValid()) {
    // The length has to be read before the switch, since afterwards duration() describes the new
    // source. It is stored only after setDataSource succeeds, because that method clears the value
    // on entry.
    const double ended = duration();
    // The switch is announced from the main queue, after this.
    if (setDataSource(next)) endedUnannounced_ = ended;
    play();
  } else {
    // Read before stop(), which changes the answer. An engine that is already stopped gives no
    // end-of-playback report, whereas the system player gives it in either case.
    const bool wasPlaying = isPlaying();
    if (wasPlaying) stop();
    if ((applePlayer_ || wasPlaying) && delegate_) delegate_->audioPlayerDidFinishPlaying(*this);
  }
  // Released only after the switch or stop is done, so reports that arrive during it are still
  // ignored.
  finishing_ = false;
  if (delegate_) delegate_->audioPlayerDidFinishPlayingASong(*this);
}

// The offline-render handlers call their delegate directly on the engine's calling thread, and the
// delegate must be ready for that.
void OvAudioPlayer::offlineRenderStart(void* self) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  if (p->offlineRenderDelegate_) p->offlineRenderDelegate_->audioPlayerDidStart(*p);
}

void OvAudioPlayer::offlineRenderStop(void* self) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  if (p->offlineRenderDelegate_) p->offlineRenderDelegate_->audioPlayerDidStop(*p);
}

// The buffer list is passed on as a pointer without a copy, so the delegate has to finish with it
// before returning. Posting this to the main queue would hand it a list the engine may already
// have reused.
void OvAudioPlayer::offlineRender(void* self, uint32_t frames, OvAudioBufferList* buffers) {
  auto* p = static_cast<OvAudioPlayer*>(self);
  if (p->offlineRenderDelegate_) p->offlineRenderDelegate_->audioPlayerPreparedOfflineDataFrames(*p, frames, buffers);
}
