/*
 * Checks how a UPnP device turns calls such as play, seek, volume and browse into action posts,
 * and how the answers come back as records or errors. The fixture puts a fake poster beneath a
 * real device: it logs what is posted, and a script set by the test decides success and fills the
 * outputs. Posts run off the main thread while handlers arrive on it, so a test starts a call and
 * then turns the main run loop until its handler has run. The log grows through a whole test, so
 * several tests read its size first and compare the difference.
 */
#include "playback/upnp/UPnPDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "fakes/FakeUPnPStack.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "didl/UPnPUtil.h"
#include "didl/XmlParser.h"
#include "playback/upnp/stack/UPnPDescriptionParser.h"

namespace {

using namespace std::chrono_literals;
using Post = FakeUPnPActionPoster::Post;

// Turns the main run loop until the condition holds, and returns false if that takes more than 10
// s. Handlers are delivered on the main thread, so blocking it in a plain wait would keep them
// from running at all.
bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, 10s);
}

// GoogleTest builds a new fixture for each test, so the post log, the script and the failure start
// fresh and nothing carries over between tests.
struct DeviceFixture : ::testing::Test {
  // Shared by the devices a test makes, so posts of a renderer and a server land in one log in the
  // order they were made.
  std::shared_ptr<FakeUPnPActionPoster> poster = std::make_shared<FakeUPnPActionPoster>();

  // Wraps the description in a stack device that posts through the shared poster. Passing false
  // for hasMutex gives a stack device without its lock, on which actions must fail before posting.
  std::shared_ptr<UPnPDevice> make(UPnPStackDeviceDescription description, bool hasMutex = true) {
    return UPnPDevice::deviceWithDevice(std::make_shared<UPnPStackDevice>(std::move(description), poster, hasMutex));
  }
  // Calls return separate devices with equal values, so a test can remove one and still use
  // another.
  std::shared_ptr<UPnPDevice> renderer() { return make(FakeUPnPServices::renderer("uuid:r", "Renderer")); }

  // Runs `start` with a handler and waits for the handler, checking it ran once, on the main thread.
  struct Outcome {
    // Starts as failure without an error, so a handler that does not run cannot pass for a
    // success.
    bool success = false;
    std::optional<platform::Error> error;
  };
  // Makes an asynchronous action look synchronous: it starts the action, pumps the main loop until
  // the handler has counted itself, then returns what the handler was given. The handler writes to
  // locals of this call, which is why the wait comes before the return.
  Outcome run(const std::function<void(UPnPDevice::Handler)>& start) {
    Outcome outcome;
    int calls = 0;
    start([&](bool success, std::optional<platform::Error> error) {
      EXPECT_TRUE(platform::MainQueue::isMainThread());
      ++calls;
      outcome = {success, std::move(error)};
    });
    EXPECT_TRUE(runUntil([&] { return calls > 0; }));
    // The loop stops as soon as the count leaves zero, so this catches a handler called twice in
    // the same stretch of loop work, for instance once per failed attempt.
    EXPECT_EQ(calls, 1);
    return outcome;
  }
};

}  // namespace

TEST(UPnPDeviceTimeTest, SeekTargetsAndTimeTexts) {
  // Fractions are cut, not rounded: 59.9 gives 59 seconds. 3725 is 1 h (3600) + 2 min (120) + 5 s.
  // Hours are neither padded nor wrapped at a day, so 360000 / 3600 stays 100, and a negative
  // position becomes zero.
  const std::pair<double, const char*> targets[] = {
      {59.9, "0:00:59"}, {3725, "1:02:05"}, {7200, "2:00:00"}, {205, "0:03:25"}, {63.7, "0:01:03"},
      {0, "0:00:00"},    {360000, "100:00:00"}, {-3, "0:00:00"},
  };
  for (const auto& [position, text] : targets) EXPECT_EQ(UPnPDevice::seekTargetFromPosition(position), text) << position;

  // Just the last three fields count: 1:2:3:4 drops the leading 1 and gives 2 * 3600 + 3 * 60 + 4
  // = 7384. Fewer fields are read from the right, so 02:05 is 125. Fractions of a second are
  // dropped, and a field that is no number adds zero.
  const std::pair<const char*, double> times[] = {
      {"1:2:3:4", 7384}, {"02:05", 125}, {"45", 45}, {"", 0}, {"1:02:05.500", 3725}, {"0:03:25.000", 205},
      {"x:05", 5},
  };
  for (const auto& [text, seconds] : times) EXPECT_EQ(UPnPUtil::timeIntervalFromTime(text), seconds) << text;
}

