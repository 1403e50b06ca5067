// The audio session over a scripted backend: which output is current, which route-change
// reason a hot-plug or jack event gives, the stored user choice, and the accessory registry.
#include "platform/AudioSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "fakes/FakeAudioBackend.h"
#include "platform/UserDefaults.h"
#include "support/Waits.h"

namespace {

using platform::AudioPortType;
using platform::AudioSession;
using Reason = AudioSession::RouteChangeReason;

// Ports are told apart by uid. The analog output keeps this uid when headphones go in and only its
// type changes, so the jack steps below find the same port with another type.
const auto kSpeaker = FakeAudioBackend::port("alsa:PCH:0", "HDA Intel PCH: ALC257 Analog",
                                             AudioPortType::BuiltInSpeaker);
const auto kServer = FakeAudioBackend::port("alsa:default", "PipeWire", AudioPortType::SoundServer);
const auto kHdmi = FakeAudioBackend::port("alsa:PCH:3", "HDA Intel PCH: HDMI 0", AudioPortType::Hdmi);
const auto kDac = FakeAudioBackend::port("usb:20b1:3008:brevant:VX-P57:1:0", "VX-P57",
                                         AudioPortType::UsbAudio);
// A second USB device, needed to show that between two of the same kind the position in the list
// decides.
const auto kDac2 = FakeAudioBackend::port("usb:0d8c:0001::USB Audio::0", "USB Audio",
                                          AudioPortType::UsbAudio);

struct AudioSessionRoute : testing::Test {
  AudioSessionRoute() {
    auto owned = std::make_unique<FakeAudioBackend>();
    // The raw pointer is taken before ownership moves into the session. It lets the tests drive
    // the fake afterwards and is valid only as long as the backend the session owns.
    backend = owned.get();
    // The ports must be set before the session is made: its first read takes them, and the fixture
    // sends no change event that would bring them in later.
    backend->setPorts({kSpeaker, kHdmi});
    session.emplace(std::move(owned));
    // Registered after the session has its first outputs, so a test starts with no reasons
    // recorded.
    observation = session->addRouteChangeObserver([this](Reason r) { reasons.push_back(r); });
  }
  // No output gives an empty string, which lets a test expect "nothing is current" with the same
  // comparison as a uid.
  std::string currentUid() const {
    const auto outputs = session->currentRouteOutputs();
    return outputs.empty() ? "" : outputs.front().uid;
  }

  FakeAudioBackend* backend = nullptr;
  std::optional<AudioSession> session;
  std::vector<Reason> reasons;
  // Declared last, so it is destroyed first: the observer is gone before the vector it writes to
  // and before the session.
  AudioSession::Observation observation;
};

}  // namespace

