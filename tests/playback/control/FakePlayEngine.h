// A scripted engine player for the controller's tests: it records what the controller asks
// and answers from fields the test sets; reports reach the controller through its delegate.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "playback/control/MusicPlayEngine.h"

// Stands in for the real engine by keeping its whole state in public fields: the setters and opens
// that keep something write it there, the getters read it back, and a test may change it at any
// moment. Calls from the controller do no playback and send no report. Reports go out only when a
// test runs one of the helpers, or calls the stored delegate itself. An asynchronous open
// therefore stays pending until the test completes it, and a song ends only when the test says so.
class FakePlayEngine : public MusicPlayEngine {
 public:
  // What the controller handed over, in order ("open URL", "next URL" or "next none", "play" ...).
  std::vector<std::string> calls;
  platform::Url source;
  std::optional<platform::Url> next;  // none: nothing handed over yet; invalid Url: "no next"
  // Holds the controller's handler between setDataSourceAsync and completeAsync. A second
  // asynchronous open before completion replaces it, and the first handler is then never called.
  std::function<void(bool)> pendingAsync;
  platform::Url pendingAsyncUrl;
  bool playing = false;
  bool asyncLoading = false;
  // When false, both kinds of open still record their call but return false and leave the source
  // untouched. The error argument is not filled in.
  bool acceptOpens = true;
  // Set by setDataSourceQueue or directly by a test. Nothing in this class sets it back to false.
  bool ownQueue = false;
  uint64_t ownQueueIndex = 0;
  double position = 0;
  bool loopingFlag = false;
  bool analyzeFlag = true;
  int formatType = 0;
  uint32_t rateHz = 44100;
  uint32_t bits = 16;
  uint32_t outputRateHz = 44100;
  int outputMode = 0;
  bool network = false;
  bool fadeFlag = false, surroundFlag = false, equalizerFlag = false, offlineFlag = false;
  bool offlineAtPause = false;  // whether offline rendering was still on at the last pause
  std::shared_ptr<OvEqualizerSettings> equalizer;
  std::shared_ptr<OvSurroundSettings> surround;
  OvUpSamplingMode upSampling = OvUpSamplingModeSourceRate;
  uint32_t maxRateHz = 0;
  OvDSDMode dsdMode = OvDSDModePCM;
  OvDSDQualityMode dsdQuality = OvDSDQualityModeNormal;
  bool resume = true;
  uint32_t overrideRateHz = 0;
  int queueRepeatMode = -1;
  MusicPlayEngineDelegate* delegate = nullptr;
  MusicPlayEngineDelegate* offlineDelegate = nullptr;

  // The engine's own end of a source and switch to the following one, as it reports them.
  void finishSongAndAdvance() {
    // Tells "never handed anything" apart from "handed no next": the first is a mistake in the
    // scenario and throws, the second ends playback below.
    if (!next.has_value()) throw std::logic_error("the engine was handed no following item");
    // Copied before any report, because the controller may call setNextDataSource from inside a
    // report and overwrite `next`.
    const platform::Url url = *next;
    delegate->audioPlayerDidFinishPlayingASong();
    if (!url.isValid()) {
      playing = false;
      delegate->audioPlayerDidFinishPlaying();
      return;
    }
    // The switch is complete before it is reported, so the controller reads the new source during
    // the reports. Clearing `next` first also keeps a following item that the controller hands
    // over while handling them.
    source = url;
    next.reset();
    delegate->audioPlayerWillChangeMusicURL(url);
    delegate->audioPlayerDidChangedMusicURL(url);
  }
  // A DSD64 source, sent to the device at 176.4 kHz as DoP (`mode` 1) or as PCM (0).
  void playDsd64(int mode) {
    // Only fields change here and nothing is reported. The device rate is the source rate divided
    // by 16: 2822400 / 16 = 176400.
    formatType = 6;
    rateHz = 2822400;
    bits = 1;
    outputRateHz = 176400;
    outputMode = mode;
  }
  // Reports a switch to the current source (after an open by the controller).
  void announceSource() {
    // Reports to the delegate in the order used for an advance, will-change before did-change, but
    // leaves `next` and `playing` as they are.
    delegate->audioPlayerWillChangeMusicURL(source);
    delegate->audioPlayerDidChangedMusicURL(source);
  }