TEST_F(DeviceFixture, EachActionSendsItsArguments) {
  auto device = renderer();
  auto server = make(FakeUPnPServices::server("uuid:s", "Server"));
  struct Case {
    const char* what;
    // Takes the plain success-and-error handler. Actions that also deliver a value, such as
    // getVolume, are wrapped in a lambda that drops the value, so one loop can drive every row.
    std::function<void(UPnPDevice::Handler)> start;
    const char* serviceType;
    const char* action;
    // The whole dictionary is compared, so an extra argument fails the row as much as a missing
    // one. Numbers are expected in decimal text; the count 4294967295 is the largest 32-bit
    // unsigned value and would show up as -1 if it passed through a signed type.
    platform::Dictionary arguments;
  };
  const Case cases[] = {
      {"set URI without metadata",
       [&](auto done) { device->setAVTransportURI("http://10.77.0.2/a & b.flac", "", 0, done); },
       "urn:schemas-upnp-org:service:AVTransport:1", "SetAVTransportURI",
       {{"InstanceID", "0"}, {"CurrentURI", "http://10.77.0.2/a & b.flac"}, {"CurrentURIMetaData", ""}}},
      {"set URI with metadata", [&](auto done) { device->setAVTransportURI("u", "<DIDL-Lite/>", 0, done); },
       "urn:schemas-upnp-org:service:AVTransport:1", "SetAVTransportURI",
       {{"InstanceID", "0"}, {"CurrentURI", "u"}, {"CurrentURIMetaData", "<DIDL-Lite/>"}}},
      {"play", [&](auto done) { device->play(0, done); }, "urn:schemas-upnp-org:service:AVTransport:1", "Play",
       {{"InstanceID", "0"}, {"Speed", "1"}}},
      {"stop", [&](auto done) { device->stop(0, done); }, "urn:schemas-upnp-org:service:AVTransport:1", "Stop",
       {{"InstanceID", "0"}}},
      {"pause", [&](auto done) { device->pause(0, done); }, "urn:schemas-upnp-org:service:AVTransport:1", "Pause",
       {{"InstanceID", "0"}}},
      {"seek", [&](auto done) { device->relativeSeek(3725.9, 0, done); }, "urn:schemas-upnp-org:service:AVTransport:1",
       "Seek", {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "1:02:05"}}},
      {"set volume", [&](auto done) { device->setVolume(37, done); },
       "urn:schemas-upnp-org:service:RenderingControl:1", "SetVolume",
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "37"}}},
      {"get volume", [&](auto done) { device->getVolume([done](bool s, int64_t, auto e) { done(s, e); }); },
       "urn:schemas-upnp-org:service:RenderingControl:1", "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}}},
      {"position", [&](auto done) { device->getPositionInfo(0, [done](bool s, auto, auto e) { done(s, e); }); },
       "urn:schemas-upnp-org:service:AVTransport:1", "GetPositionInfo", {{"InstanceID", "0"}}},
      {"transport", [&](auto done) { device->getTransportInfo(0, [done](bool s, auto, auto e) { done(s, e); }); },
       "urn:schemas-upnp-org:service:AVTransport:1", "GetTransportInfo", {{"InstanceID", "0"}}},
      {"browse the root by an empty id",
       [&](auto done) { server->browseAtObjectId("", 0, 50, 50, [done](bool s, auto, auto e) { done(s, e); }); },
       "urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
       {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}, {"Filter", "*"}, {"StartingIndex", "50"},
        {"RequestedCount", "50"}}},
      {"browse a container",
       [&](auto done) { server->browseAtObjectId("1$4", 0, 0, 4294967295u, [done](bool s, auto, auto e) { done(s, e); }); },
       "urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
       {{"ObjectID", "1$4"}, {"BrowseFlag", "BrowseDirectChildren"}, {"Filter", "*"}, {"StartingIndex", "0"},
        {"RequestedCount", "4294967295"}}},
  };
  for (const Case& c : cases) {
    const size_t before = poster->posts().size();
    const Outcome outcome = run(c.start);
    EXPECT_TRUE(outcome.success) << c.what;
    const std::vector<Post> posts = poster->posts();
    // Exactly one new post must exist before the last one is examined; otherwise the checks below
    // could read the post of an earlier row.
    ASSERT_EQ(posts.size(), before + 1) << c.what;
    EXPECT_EQ(posts.back().serviceType, c.serviceType) << c.what;
    EXPECT_EQ(posts.back().action, c.action) << c.what;
    EXPECT_EQ(posts.back().arguments, c.arguments) << c.what;
  }
}