TEST(AudioDeviceSession, CurrentOutputIsTheChoiceElseTheSoundServerElseUsbElseAnalogElseTheFirst) {
  struct Case {
    const char* what;
    std::vector<platform::AudioPort> ports;
    std::string preferred;
    // An index into the ports of the row, with -1 for an empty list. For HDMI followed by the
    // speaker and no choice the answer is 1, as analog ranks above HDMI.
    int expected;
  };
  const Case cases[] = {
      {"no sound card", {}, "", -1},
      {"USB beats the speaker listed first", {kSpeaker, kHdmi, kDac}, "", 2},
      {"the first of two USB devices", {kDac2, kDac}, "", 0},
      {"analog beats HDMI listed first", {kHdmi, kSpeaker}, "", 1},
      {"HDMI alone", {kHdmi}, "", 0},
      {"the stored choice wins", {kSpeaker, kHdmi, kDac}, kHdmi.uid, 1},
      {"a choice not connected falls back to the rule", {kSpeaker, kHdmi}, kDac.uid, 0},
      // On a desktop the sound server's device is where sound goes until a DAC is chosen.
      {"the sound server beats a USB DAC", {kDac, kSpeaker, kServer}, "", 2},
      {"a chosen DAC beats the sound server", {kServer, kDac}, kDac.uid, 1},
      {"a chosen DAC gone: the sound server", {kServer, kSpeaker}, kDac.uid, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AudioSession::chooseCurrentOutput(c.ports, c.preferred), c.expected) << c.what;
}

// The steps build on each other: each one starts from the ports and the current output its
// predecessor left, so rows cannot be reordered or removed alone. A reason tells more than whether
// the current output moved: HDMI coming back counts as a new device although the DAC stays
// current, while HDMI leaving at that time is only a configuration change.
TEST_F(AudioSessionRoute, HotPlugEventsGiveTheReasonsOfAPhoneRoute) {
  ASSERT_TRUE(backend->isWatched());
  ASSERT_EQ(currentUid(), kSpeaker.uid);
  struct Step {
    const char* what;
    std::function<void(FakeAudioBackend&)> change;
    // Empty when the event must stay silent, as when the backend reports a change but its ports
    // are the same as before.
    std::optional<Reason> expected;
    std::string current;
  };
  const Step steps[] = {
      {"an event without a change", [](auto&) {}, std::nullopt, kSpeaker.uid},
      {"USB DAC plugged", [](auto& b) { b.plug(kDac); }, Reason::NewDeviceAvailable, kDac.uid},
      {"HDMI pulled while the DAC plays", [](auto& b) { b.pull(kHdmi.uid); },
       Reason::RouteConfigurationChange, kDac.uid},
      {"HDMI back", [](auto& b) { b.plug(kHdmi); }, Reason::NewDeviceAvailable, kDac.uid},
      {"USB DAC pulled", [](auto& b) { b.pull(kDac.uid); }, Reason::OldDeviceUnavailable,
       kSpeaker.uid},
      {"headphones into the jack",
       [](auto& b) { b.setType(kSpeaker.uid, AudioPortType::Headphones); },
       Reason::NewDeviceAvailable, kSpeaker.uid},
      {"headphones out of the jack",
       [](auto& b) { b.setType(kSpeaker.uid, AudioPortType::BuiltInSpeaker); },
       Reason::OldDeviceUnavailable, kSpeaker.uid},
      {"every output gone", [](auto& b) { b.setPorts({}); }, Reason::OldDeviceUnavailable, ""},
      {"a card arrives", [](auto& b) { b.plug(kHdmi); }, Reason::NewDeviceAvailable, kHdmi.uid},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    reasons.clear();
    // Changing the fake's ports tells the session nothing by itself; the event on the next line
    // makes it read them again. The checks follow at once, so the reasons must have been delivered
    // by the time that call returns.
    step.change(*backend);
    backend->emitChange();
    if (step.expected) {
      // One event may give one reason only. Stopping here also protects the element access below.
      ASSERT_EQ(reasons.size(), 1u);
      EXPECT_EQ(reasons[0], *step.expected);
    } else {
      EXPECT_TRUE(reasons.empty());
    }
    EXPECT_EQ(currentUid(), step.current);
  }
}

TEST_F(AudioSessionRoute, TheUsersChoiceIsStoredAndOutlivesTheSession) {
  // With the DAC present the rule alone would pick the DAC. HDMI becoming current below can
  // therefore come only from the user's choice.
  backend->plug(kDac);
  backend->emitChange();
  ASSERT_EQ(currentUid(), kDac.uid);
  reasons.clear();

  session->setPreferredOutput(kHdmi.uid);
  EXPECT_EQ(currentUid(), kHdmi.uid);
  // A choice made by the user reports itself as an override, not as a device that came or went,
  // since the ports are unchanged.
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], Reason::Override);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(AudioSession::kPreferredOutputKey),
            kHdmi.uid);

  // A new session (the next start) finds the stored choice.
  auto next = std::make_unique<FakeAudioBackend>();
  // The second session has a backend of its own and shares just the stored defaults with the
  // first. The DAC is in its list so that the rule without the stored choice would give another
  // answer.
  next->setPorts({kSpeaker, kHdmi, kDac});
  AudioSession restarted(std::move(next));
  ASSERT_EQ(restarted.currentRouteOutputs().size(), 1u);
  EXPECT_EQ(restarted.currentRouteOutputs().front().uid, kHdmi.uid);

  // The chosen output unplugged: the rule applies; plugged again: it is current again.
  backend->pull(kHdmi.uid);
  backend->emitChange();
  // The missing output does not erase the choice. It is set aside while its uid is absent, which
  // is why HDMI returns below without being chosen again.
  EXPECT_EQ(currentUid(), kDac.uid);
  backend->plug(kHdmi);
  backend->emitChange();
  EXPECT_EQ(currentUid(), kHdmi.uid);

  // An empty uid withdraws the choice, and the rule picks the DAC although HDMI is still
  // connected.
  session->setPreferredOutput("");
  EXPECT_EQ(currentUid(), kDac.uid);
}

TEST_F(AudioSessionRoute, BusyAndProbeConcernTheCurrentOutputOnly) {
  backend->setAcceptedRates(kSpeaker.uid, {44100, 48000});
  // HDMI is held but the speaker is current, so this must not count as other audio playing.
  backend->setHeldByAnotherProgram(kHdmi.uid, true);
  EXPECT_FALSE(session->isOtherAudioPlaying());
  const uint32_t rates[] = {96000, 48000, 44100};
  auto probe = session->probeCurrentOutputRates(rates);
  EXPECT_EQ(probe.status, platform::AudioRateProbe::Status::Ok);
  // The rates come back in the order of the request, not in the order the device lists them, and
  // 96000 drops out. The extra parentheses keep the comma inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(probe.rates, (std::vector<uint32_t>{48000, 44100}));

  backend->setHeldByAnotherProgram(kSpeaker.uid, true);
  EXPECT_TRUE(session->isOtherAudioPlaying());
  // A held device reports Busy rather than Ok with no rates, so a caller can tell "try later" from
  // "accepts none of these".
  EXPECT_EQ(session->probeCurrentOutputRates(rates).status, platform::AudioRateProbe::Status::Busy);

  backend->setPorts({});
  backend->emitChange();
  // Without an output nothing can be held by others, even though the speaker was still marked as
  // held a moment ago.
  EXPECT_FALSE(session->isOtherAudioPlaying());
  EXPECT_EQ(session->probeCurrentOutputRates(rates).status,
            platform::AudioRateProbe::Status::Unavailable);
}

