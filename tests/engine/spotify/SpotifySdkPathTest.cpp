// The playback-SDK path against a fake SDK: the request runner's spacing and bounded retries,
// the manager's set-up, next-track and restart handling, the audio controller's reports, and the
// SDK's PCM through the streaming mixer compared sample for sample with the same PCM rendered
// offline through our own stages with the same settings.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvEngineClock.h"
#include "engine/spotify/OvSpotifyAudioMixer.h"
#include "engine/spotify/OvSpotifyBridge.h"
#include "engine/spotify/OvSpotifyManager.h"
#include "fakes/ManualClock.h"
#include "fakes/streaming/FakePlaybackSdk.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

namespace {

using fakes::FakePlaybackSdk;

// Its code is 15, the number that reaches the delegate once the retries are used up.
const platform::Error kSdkRetryable{OvPlaybackSdk::kPlaybackErrorDomain, OvPlaybackSdk::kRetryableErrorCode, "busy", {}};

// Flattens each report to one string, such as "spotify:track:a ok" or "spotify:track:a error 15",
// so a test can compare order, URL and outcome in one vector.
struct RequestRecorder : OvSpotifyRequestDelegate {
  std::vector<std::string> started;
  void requestDidStartPlayWithURL(const std::string& url, const std::optional<platform::Error>& error) override {
    started.push_back(url + (error ? " error " + std::to_string(error->code) : " ok"));
  }
};

// The fake's answers come through the main queue, so nothing a play request leads to is visible
// until this has run.
void drainSdkMain() { testsupport::drainMainQueue(); }

// The first request goes out at once. The waiting place holds a single request, so c replaces b,
// and it goes out 250 ms after a was answered. The clock is moved by hand to 249 ms and then 1 ms
// more, which pins the delay from both sides without real waiting.
TEST(SpotifyRequest, OnlyTheLastWaitingRequestPlaysAQuarterSecondAfterTheCurrentOne) {
  ManualClock clock;
  auto sdk = std::make_shared<FakePlaybackSdk>();
  OvSpotifyRequest request(sdk, &clock);
  RequestRecorder delegate;
  request.setDelegate(&delegate);
  request.playSpotifyURI("spotify:track:a", 0, 0);
  EXPECT_TRUE(request.isBusy());
  request.playSpotifyURI("spotify:track:b", 0, 0);
  request.playSpotifyURI("spotify:track:c", 0, 1.5);
  drainSdkMain();  // a's answer arrives
  EXPECT_EQ(delegate.started, std::vector<std::string>{"spotify:track:a ok"});
  EXPECT_TRUE(request.isBusy()) << "the waiting request keeps the runner busy";
  clock.advance(std::chrono::milliseconds(249));
  EXPECT_EQ(sdk->calls.size(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  // The fake writes the URL, the index and the start position in seconds, so the 1.5 passed for c
  // shows up with six decimals.
  EXPECT_EQ(sdk->calls.back(), "play spotify:track:c 0 1.500000");
  drainSdkMain();
  EXPECT_FALSE(request.isBusy());
  EXPECT_EQ(sdk->calls.size(), 2u) << "b was never played";
}

// Ten retries make eleven calls in all. Each round drains the failed answer first, because the
// one-second wait begins only when that answer has arrived, then checks that 999 ms is too early
// and 1000 ms is enough.
TEST(SpotifyRequest, RetryableErrorsAreRetriedTenTimesOneSecondApart) {
  ManualClock clock;
  auto sdk = std::make_shared<FakePlaybackSdk>();
  OvSpotifyRequest request(sdk, &clock);
  RequestRecorder delegate;
  request.setDelegate(&delegate);
  // One answer for the first attempt and one for each of the ten retries. With fewer, a later
  // attempt would no longer meet the retryable error and the limit would not be reached.
  for (int i = 0; i < 11; ++i) sdk->playAnswers.push_back(kSdkRetryable);
  request.playSpotifyURI("spotify:track:a", 0, 0);
  for (int retry = 1; retry <= OvSpotifyRequest::kMaxRetries; ++retry) {
    drainSdkMain();
    // The delegate hears nothing of a failure that will be retried; it gets one report, for the
    // final outcome.
    EXPECT_TRUE(delegate.started.empty()) << retry;
    clock.advance(std::chrono::milliseconds(999));
    ASSERT_EQ(sdk->calls.size(), size_t(retry));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(sdk->calls.size(), size_t(retry + 1));
  }
  // Delivers the eleventh failure. No retry is left, so this one is passed on and the runner
  // becomes idle.
  drainSdkMain();
  EXPECT_EQ(delegate.started, std::vector<std::string>{"spotify:track:a error 15"});
  EXPECT_FALSE(request.isBusy());
  // Five more seconds would show a twelfth attempt if one had been scheduled.
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(sdk->calls.size(), 11u);

  // Another error ends the request at once; a cancel drops a late answer.
  sdk->playAnswers.push_back(platform::Error{OvPlaybackSdk::kPlaybackErrorDomain, 3, "gone", {}});
  request.playSpotifyURI("spotify:track:b", 0, 0);
  drainSdkMain();
  EXPECT_EQ(delegate.started.back(), "spotify:track:b error 3");
  request.playSpotifyURI("spotify:track:c", 0, 0);
  request.requestCancel();
  drainSdkMain();
  // The two entries are the errors of a and b; the cancelled c adds none, though the queue was
  // drained after the cancel.
  EXPECT_EQ(delegate.started.size(), 2u);
}

// Records the engine-side callbacks of a manager.
struct SdkReports {
  // One list for all kinds of callback, so the order between different kinds can be checked too.
  std::vector<std::string> events;
  static SdkReports& of(void* p) { return *static_cast<SdkReports*>(p); }
  // The lambdas capture nothing, so they can be plain function pointers, and the record reaches
  // them through the void pointer. The manager therefore holds the address of this object, which
  // must not move while the manager can still report.
  void registerOn(OvSpotifyManager& m) {
    m.addCallbackWillChangePlayMusic([](void* p, const std::string& u) { of(p).events.push_back("will " + u); }, this);
    m.addCallbackChangePlayMusic([](void* p, const std::string& u) { of(p).events.push_back("changed " + u); }, this);
    m.addCallbackChangePlayState([](void* p, bool on) { of(p).events.push_back(on ? "playing" : "stopped"); }, this);
    m.addCallbackChangeFinishPlaying([](void* p) { of(p).events.push_back("finish"); }, this);
    m.addCallbackChangeSeekPosition([](void* p, uint64_t s) { of(p).events.push_back("position " + std::to_string(s)); }, this);
    m.addCallbackChangeOutputSamplingrate([](void* p, int32_t r) { of(p).events.push_back("rate " + std::to_string(r)); },
                                          this);
  }
};

// Member order matters: the clock and the SDK are built before the manager that is given them, and
// the record is registered in the constructor body, when all members exist. The manager's factory
// captures this, so a rig must stay where it was built and not be copied.
struct SdkManagerRig {
  ManualClock clock;
  std::shared_ptr<FakePlaybackSdk> sdk = std::make_shared<FakePlaybackSdk>();
  OvSpotifyManager manager{[this] { return sdk; }, &clock};
  SdkReports reports;
  SdkManagerRig() { reports.registerOn(manager); }
  // Without arguments there are no graph callbacks, which is enough for tests that push no PCM.
  // The error pointer is null, so a failure shows only in the returned bool.
  bool setUp(CallbackStruct callbacks = {}, void* param = nullptr) {
    return manager.setupWithClientID("client", "token", callbacks, param, nullptr);
  }
};

TEST(SpotifyManager, SetUpLogsInOnceAndASecondSetUpIsRefused) {
  SdkManagerRig rig;
  ASSERT_TRUE(rig.setUp());
  // The whole list is compared, so the order counts: here the cache size is set before the login,
  // whereas a restart during playback sets it after.
  EXPECT_EQ(rig.sdk->calls, (std::vector<std::string>{"start client", "cache 67108864", "login token"}));
  EXPECT_FALSE(rig.setUp());
  EXPECT_EQ(rig.sdk->starts, 1);

  // A factory that yields a null pointer stands for a platform without the SDK: set-up must fail
  // with a description rather than use the pointer.
  OvSpotifyManager none{[] { return std::shared_ptr<OvPlaybackSdk>(); }};
  platform::Error error;
  EXPECT_FALSE(none.setupWithClientID("client", "token", {}, nullptr, &error));
  EXPECT_FALSE(error.description.empty());
  // The bridge turns a refused set-up into an exception that carries the description.
  OvSpotifyBridge bridge(&none);
  EXPECT_THROW(bridge.setup("client", "token", nullptr, nullptr, nullptr), std::runtime_error);
  // A null token asks the bridge to close instead of to set up.
  EXPECT_NO_THROW(bridge.setup("client", nullptr, nullptr, nullptr, nullptr)) << "closing nothing succeeds";
}

// Follows one manager through a chain of tracks. The end of a track is simulated by calling
// sdkDidStopPlayingTrack directly, so each step depends on the next track, queue and loop state
// left by the step before.
TEST(SpotifyManager, PlayStartsTheKeptTrackAndTheEndOfATrackFollowsTheQueue) {
  SdkManagerRig rig;
  ASSERT_TRUE(rig.setUp());
  rig.manager.setDataSourceAtUrl("spotify:track:a");
  // Setting the source already announces the track, before play is called.
  EXPECT_EQ(rig.reports.events, std::vector<std::string>{"will spotify:track:a"});
  rig.manager.play();
  drainSdkMain();
  EXPECT_EQ(rig.sdk->calls.back(), "play spotify:track:a 0 0.000000");
  EXPECT_FALSE(rig.manager.lastPlayingURL()) << "started, so no longer kept";

  rig.manager.setNextDataSourceAtUrl("spotify:track:b");
  rig.manager.setNextDataSourceAtUrl("spotify:track:b");
  EXPECT_EQ(rig.sdk->queued, std::vector<std::string>{"spotify:track:b"}) << "the same URL twice is queued once";
  rig.reports.events.clear();
  rig.manager.sdkDidStopPlayingTrack("spotify:track:a");
  EXPECT_EQ(rig.reports.events, std::vector<std::string>{"will spotify:track:b"});
  // The track that was queued in the SDK becomes the current one as soon as the end of the
  // previous one is reported.
  EXPECT_EQ(rig.manager.playingURL(), "spotify:track:b");

  // A second next while one is queued is started by a play request at the end.
  rig.manager.setNextDataSourceAtUrl("spotify:track:c");
  rig.manager.setNextDataSourceAtUrl("spotify:track:d");
  // c was handed over first and d then replaced it as the wanted track, so the SDK's queue no
  // longer matches. The flag records that, and the end of b leads to an explicit play of d.
  EXPECT_TRUE(rig.manager.requireReloadNextMusic());
  rig.manager.sdkDidStopPlayingTrack("spotify:track:b");
  // The manual clock is not moved in this test, yet d goes out: the quarter-second gap applies to
  // a request that waited behind another, not to one that finds the runner idle.
  drainSdkMain();
  EXPECT_EQ(rig.sdk->calls.back(), "play spotify:track:d 0 0.000000");

  // Looping: the SDK repeats, nothing else happens; without a next track playback ends.
  rig.manager.setLooping(true);
  EXPECT_EQ(rig.sdk->repeat, OvPlaybackSdk::RepeatOne);
  rig.reports.events.clear();
  rig.manager.sdkDidStopPlayingTrack("spotify:track:d");
  EXPECT_TRUE(rig.reports.events.empty());
  rig.manager.setLooping(false);
  // d has no successor and looping is off again, so the same report that was ignored a moment ago
  // now ends playback.
  rig.manager.sdkDidStopPlayingTrack("spotify:track:d");
  EXPECT_EQ(rig.reports.events.back(), "finish");
  EXPECT_FALSE(rig.sdk->playing);
}

TEST(SpotifyManager, RestartRebuildsTheGraphAndResumesWhereItWas) {
  SdkManagerRig rig;
  ASSERT_TRUE(rig.setUp());
  rig.manager.setDataSourceAtUrl("spotify:track:a");
  rig.manager.play();
  drainSdkMain();
  // The position the fake will give when asked. It has to come back as the start position of the
  // play call after the restart.
  rig.sdk->positionSeconds = 42.5;
  // Drops the calls of set-up and first play, so that the list below holds the restart alone.
  rig.sdk->calls.clear();
  ASSERT_TRUE(rig.manager.restart());
  drainSdkMain();
  // The old session is taken down completely, from pause to stop, before the new client starts,
  // and the track is played only after the login. The position has to be read before the teardown
  // for 42.5 to survive it.
  EXPECT_EQ(rig.sdk->calls, (std::vector<std::string>{"pause", "logout", "stop", "start client", "login token",
                                                      "cache 67108864", "play spotify:track:a 0 42.500000"}));
  EXPECT_EQ(rig.sdk->starts, 2);
  EXPECT_TRUE(rig.sdk->playing);

  // Not playing: rebuilt without starting.
  rig.manager.stop();
  rig.sdk->calls.clear();
  ASSERT_TRUE(rig.manager.restart());
  drainSdkMain();
  // With nothing playing there is no pause before the teardown and neither a cache nor a play call
  // after it.
  EXPECT_EQ(rig.sdk->calls, (std::vector<std::string>{"logout", "stop", "start client", "login token"}));
  EXPECT_FALSE(rig.sdk->playing);

  // An SDK error stops playback and ends it; close reports that nothing plays.
  rig.manager.play();
  drainSdkMain();
  rig.reports.events.clear();
  rig.manager.sdkDidReceiveError(platform::Error{"sdk", 1, "lost", {}});
  EXPECT_EQ(rig.reports.events.back(), "finish");
  EXPECT_TRUE(rig.manager.closeWithError(nullptr));
  EXPECT_FALSE(rig.manager.isSetUp());
  EXPECT_FALSE(rig.manager.restart()) << "no client id after close";
}

// The engine's side of the audio controller, as a test: attaches the mixer in the layout given.
struct StreamingMixerHost {
  OvSpotifyAudioMixer mixer;
  // Mode and rate are read when the graph is connected, which the first PCM brings about, so a
  // test sets them before pushing any.
  OvAudioMixerMode mode = OvAudioMixerModeMultichannel;
  double outputRate = 44100;
  int attaches = 0;
  int initialised = 0;
  // Optional; when set, it shares one list with other callbacks so that their order can be
  // compared.
  std::vector<std::string>* log = nullptr;

  // Called when the SDK's graph wants its output connected; the param is the host. The input is
  // 44.1 kHz planar float stereo, whatever the output rate, and the mixer's own status is
  // returned: a non-zero one refuses the connection.
  static int32_t outputBus(uint32_t sourceBus, OvSdkNode source, uint32_t destinationBus, OvSdkNode destination,
                           OvSdkAudioGraph* graph, void* param) {
    auto* host = static_cast<StreamingMixerHost*>(param);
    ++host->attaches;
    OvStreamDescription input, output;
    OvDescriptionFromSampleFormat(input, 44100, kOvSampleFormatFloat32Planar, 2);
    OvDescriptionFromSampleFormat(output, host->outputRate, kOvSampleFormatFloat32Planar, 2);
    return host->mixer.attachToGraph(sourceBus, source, destinationBus, destination, graph, {}, {}, host->mode, input, output);
  }
  // Applies the stored equaliser once more now that the graph is up. The offline render sets its
  // equaliser twice to match, so a change here has to be made there as well.
  static void initialized(void* param) {
    auto* host = static_cast<StreamingMixerHost*>(param);
    ++host->initialised;
    if (host->log) host->log->push_back("initialised");
    host->mixer.setEqualizer(host->mixer.equalizer());
  }
};

// Interleaved stereo, so 6000 frames give 12000 samples. The two channels differ in pitch and
// level, which makes swapped or merged channels show up in a comparison.
std::vector<int16_t> sdkSinePcm(uint32_t frames) {
  std::vector<int16_t> pcm(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = int16_t(12000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    pcm[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * 1250 * i / 44100.0));
  }
  return pcm;
}

// The balance is off centre on purpose of the checks: in surround mode 0.25 becomes an azimuth of
// 0.25 * 90 = 22.5 degrees, in multichannel mode it goes to the mixer unchanged.
OvEqualizer sdkTestEqualizer() {
  OvEqualizer eq;
  const OvEqualizerBand bands[] = {{0, 100, 6, 1}, {0, 1000, -4, 0.5f}, {1, 4000, 9, 1}, {0, 8000, 3, 2}};
  eq.setBands(bands, 4);
  eq.setGain(-2);
  eq.setBalance(0.25f);
  return eq;
}

// The braces zero every field not set below, which also leaves the name empty. The gains all
// differ, so two of them exchanged on the way to the stage would not go unnoticed.
OvSurroundParams sdkTestSurround() {
  OvSurroundParams s{};
  s.gain = -3;
  s.playbackRate = 1.0f;
  s.reverbBlend = 35;
  s.globalReverbGain = -6;
  s.occlusionAttenuation = -4;
  s.reverbRoomType = 3;
  s.spatialMixerAttenuationCurve = 1;
  return s;
}

// The same PCM offline through our own stages, set as the mixer sets them.
std::vector<std::vector<float>> renderSdkPcmOffline(const std::vector<int16_t>& pcm, OvAudioMixerMode mode, double rate,
                                              const OvEqualizer& eq, const OvSurroundParams& surround, float volume,
                                              uint32_t frames, uint32_t slice) {
  // The PCM split by channel, with one read position for both, as the converter pulls both
  // channels in the same call.
  struct Source {
    std::vector<float> channel[2];
    size_t read = 0;
  } source;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    // Dividing by 32768 maps 16-bit samples to -1 up to just below 1. It is a power of two, so the
    // result is exact in a float and adds no rounding to the comparison.
    source.channel[0].push_back(pcm[2 * i] / 32768.0f);
    source.channel[1].push_back(pcm[2 * i + 1] / 32768.0f);
  }
  OvStreamDescription input;
  OvDescriptionFromSampleFormat(input, 44100, kOvSampleFormatFloat32Planar, 2);
  const bool surroundMode = mode == OvAudioMixerMode3D;
  OvGraphFormatConverter converter;
  // The surround stage takes mono, so the converter mixes down there and keeps two channels
  // otherwise.
  EXPECT_TRUE(converter.configure(input, surroundMode ? 1 : 2, rate));
  converter.setInput(
      [](void* refCon, uint32_t n, OvAudioBufferList* buffers) -> int32_t {
        auto* s = static_cast<Source*>(refCon);
        for (uint32_t c = 0; c < buffers->mNumberBuffers && c < 2; ++c) {
          auto* out = static_cast<float*>(buffers->mBuffers[c].mData);
          // Past the end of the PCM the source gives silence; the read position keeps growing, and
          // the comparison with the size stays valid.
          for (uint32_t i = 0; i < n; ++i) out[i] = s->read + i < s->channel[c].size() ? s->channel[c][s->read + i] : 0.0f;
        }
        s->read += n;
        return 0;
      },
      &source);
  OvParametricEqualizer equalizer;
  OvSpatialMixer spatial;
  OvMultichannelMixerStage multichannel;
  // The slice limit scaled to the output rate: 4096 at 44.1 kHz, and 4096 * 96000 / 44100, cut to
  // 8916, at 96 kHz. The mixer reports the same number as its maximum.
  const uint32_t maxFrames = uint32_t(4096 * rate / 44100);
  equalizer.prepare(rate, 2, maxFrames);
  multichannel.prepare(rate);
  spatial.prepare(rate, 2048);
  if (surroundMode) {
    spatial.setUsesInternalReverb(true);
    spatial.setRenderingFlags(spatial.renderingFlags() | OvSpatialMixer::kRenderingFlagDistanceDiffusion);
    spatial.setGlobalReverbGain(-2);
  }
  // Applied at set-up and again once the SDK's graph is up, as the engine does.
  equalizer.setParameters(eq.bands(), eq.gain());
  equalizer.setParameters(eq.bands(), eq.gain());
  if (surroundMode) {
    spatial.setDistance(1);
    spatial.setAzimuth(eq.balance() * 90);
    spatial.setReverbRoomType(surround.reverbRoomType);
    spatial.setAttenuationCurve(surround.spatialMixerAttenuationCurve);
    spatial.setInputGain(surround.gain);
    spatial.setPlaybackRate(surround.playbackRate);
    spatial.setReverbBlend(surround.reverbBlend);
    spatial.setGlobalReverbGain(surround.globalReverbGain);
    spatial.setOcclusionAttenuation(surround.occlusionAttenuation);
    // Volume 0 to 1 becomes -40 to 0 dB, so 0.5 gives 40 * 0.5 - 40 = -20.
    spatial.setOutputGain(40 * volume - 40);
    // Replaces the reverb gain set three lines earlier. Volume has to come after the surround
    // parameters, or their -6 would stand instead of -20.
    spatial.setGlobalReverbGain(40 * volume - 40);
  } else {
    multichannel.setBalance(eq.balance());
    multichannel.setGain(volume);
  }
  std::vector<std::vector<float>> out(2, std::vector<float>(frames));
  std::vector<float> staged(2 * 4096);
  // Both channels share one buffer, the second starting at 4096. In surround mode only the first
  // half is used.
  float* stagedPointers[2] = {staged.data(), staged.data() + 4096};
  uint32_t done = 0;
  while (done < frames) {
    float* dest[2] = {out[0].data() + done, out[1].data() + done};
    uint32_t chunk;
    if (surroundMode) {
      // Limited by what is left, by the 2048 frames the stage was prepared for and by the device's
      // slice. With 5000 frames and slices of 1024 that is four full chunks and one of 904.
      chunk = std::min<uint32_t>({frames - done, 2048, slice});
      // The stage says how much input it needs for this many output frames; the converter must
      // deliver exactly that before the stage runs.
      const uint32_t need = spatial.inputFramesFor(chunk);
      converter.render(stagedPointers, need);
      spatial.process(stagedPointers[0], need, dest, chunk);
    } else {
      chunk = std::min<uint32_t>({frames - done, 4096, slice});
      converter.render(stagedPointers, chunk);
      multichannel.process(stagedPointers, 2, dest, chunk);
    }
    // The equaliser comes last in both modes and works in place on the finished stereo output.
    equalizer.process(dest, 2, chunk);
    done += chunk;
  }
  return out;
}

// Renders the same PCM twice, through the SDK's graph and through the bare stages, and demands
// equal samples. Settings are made before any PCM is pushed, so they also have to survive the
// building of the graph.
TEST(SpotifyAudioMixer, TheSdksPcmThroughTheMixerEqualsTheSamePcmRenderedOffline) {
  struct Case {
    const char* name;
    OvAudioMixerMode mode;
    double rate;
  };
  for (const Case& c : {Case{"surround, 44.1 kHz", OvAudioMixerMode3D, 44100},
                        Case{"multichannel, resampled to 96 kHz", OvAudioMixerModeMultichannel, 96000}}) {
    SCOPED_TRACE(c.name);
    SdkManagerRig rig;
    StreamingMixerHost host;
    host.mode = c.mode;
    host.outputRate = c.rate;
    host.mixer.setEqualizerEnabled(true);
    host.mixer.storeEqualizer(sdkTestEqualizer());
    host.mixer.setSurroundParams(sdkTestSurround());
    host.mixer.setVolume(0.5f);
    ASSERT_TRUE(rig.setUp({&StreamingMixerHost::outputBus, &StreamingMixerHost::initialized}, &host));
    // 6000 frames are pushed and only about 5000 source frames are played, so the converter can
    // read ahead without reaching the end of the PCM.
    const auto pcm = sdkSinePcm(6000);
    ASSERT_EQ(rig.sdk->pushPcm(pcm), 6000);
    ASSERT_EQ(host.attaches, 1);
    ASSERT_EQ(host.initialised, 1);
    // 5000 source frames expressed at the output rate: 5000 at 44.1 kHz, 10884 at 96 kHz.
    const uint32_t frames = uint32_t(5000 * c.rate / 44100);
    constexpr uint32_t kSlice = 1024;
    // The device pulls in slices of its own size.
    std::vector<std::vector<float>> output(2);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min<uint32_t>(kSlice, frames - done);
      auto slice = rig.sdk->renderOutput(n);
      for (int ch = 0; ch < 2; ++ch) output[ch].insert(output[ch].end(), slice[ch].begin(), slice[ch].end());
      done += n;
    }
    // Gets the same slice size as the device loop, so that both sides process blocks of equal
    // length.
    const auto expected = renderSdkPcmOffline(pcm, c.mode, c.rate, sdkTestEqualizer(), sdkTestSurround(), 0.5f, frames, kSlice);
    double energy = 0;
    for (int ch = 0; ch < 2; ++ch) {
      for (uint32_t i = 0; i < frames; ++i) {
        // Exact equality, with no tolerance. A reordered setting or calculation in either path can
        // fail here even when the difference is inaudible.
        ASSERT_EQ(output[ch][i], expected[ch][i]) << "channel " << ch << " frame " << i;
        energy += double(output[ch][i]) * output[ch][i];
      }
    }
    // Two silent renders would be equal as well, so the energy shows that the comparison was about
    // real sound.
    EXPECT_GT(energy, 0.01) << "sound came through";
  }
}

TEST(SpotifyAudioMixer, LayoutsAndParameterMapping) {
  // The equaliser node is appended only when it is enabled, and the direct mode has no nodes even
  // then.
  EXPECT_EQ(OvSpotifyAudioMixer::connectNodes(OvAudioMixerModeMultichannel, true),
            (std::vector<std::string>{"converter", "mixer", "equalizer"}));
  EXPECT_EQ(OvSpotifyAudioMixer::connectNodes(OvAudioMixerMode3D, false), (std::vector<std::string>{"converter", "3d-mixer"}));
  EXPECT_TRUE(OvSpotifyAudioMixer::connectNodes(OvAudioMixerModeDirect, true).empty());

  SdkManagerRig rig;
  StreamingMixerHost host;
  host.mode = OvAudioMixerMode3D;
  host.outputRate = 96000;
  ASSERT_TRUE(rig.setUp({&StreamingMixerHost::outputBus, &StreamingMixerHost::initialized}, &host));
  // A few frames are enough to make the SDK connect its graph; the stages are inspected after
  // that.
  rig.sdk->pushPcm(sdkSinePcm(16));
  EXPECT_EQ(host.mixer.maximumFramesPerSlice(), 8916u);
  EXPECT_EQ(host.mixer.converterOutputChannels(), 1u) << "the surround stage takes mono";
  host.mixer.setVolume(0.5f);
  // Output gain and reverb gain both follow the volume: 40 * 0.5 - 40 = -20.
  EXPECT_FLOAT_EQ(host.mixer.spatialStage().outputGain(), -20.0f);
  EXPECT_FLOAT_EQ(host.mixer.spatialStage().globalReverbGain(), -20.0f);
  EXPECT_TRUE(host.mixer.spatialStage().usesInternalReverb());
  EXPECT_TRUE(host.mixer.spatialStage().renderingFlags() & OvSpatialMixer::kRenderingFlagDistanceDiffusion);
  OvSurroundParams back{};
  host.mixer.setSurroundParams(sdkTestSurround());
  ASSERT_TRUE(host.mixer.getSurroundParams(&back));
  EXPECT_EQ(back.reverbRoomType, 3u);
  EXPECT_FLOAT_EQ(back.reverbBlend, 35);
  EXPECT_TRUE(back.nameView().empty());

  // The equaliser is only stored while switched off, and a record without bands touches nothing.
  host.mixer.setEqualizer(sdkTestEqualizer());
  EXPECT_EQ(host.mixer.equalizerStage().numberOfBands(), 0u);
  host.mixer.setEqualizerEnabled(true);
  host.mixer.setEqualizer(OvEqualizer{});
  EXPECT_EQ(host.mixer.equalizerStage().numberOfBands(), 0u);
  host.mixer.setEqualizer(sdkTestEqualizer());
  // The same record that left the stage without bands while the equaliser was off now arrives with
  // all four.
  EXPECT_EQ(host.mixer.equalizerStage().numberOfBands(), 4u);
  EXPECT_FLOAT_EQ(host.mixer.spatialStage().azimuth(), 22.5f);
}

TEST(SpotifyAudioController, AFormatChangeDuringTheGraphsSetUpIsReportedOnceAfterInitialising) {
  SdkManagerRig rig;
  StreamingMixerHost host;
  std::vector<std::string> log;
  host.log = &log;
  rig.reports.events.clear();
  ASSERT_TRUE(rig.setUp({&StreamingMixerHost::outputBus, &StreamingMixerHost::initialized}, &host));
  // Writes into the list the host also uses, which is what makes the order of initialising and
  // rate report visible.
  rig.manager.addCallbackChangeOutputSamplingrate([](void* p, int32_t r) {
    static_cast<std::vector<std::string>*>(p)->push_back("rate " + std::to_string(r)); }, &log);
  rig.sdk->pushPcm(sdkSinePcm(64));
  rig.sdk->pushPcm(sdkSinePcm(64));
  // Two pushes in the same format give one report, and it comes after the host's callback, when
  // the mixer is ready.
  EXPECT_EQ(log, (std::vector<std::string>{"initialised", "rate 44100"}));
  EXPECT_EQ(rig.manager.sampleRate(), 44100);
  EXPECT_EQ(rig.manager.bitCount(), 16);
  rig.sdk->format.sampleRate = 48000;
  rig.sdk->pushPcm(sdkSinePcm(64));
  EXPECT_EQ(log.back(), "rate 48000");

  // A refused connection leaves the controller uninitialised and the frames untaken.
  SdkManagerRig refused;
  CallbackStruct failing{[](uint32_t, OvSdkNode, uint32_t, OvSdkNode, OvSdkAudioGraph*, void*) -> int32_t { return -5; },
                         nullptr};
  // Set-up still succeeds, because the failing connection is met only when PCM arrives; the push
  // then takes 0 frames.
  ASSERT_TRUE(refused.setUp(failing));
  EXPECT_EQ(refused.sdk->pushPcm(sdkSinePcm(64)), 0);
}

TEST(SpotifyBridge, TimesBecomeMilliseconds) {
  SdkManagerRig rig;
  ASSERT_TRUE(rig.setUp());
  OvSpotifyBridge bridge(&rig.manager);
  rig.sdk->durationSeconds = 215.5;
  rig.sdk->positionSeconds = 12.3456;
  EXPECT_EQ(bridge.getDuration(), 215500u);
  // Fractions of a millisecond are cut off, not rounded: 12.3456 s is 12345.6 ms and gives 12345.
  EXPECT_EQ(bridge.getSeekPosition(), 12345u);
  // The opposite direction: milliseconds in, seconds to the SDK.
  bridge.seekTo(61500);
  EXPECT_EQ(rig.sdk->calls.back(), "seek 61.500000");
}

TEST(SpotifyEnginePath, TheEngineAttachesItsStreamingMixerAndItsReportsLeaveWithIt) {
  auto sdk = std::make_shared<FakePlaybackSdk>();
  // The engine goes through the shared manager, so the fake has to be in place before streaming is
  // set up.
  OvPlaybackSdk::setShared(sdk);
  {
    // The inner scope ends the engine's life before the last reports are sent, while the shared
    // manager lives on.
    OvAudioEngine engine(std::make_shared<OvVirtualEngineClock>());
    uint32_t reportedRate = 0;
    engine.setChangeOutputSamplingrateCallback([](void* c, uint32_t rate) { *static_cast<uint32_t*>(c) = rate; },
                                               &reportedRate);
    engine.setupStreaming("client", "token");
    ASSERT_EQ(sdk->pushPcm(sdkSinePcm(4096)), 4096);
    ASSERT_TRUE(engine.streamingMixer().isInitialized());
    EXPECT_EQ(engine.streamingMixer().inputFormat().mSampleRate, 44100);
    EXPECT_EQ(engine.streamingMixer().mode(), engine.mixerMode());
    EXPECT_EQ(reportedRate, uint32_t(engine.streamingMixer().outputFormat().mSampleRate));
    const auto out = sdk->renderOutput(512);
    double energy = 0;
    for (float v : out[0]) energy += double(v) * v;
    EXPECT_GT(energy, 0.01);

    // While the streaming source plays, the SDK's format report is the source's input format (the
    // output rate stays the graph's), and a track it starts is the current URL.
    engine.setStreamingActive();
    // Remembered before the format changes, to show that the 48 kHz report leaves the output rate
    // alone.
    const uint32_t outputRate = reportedRate;
    sdk->format.sampleRate = 48000;
    ASSERT_EQ(sdk->pushPcm(sdkSinePcm(64)), 64);
    OvSpotifyManager::sharedManager().sdkDidStartPlayingTrack("spotify:track:6rqhFgbbKwnb9MLmUQDhG6");
    // The track report reaches the engine through the main queue, so the current URL is read only
    // after draining it.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(reportedRate, outputRate) << "the source's rate was reported as the output rate";
    const tagOvAudioFormat input = engine.getInputFormat();
    EXPECT_EQ(input.sampleRate, 48000u);
    EXPECT_EQ(input.bitsPerSample, 16u);
    EXPECT_EQ(input.channels, 2u);
    EXPECT_EQ(engine.dataSource().string(), "spotify:track:6rqhFgbbKwnb9MLmUQDhG6");
    EXPECT_THROW(engine.setupStreaming("client", "token"), std::runtime_error) << "set up once";
    engine.setupStreaming("client", nullptr);  // closes
    EXPECT_FALSE(OvSpotifyManager::sharedManager().isSetUp());
  }
  // An engine that is gone hears nothing more (the sanitizer would see a report reach it).
  OvSpotifyManager::sharedManager().sendFinishPlaying();
  OvSpotifyManager::sharedManager().sdkDidChangePlaybackStatus(true);
  // Takes the fake out again so that later tests do not find it as the shared SDK.
  OvPlaybackSdk::setShared(nullptr);
}

}  // namespace