TEST_F(DeviceFixture, RetriesAreImmediateAndCounted) {
  auto device = renderer();
  struct Case {
    const char* what;
    int retryCount;
    int failuresBeforeSuccess;
    bool success;
    // Counts the first post as well as the repeats, so three retries that all fail make 1 + 3 = 4.
    size_t attempts;
  } const cases[] = {
      {"no retry, success", 0, 0, true, 1},
      {"no retry, failure", 0, 1, false, 1},
      {"three retries, all fail", 3, 100, false, 4},
      {"three retries, third attempt succeeds", 3, 2, true, 3},
      {"one retry, success at once", 1, 0, true, 1},
  };
  for (const Case& c : cases) {
    // Held by a shared pointer because the script keeps its own copy of it after this iteration
    // ends, and atomic because the script runs on the posting thread.
    auto failures = std::make_shared<std::atomic<int>>(c.failuresBeforeSuccess);
    // fetch_sub returns the value before the subtraction. Starting at 2, the attempts see 2, 1 and
    // 0, so two fail and the third succeeds; starting at 0, the first one succeeds.
    poster->setScript([failures](const Post&, platform::Dictionary&) { return failures->fetch_sub(1) <= 0; });
    const size_t before = poster->posts().size();
    const Outcome outcome = run([&](auto done) { device->play(c.retryCount, done); });
    EXPECT_EQ(outcome.success, c.success) << c.what;
    // Checked after the handler has run, so it also shows that the retries happen before the
    // handler is told, and that the handler hears just the final result.
    EXPECT_EQ(poster->posts().size() - before, c.attempts) << c.what;
    if (!c.success) {
      ASSERT_TRUE(outcome.error) << c.what;
      EXPECT_EQ(outcome.error->domain, UPnPFailedActionPostErrorDomain) << c.what;
      EXPECT_EQ(outcome.error->code, 1) << c.what;  // the stack's own code
    }
  }
  // Volume actions are never repeated.
  poster->setScript([](const Post&, platform::Dictionary&) { return false; });
  const size_t before = poster->posts().size();
  EXPECT_FALSE(run([&](auto done) { device->setVolume(5, done); }).success);
  // One post despite the failure: setVolume takes no retry count, unlike play.
  EXPECT_EQ(poster->posts().size() - before, 1u);
}

// A fault (a renderer still changing state answers 701) is asked again like a post that got no
// answer, and keeps the device's code; a device that took the request and hung is not asked again
// (each try would wait its whole limit again).
TEST_F(DeviceFixture, FaultsKeepTheirCodeAndOnlyAHungDeviceIsNotRetried) {
  auto device = renderer();
  struct Case {
    const char* what;
    platform::Error failure;
    size_t attempts;
    // Says whether the error handed to the caller must carry the device's own timed-out key. The
    // stack marks the hang under a different key, so the mark has to be carried over.
    bool timedOut = false;
  } const cases[] = {
      {"fault 701", {UPnPDescriptionParser::kFaultErrorDomain, 701, "Transition not available", {}}, 4},
      {"fault 714", {UPnPDescriptionParser::kFaultErrorDomain, 714, "Illegal MIME-type", {}}, 4},
      {"no answer", {"UPnPSoapErrorDomain", 503, "HTTP status 503", {}}, 4},
      {"hung device",
       {"UPnPHttpErrorDomain", 28, "no answer from the device within 30 s: http://x/ctl", {{UPnPStackTimedOutKey, true}}},
       1,
       true},
  };
  for (const Case& c : cases) {
    poster->setScript([](const Post&, platform::Dictionary&) { return false; });
    poster->setFailure(c.failure);
    const size_t before = poster->posts().size();
    // All rows ask for three retries, so a row with one attempt shows that the timed-out mark
    // overrides the count.
    const Outcome outcome = run([&](auto done) { device->play(3, done); });
    EXPECT_FALSE(outcome.success) << c.what;
    EXPECT_EQ(poster->posts().size() - before, c.attempts) << c.what;
    ASSERT_TRUE(outcome.error) << c.what;
    // The domain is replaced by the device's own while code and description pass through
    // unchanged. Callers can therefore test one domain and still tell a 701 from a 714.
    EXPECT_EQ(outcome.error->domain, UPnPFailedActionPostErrorDomain) << c.what;
    EXPECT_EQ(outcome.error->code, c.failure.code) << c.what;
    EXPECT_EQ(outcome.error->description, c.failure.description) << c.what;
    EXPECT_EQ(outcome.error->userInfo.count(UPnPTimedOutKey) > 0, c.timedOut) << c.what;
  }
  // A passing fault: the second attempt is taken.
  auto faults = std::make_shared<std::atomic<int>>(1);
  // The counter starts at 1: the first post sees 1 and fails, the second sees 0 and succeeds,
  // which makes the two posts expected below.
  poster->setScript([faults](const Post&, platform::Dictionary&) { return faults->fetch_sub(1) <= 0; });
  poster->setFailure({UPnPDescriptionParser::kFaultErrorDomain, 701, "Transition not available", {}});
  const size_t before = poster->posts().size();
  EXPECT_TRUE(run([&](auto done) { device->play(3, done); }).success);
  EXPECT_EQ(poster->posts().size() - before, 2u);
}