TEST_F(AudioSessionRoute, ObserversStopWithTheirObservationAndAccessoriesAreTracked) {
  // Letting go of the observation ends the callbacks. The DAC plugged next would otherwise record
  // a reason, as it does in the hot-plug test.
  observation.reset();
  backend->plug(kDac);
  backend->emitChange();
  EXPECT_TRUE(reasons.empty());

  std::vector<std::pair<std::string, bool>> events;
  auto accessories = session->addAccessoryObserver(
      [&](const platform::AudioAccessory& a, bool connected) { events.emplace_back(a.name, connected); });
  const platform::AudioAccessory earphones{"VX-T47", "brevant", "1.2.0", "2"};
  session->accessoryDidConnect(earphones);
  ASSERT_EQ(session->connectedAccessories().size(), 1u);
  EXPECT_EQ(session->connectedAccessories().front(), earphones);
  // A name that is not registered must be ignored without an event; the event list below would
  // otherwise have a third entry.
  session->accessoryDidDisconnect("not connected");
  session->accessoryDidDisconnect("VX-T47");
  EXPECT_TRUE(session->connectedAccessories().empty());
  EXPECT_EQ(events, (std::vector<std::pair<std::string, bool>>{{"VX-T47", true}, {"VX-T47", false}}));

  // Preferred rate and IO buffer duration are kept for the next open.
  session->setPreferredSampleRate(352800);
  session->setPreferredIOBufferDuration(4096.0 / 44100.0);
  EXPECT_EQ(session->preferredSampleRate(), 352800u);
  EXPECT_DOUBLE_EQ(session->preferredIOBufferDuration(), 4096.0 / 44100.0);
}

// The first caller is the window's thread: a read of the outputs that never answers (ALSA's open
// of a sound server that accepts and never speaks) must not hold it; the outputs come when the
// read does, told as a device that arrived.
TEST(AudioDeviceSession, AFirstReadThatDoesNotAnswerComesLaterAsAnArrival) {
  auto owned = std::make_unique<FakeAudioBackend>();
  FakeAudioBackend* backend = owned.get();
  backend->setPorts({kSpeaker, kServer});
  // Reads are held before the session exists, so its very first read is the one that hangs.
  backend->holdReads(true);
  // The session is made on another thread so that a constructor that waits for the read shows up
  // as a timeout here instead of hanging the test.
  auto made = std::async(std::launch::async, [&] { return std::make_unique<AudioSession>(std::move(owned)); });
  const bool returned = made.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  // The read must be released before the assertion can leave the test: the destructor of a future
  // from std::async waits for its task, which would never end while reads are held.
  if (!returned) backend->holdReads(false);
  ASSERT_TRUE(returned) << "making the session waited for the outputs' read";
  std::unique_ptr<AudioSession> session = made.get();
  EXPECT_TRUE(session->availableOutputs().empty());
  EXPECT_TRUE(session->currentRouteOutputs().empty());

  // The reason may arrive on another thread, so the vector is guarded and the wait has something
  // to wake it. All three are declared before the observation and so outlive it.
  std::mutex mutex;
  std::condition_variable told;
  std::vector<Reason> reasons;
  auto observation = session->addRouteChangeObserver([&](Reason r) {
    std::lock_guard lock(mutex);
    reasons.push_back(r);
    told.notify_all();
  });
  // Released only once the observer is registered, otherwise the arrival could pass before anyone
  // listens.
  backend->holdReads(false);
  {
    std::unique_lock lock(mutex);
    // The predicate covers a reason that came before the wait began, and a wakeup without cause.
    ASSERT_TRUE(told.wait_for(lock, testsupport::kHangLimit, [&] { return !reasons.empty(); }));
    EXPECT_EQ(reasons, std::vector<Reason>{Reason::NewDeviceAvailable});
  }
  ASSERT_EQ(session->currentRouteOutputs().size(), 1u);
  // The server stands second in the list and is current all the same, so the late answer goes
  // through the same rule as an early one.
  EXPECT_EQ(session->currentRouteOutputs().front().uid, kServer.uid);
  EXPECT_EQ(session->availableOutputs().size(), 2u);

  // A session gone before its read answers is not touched by the answer.
  auto second = std::make_unique<FakeAudioBackend>();
  FakeAudioBackend* secondBackend = second.get();
  secondBackend->setPorts({kServer});
  secondBackend->holdReads(true);
  // An optional, so that the session can be made on the other thread and destroyed on this one at
  // a chosen moment.
  std::optional<AudioSession> shortLived;
  auto makeShort = std::async(std::launch::async, [&] { shortLived.emplace(std::move(second)); });
  const bool shortReturned = makeShort.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  if (!shortReturned) secondBackend->holdReads(false);
  ASSERT_TRUE(shortReturned);
  // Waits for the other thread to finish with the optional before it is reset here, and passes on
  // an exception from the constructor.
  makeShort.get();
  // The order is the point of this part: the session goes while its read is still held, and the
  // answer is let through only afterwards.
  shortLived.reset();
  secondBackend->holdReads(false);
}