  void setDelegate(MusicPlayEngineDelegate* d) override { delegate = d; }
  void setOfflineRenderDelegate(MusicPlayEngineDelegate* d) override { offlineDelegate = d; }
  bool play() override {
    calls.push_back("play");
    playing = true;
    return true;
  }
  bool pause() override {
    calls.push_back("pause");
    // Captured at this moment because the controller may switch offline rendering off right after
    // pausing, which would hide the order of the two calls.
    offlineAtPause = offlineFlag;
    playing = false;
    return true;
  }
  bool stop() override {
    calls.push_back("stop");
    playing = false;
    return true;
  }
  bool seekTo(double seconds) override {
    // The log keeps whole seconds only, cut and not rounded: 12.7 is logged as "seek 12", while
    // `position` keeps 12.7.
    calls.push_back("seek " + std::to_string(int(seconds)));
    position = seconds;
    return true;
  }
  double currentPosition() override { return position; }
  double duration() override { return 300; }
  bool isPlaying() override { return playing; }
  void setLooping(bool looping) override { loopingFlag = looping; }
  bool looping() override { return loopingFlag; }
  // The comma operator records the call and then yields true, so these one-line methods always
  // report success.
  bool startRewind() override { return calls.push_back("startRewind"), true; }
  bool stopRewind() override { return calls.push_back("stopRewind"), true; }
  bool startForward() override { return calls.push_back("startForward"), true; }
  bool stopForward() override { return calls.push_back("stopForward"), true; }
  bool setDataSource(const platform::Url& url, platform::Error*) override {
    calls.push_back("open " + url.string());
    // A refused open returns before the state changes, so the old source and its following item
    // stay in place.
    if (!acceptOpens) return false;
    source = url;
    // A new source drops the following item, so the controller has to hand one over again before
    // finishSongAndAdvance can run.
    next.reset();
    return true;
  }
  bool setDataSourceAsync(const platform::Url& url, platform::Error*, std::function<void(bool)> handler) override {
    calls.push_back("openAsync " + url.string());
    if (!acceptOpens) return false;
    // Until completion dataSource() still gives the old source; only the pending URL knows the new
    // one.
    pendingAsync = std::move(handler);
    pendingAsyncUrl = url;
    asyncLoading = true;
    return true;
  }
  // Completes the pending asynchronous open.
  void completeAsync(bool ok) {
    asyncLoading = false;
    if (ok) source = pendingAsyncUrl;
    // Moved out and cleared before it runs, because the handler may start another asynchronous
    // open. Clearing afterwards would throw away that new handler.
    auto handler = std::move(pendingAsync);
    pendingAsync = nullptr;
    if (handler) handler(ok);
  }
  bool setNextDataSource(const platform::Url* url, platform::Error*) override {
    calls.push_back(url ? "next " + url->string() : "next none");
    // A null pointer is stored as an invalid Url and not as an empty optional, which is how
    // finishSongAndAdvance knows that the list ends here.
    next = url ? *url : platform::Url();
    return true;
  }
  bool setDataSourceQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error*) override {
    // Only the number of URLs and the start index are recorded, for example "queue 3 at 1". The
    // URLs are not kept and `source` does not change.
    calls.push_back("queue " + std::to_string(urls.size()) + " at " + std::to_string(playIndex));
    ownQueue = true;
    return true;
  }
  bool goNextQueue() override { return calls.push_back("goNextQueue"), true; }
  bool goPrevQueue() override { return calls.push_back("goPrevQueue"), true; }
  bool isAsyncLoading() override { return asyncLoading; }
  platform::Url dataSource() override { return source; }
  uint32_t inputSamplingRate() override { return rateHz; }
  uint32_t inputBitCount() override { return bits; }
  // Gives the plain input rate even for a DSD source, so after playDsd64 it returns 2822400.
  uint32_t inputSamplingRatePCM() override { return rateHz; }
  uint32_t outputSamplingRate() override { return outputRateHz; }
  int currentOutputMode() override { return outputMode; }
  bool networkPlaying() override { return network; }
  int audioFormatType() override { return formatType; }
  bool DSDPlaying() override { return formatType == 6; }
  bool queuePlaying() override { return ownQueue; }
  uint64_t queueIndex() override { return ownQueueIndex; }
  void setQueueShuffle(bool) override {}
  void setQueueRepeatMode(int mode) override { queueRepeatMode = mode; }
  void setFade(bool fade) override { fadeFlag = fade; }
  // The call is logged without its value.
  void setMasterVolume(float) override { calls.push_back("masterVolume"); }
  void setSurroundEnabled(bool enabled) override { surroundFlag = enabled; }
  void setSurroundSettings(const std::shared_ptr<OvSurroundSettings>& settings) override { surround = settings; }
  void setEqualizerEnabled(bool enabled) override { equalizerFlag = enabled; }
  void setEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) override { equalizer = settings; }
  void setUpSamplingMode(OvUpSamplingMode mode) override { upSampling = mode; }
  void setMaxSamplingrate(uint32_t rate) override { maxRateHz = rate; }
  void setDSDMode(OvDSDMode mode) override { dsdMode = mode; }
  void setDSDQualityMode(OvDSDQualityMode mode) override { dsdQuality = mode; }
  void setAnalyze(bool analyze) override { analyzeFlag = analyze; }
  void setResumeInterrupted(bool r) override { resume = r; }
  bool resumeInterrupted() override { return resume; }
  void spotifyBecameActive() override { calls.push_back("spotifyBecameActive"); }
  void setOfflineRenderEnabled(bool enabled) override { offlineFlag = enabled; }
  void setOverrideFormatWithSamplingRate(uint32_t rate) override { overrideRateHz = rate; }
  void resetOverrideSamplingRate() override { overrideRateHz = 0; }
};