// Numbers the actions cannot carry are clamped or refused before anything is posted.
TEST_F(DeviceFixture, VolumeAndSeekNumbersAreBounded) {
  auto device = renderer();
  // With no script set, the poster answers posts with success.
  poster->setScript(nullptr);
  struct Case {
    uint64_t volume;
    const char* sent;
  } const volumes[] = {{0, "0"}, {55, "55"}, {100, "100"}, {101, "100"}, {UINT64_MAX, "100"}};
  // 100 is the top of the range, so 101 and the largest 64-bit value are both sent as 100. The
  // request still succeeds, since a volume that is too high is lowered and not refused.
  for (const Case& c : volumes) {
    EXPECT_TRUE(run([&](auto done) { device->setVolume(c.volume, done); }).success) << c.volume;
    EXPECT_EQ(poster->posts().back().arguments.at("DesiredVolume").toString(), c.sent) << c.volume;
  }
  const size_t before = poster->posts().size();
  // -0.5 is the telling value: cut to whole seconds it would become 0 and seek to the start, so
  // the sign has to be tested before the conversion. NaN compares false with everything and needs
  // a test of its own.
  for (double bad : {-1.0, -0.5, std::nan(""), double(INFINITY), -double(INFINITY)}) {
    const Outcome outcome = run([&](auto done) { device->relativeSeek(bad, 0, done); });
    EXPECT_FALSE(outcome.success) << bad;
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, UPnPInvalidArgumentErrorDomain);
  }
  // The refused seeks still called their handlers, yet none of them reached the poster.
  EXPECT_EQ(poster->posts().size(), before);
  // The text form caps large positions at 999999 s: 277 * 3600 + 46 * 60 + 39 = 997200 + 2760 +
  // 39. Without a cap, converting 1e300 to an integer would be undefined behaviour.
  EXPECT_EQ(UPnPDevice::seekTargetFromPosition(1e300), "277:46:39");
}

TEST_F(DeviceFixture, WhatCannotBePostedFailsWithItsDomain) {
  auto device = renderer();
  auto server = make(FakeUPnPServices::server("uuid:s", "Server"));
  auto lockless = make(FakeUPnPServices::renderer("uuid:n", "No lock"), false);
  auto removed = renderer();
  // Removed before any action starts, so play finds no service to post to, and its three retries
  // do not change that.
  removed->remove();
  struct Case {
    const char* what;
    std::function<void(UPnPDevice::Handler)> start;
    const char* domain;
  } const cases[] = {
      {"no such service", [&](auto done) { server->play(0, done); }, UPnPNotFoundServiceErrorDomain},
      {"removed, with retries", [&](auto done) { removed->play(3, done); }, UPnPNotFoundServiceErrorDomain},
      {"stack device without a lock", [&](auto done) { lockless->stop(0, done); }, UPnPNotFoundServiceErrorDomain},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.start);
    EXPECT_FALSE(outcome.success) << c.what;
    ASSERT_TRUE(outcome.error) << c.what;
    EXPECT_EQ(outcome.error->domain, c.domain) << c.what;
  }
  // Has to come before the next device is used, as it covers the whole log and not a difference.
  EXPECT_TRUE(poster->posts().empty());

  UPnPStackDeviceDescription noSetVolume = FakeUPnPServices::renderer("uuid:v", "Fixed volume");
  // Index 1 is the rendering control service in this description. Its replacement lacks SetVolume,
  // so the service is found and the action is not, which must give a different error domain from a
  // missing service.
  noSetVolume.services[1] = FakeUPnPServices::renderingControl(false);
  auto fixed = make(noSetVolume);
  const Outcome outcome = run([&](auto done) { fixed->setVolume(3, done); });
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain, UPnPNotFoundActionErrorDomain);

  // A removed device keeps its values but no live service or icon.
  EXPECT_EQ(removed->friendlyName(), "Renderer");
  EXPECT_TRUE(removed->isRemoved());
  EXPECT_EQ(removed->serviceOfServiceType("AVTransport"), nullptr);
  // Removal acts on one device: this one was built from the same description and keeps its
  // service. The lookup accepts the short name although the posts carry the full service type.
  EXPECT_NE(device->serviceOfServiceType("AVTransport"), nullptr);
}

TEST_F(DeviceFixture, AnswersBecomeRecords) {
  auto device = renderer();
  // One script serves three different queries, so it picks the outputs by action name. The values
  // are texts, as a device sends them, and the records do the conversion.
  poster->setScript([](const Post& post, platform::Dictionary& outputs) {
    if (post.action == "GetPositionInfo") outputs = {{"RelTime", "0:01:03"}, {"TrackURI", "http://x/1.flac"}};
    if (post.action == "GetTransportInfo") outputs = {{"CurrentTransportState", "PAUSED_PLAYBACK"}, {"CurrentTransportStatus", "OK"}, {"CurrentSpeed", "1"}};
    if (post.action == "GetVolume") outputs = {{"CurrentVolume", "42"}};
    return true;
  });
  std::shared_ptr<UPnPPositionInfo> position;
  std::shared_ptr<UPnPTransportInfo> transport;
  // -1 marks that no answer has come yet; 0 would not do, since it is a valid volume and also what
  // a failed query reports.
  int64_t volume = -1;
  device->getPositionInfo(0, [&](bool, auto info, auto) { position = info; });
  device->getTransportInfo(0, [&](bool, auto info, auto) { transport = info; });
  device->getVolume([&](bool, int64_t value, auto) { volume = value; });
  // The three queries are started together and may finish in any order, so the wait ends when all
  // of them have left their initial values.
  ASSERT_TRUE(runUntil([&] { return position && transport && volume >= 0; }));
  EXPECT_EQ(position->relTime(), "0:01:03");
  EXPECT_EQ(position->trackURI(), "http://x/1.flac");
  EXPECT_EQ(transport->currentTransportState(), UPnPTransportState::PausedPlayback);
  EXPECT_EQ(transport->currentTransportStatus(), UPnPTransportStatus::Ok);
  EXPECT_EQ(transport->currentSpeed(), "1");
  EXPECT_EQ(volume, 42);

  // Failed queries: no position, a transport info of nothing, volume 0.
  poster->setScript([](const Post&, platform::Dictionary&) { return false; });
  // Separate flags are needed here because a failed answer, a null position or volume 0, looks the
  // same as no answer yet.
  bool positionDone = false, transportDone = false, volumeDone = false;
  device->getPositionInfo(0, [&](bool success, auto info, auto) {
    EXPECT_FALSE(success);
    EXPECT_EQ(info, nullptr);
    positionDone = true;
  });
  device->getTransportInfo(0, [&](bool success, auto info, auto) {
    EXPECT_FALSE(success);
    // A failed assertion leaves just this lambda, before its flag is set, so the wait below then
    // times out and ends the test.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->currentTransportState(), UPnPTransportState::Unknown);
    // With nothing received, the state and the status fall back to different values: Unknown for
    // the state, Absent for the status.
    EXPECT_EQ(info->currentTransportStatus(), UPnPTransportStatus::Absent);
    transportDone = true;
  });
  device->getVolume([&](bool success, int64_t value, auto) {
    EXPECT_FALSE(success);
    EXPECT_EQ(value, 0);
    volumeDone = true;
  });
  ASSERT_TRUE(runUntil([&] { return positionDone && transportDone && volumeDone; }));
}

TEST_F(DeviceFixture, BrowseReadsEveryObjectOfTheResult) {
  auto server = make(FakeUPnPServices::server("uuid:s", "Server"));
  // Pretty-printed, as many servers send it; "&amp;amp;" is the text "&amp;" and must stay so.
  const std::string didl = R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"
    xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">
  <container id="1$4" parentID="1" restricted="1">
    <dc:title>Tom &amp; Jerry</dc:title>
    <upnp:class>object.container.storageFolder</upnp:class>
  </container>
  <item id="1$4$1" parentID="1$4" restricted="1">
    <dc:title>R&amp;amp;B</dc:title>
    <upnp:class>object.item.audioItem.musicTrack</upnp:class>
    <res protocolInfo="http-get:*:audio/x-flac:*">http://10.77.0.1:8200/MediaItems/1.flac</res>
  </item>
  <item id="1$4$2" parentID="1$4" restricted="1">
    <dc:title>Two classes</dc:title>
    <upnp:class>object.item.audioItem.musicTrack</upnp:class>
    <upnp:class>object.item.audioItem</upnp:class>
  </item>
  <desc id="no class">not an object</desc>
</DIDL-Lite>)";
  // The script captures this text and the flag below by reference, so changing them between
  // browses changes the next answer without setting a new script.
  std::string result = didl;
  bool succeed = true;
  poster->setScript([&](const Post&, platform::Dictionary& outputs) {
    // The outputs are filled in even when the post is to fail, so the last part of the test can
    // show that a failed post's outputs are not used.
    outputs = {{"Result", result}, {"NumberReturned", "3"}, {"TotalMatches", "120"}};
    return succeed;
  });
  struct Answer {
    bool done = false;
    bool success = false;
    std::shared_ptr<UPnPBrowseResult> result;
    std::optional<platform::Error> error;
  };
  // Asks for the same page on every call, from index 0 with 50 objects and no retries, so
  // differences between answers come from the script alone.
  auto browse = [&] {
    Answer answer;
    server->browseAtObjectId("1$4", 0, 0, 50, [&](bool success, auto page, auto error) {
      answer = {true, success, page, error};
    });
    EXPECT_TRUE(runUntil([&] { return answer.done; }));
    return answer;
  };
  Answer answer = browse();
  ASSERT_TRUE(answer.success);
  ASSERT_TRUE(answer.result && answer.result->result());
  EXPECT_EQ(answer.result->startingIndex(), 0u);
  EXPECT_EQ(answer.result->requestedCount(), 50u);
  EXPECT_EQ(answer.result->numberReturned(), 3u);
  EXPECT_EQ(answer.result->totalMatches(), 120u);
  // An element naming two classes is still one object, so the next page starts after it.
  const std::vector<UPnPObject>& objects = *answer.result->result();
  // One container and two items. The desc element has an id but no class, so it is not counted as
  // an object.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[2].title(), "Two classes");
  // Starting at 0 with three objects, the next page begins at 3. Counting the two classes of the
  // last item separately would give 4 and skip an object.
  EXPECT_EQ(answer.result->nextStartingIndex(0), 3u);
  EXPECT_EQ(objects[0].title(), "Tom & Jerry");
  EXPECT_EQ(objects[0].objectType(), UPnPObjectType::Container);
  // Entities are decoded exactly once: the source holds the ampersand escaped twice, and one level
  // must remain. A second decoding would turn this title into R&B.
  EXPECT_EQ(objects[1].title(), "R&amp;B");
  ASSERT_EQ(objects[1].resourceURIs().size(), 1u);
  EXPECT_EQ(objects[1].resourceURIs()[0].URI(), "http://10.77.0.1:8200/MediaItems/1.flac");

  result = "";
  answer = browse();
  EXPECT_TRUE(answer.success);
  ASSERT_TRUE(answer.result->result());
  // A page without objects still holds a list. That keeps the end of a container apart from a
  // failed browse, which holds none.
  EXPECT_TRUE(answer.result->result()->empty());

  // A Result that is no document fails the browse with the parser's error.
  result = "<DIDL-Lite><item>";
  answer = browse();
  EXPECT_FALSE(answer.success);
  // The post itself succeeded, so the page record exists; just its list is missing because the
  // document could not be read.
  EXPECT_FALSE(answer.result->result());
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, XmlParser::kErrorDomain);

  succeed = false;
  answer = browse();
  EXPECT_FALSE(answer.success);
  ASSERT_TRUE(answer.result);
  EXPECT_FALSE(answer.result->result());
  // The script still offered a total of 120, so zero here shows that the counts of a failed post
  // are dropped.
  EXPECT_EQ(answer.result->totalMatches(), 0u);
  EXPECT_EQ(answer.result->numberReturned(), 0u);
}

TEST_F(DeviceFixture, CapabilitiesAndCopiedValues) {
  UPnPStackDeviceDescription description = FakeUPnPServices::renderer("uuid:r", "Renderer");
  // Each entry pairs the URL as written in the description with its absolute form; the lookup
  // below takes the first and returns the second.
  description.icons = {{"/icon.png", "http://10.77.0.1:49494/icon.png", "image/png", 64, 64, 24}};
  auto device = make(description);
  EXPECT_TRUE(device->canActionRelTimeSeek());
  EXPECT_TRUE(device->canActionSetVolume());
  EXPECT_EQ(device->maxVolume(), 100u);
  EXPECT_EQ(device->udn(), "uuid:r");
  EXPECT_EQ(device->ipaddress(), "10.77.0.1");
  ASSERT_EQ(device->icons().size(), 1u);
  EXPECT_EQ(device->icons()[0].absoluteURL(), "http://10.77.0.1:49494/icon.png");
  EXPECT_EQ(device->absoluteIconUrl("/icon.png"), "http://10.77.0.1:49494/icon.png");
  EXPECT_EQ(device->absoluteIconUrl("/other.png"), std::nullopt);
  ASSERT_EQ(device->serviceInfos().size(), 2u);
  EXPECT_NE(device->description().find("  action SetAVTransportURI\n"), std::string::npos);
  EXPECT_NE(device->description().find("    allowValue REL_TIME\n"), std::string::npos);

  // Relative seek needs an exact REL_TIME among the allowed modes: another mode alone, the same
  // word in lower case or an empty list all leave it off.
  const std::pair<std::vector<std::string>, bool> seekModes[] = {
      {{"ABS_TIME", "REL_TIME"}, true}, {{"ABS_TIME"}, false}, {{"rel_time"}, false}, {{}, false}};
  for (const auto& [modes, expected] : seekModes) {
    UPnPStackDeviceDescription variant = FakeUPnPServices::renderer("uuid:m", "M");
    variant.services[0] = FakeUPnPServices::avTransport(modes);
    variant.services[1] = FakeUPnPServices::renderingControl(false);
    auto other = make(variant);
    EXPECT_EQ(other->canActionRelTimeSeek(), expected) << modes.size();
    EXPECT_FALSE(other->canActionSetVolume());
    // The maximum stays 100 even where SetVolume is missing, so it does not tell whether the
    // volume can be set; canActionSetVolume does.
    EXPECT_EQ(other->maxVolume(), 100u);
  }
  device->remove();
  // The same URL resolved before the removal, so the icon lookup depends on the device still being
  // live and not just on its copied values.
  EXPECT_EQ(device->absoluteIconUrl("/icon.png"), std::nullopt);
}

// The script holds a post open while another thread removes the device, to show that remove
// returns after the post has ended. Two promises fix the order: one reports that the post has
// begun, the other lets it finish.
TEST_F(DeviceFixture, RemoveWaitsForARunningPost) {
  auto device = renderer();
  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> gateOpen = gate.get_future().share();
  std::atomic<bool> postEnded{false};
  poster->setScript([&](const Post&, platform::Dictionary&) {
    // A promise can be set once and throws the second time, so the script must run for a single
    // post; play without retries ensures that.
    entered.set_value();
    gateOpen.wait();
    postEnded = true;
    return true;
  });
  bool done = false;
  device->play(0, [&](bool, auto) { done = true; });
  // Without this wait the removal could come first, and play would then fail without a post.
  // Blocking the main thread is possible here because the post runs on another one.
  entered.get_future().wait();
  // Runs on a thread of its own because remove blocks until the post ends. Called from the main
  // thread, it would wait for a gate that the same thread has yet to open.
  std::thread remover([&] {
    device->remove();
    EXPECT_TRUE(postEnded.load());
  });
  gate.set_value();
  remover.join();
  // The handler needs the main loop, which has not turned since play was called, so it is pumped
  // after the join. The removal does not swallow the handler of a post that was already running.
  EXPECT_TRUE(runUntil([&] { return done; }));
  EXPECT_TRUE(device->isRemoved());
}
