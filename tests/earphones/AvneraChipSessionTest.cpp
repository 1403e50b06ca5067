// The chip kit against the fake earphone chip on a pseudo-terminal: packets over the accessory
// session, the engine's queue and retries on a clock the test moves, the model's requests, the
// authorization chain and the flash update.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "earphones/avnera/AvneraModel.h"
#include "earphones/avnera/EarphoneChipSettings.h"
#include "fakes/ManualClock.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fault = FakeEarphoneChip::Fault;
using platform::RunLoop;
using namespace std::chrono_literals;

constexpr const char* kOldTypeProtocol = "jp.co.brevant.vxt7";

class ChipSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(chip.path().empty());
    manager = std::make_unique<platform::AccessoryManager>(platform::AccessoryManager::Options{
        {}, chip.path() + "=" + kOldTypeProtocol + "@VX-T47", false, &center, {}});
    manager->registerForLocalNotifications();
    ASSERT_EQ(manager->connectedAccessories().size(), 1u);
    makeModel(0x5C);
  }
  void TearDown() override {
    model.reset();
    manager->unregisterForLocalNotifications();
  }

  void makeModel(uint8_t mixingConstant, unsigned maxRetries = 10) {
    model.reset();
    // The fake counts a reply's bytes just after it wrote them, so the last model may have read a
    // reply that is not counted yet: the count is taken once every request was handled.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.handledCount() == chip.requestCount(); },
                                         testsupport::kHangLimit));
    writtenBase = chip.writtenByteCount();
    AvneraModel::Options options{{&clock, &center, manager.get(), maxRetries}, mixingConstant};
    // The fake chip's own words, whatever this machine's settings say.
    options.firmwareImageTypeRequestWord = EarphoneChipSettings::kDefaultFirmwareImageTypeRequestWord;
    options.bootloaderVersionRequestWord = EarphoneChipSettings::kDefaultBootloaderVersionRequestWord;
    options.bootloaderGuardWord = EarphoneChipSettings::kDefaultBootloaderGuardWord;
    model = std::make_unique<AvneraModel>(options);
    observer = center.addObserver(kAvneraEapModelEngineDataNotification, model.get(), [this](const platform::Notification& n) {
      posted.push_back(std::any_cast<std::shared_ptr<AvneraRoutedMessage>>(n.userObjects.at(kAvneraEnginePacketDataKey)));
    });
  }

  void open() {
    ASSERT_TRUE(model->openAccessory(manager->connectedAccessories().at(0), kOldTypeProtocol));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return model->isSessionOpened(); }, testsupport::kHangLimit));
  }

  bool waitRequests(size_t count) {
    return RunLoop::main().runUntil([&] { return chip.requestCount() >= count; }, testsupport::kHangLimit);
  }
  bool waitPosted(size_t count) {
    return RunLoop::main().runUntil([&] { return posted.size() >= count; }, testsupport::kHangLimit);
  }
  // Runs the loop until the model has taken every byte the fake wrote.
  bool waitAllReceived() {
    return RunLoop::main().runUntil([&] { return model->receivedByteCount() == chip.writtenByteCount() - writtenBase; },
                                    testsupport::kHangLimit);
  }
  // Writes raw bytes from a thread of their own, since more than the terminal holds waits for the
  // loop to read them, and runs the loop until the model has taken them all.
  bool sendRawAndWait(const Bytes& bytes) {
    std::atomic<bool> sent{false};
    std::thread writer([&] {
      chip.sendRaw(bytes);
      sent = true;
    });
    const bool taken = RunLoop::main().runUntil(
        [&] { return sent && model->receivedByteCount() == chip.writtenByteCount() - writtenBase; },
        testsupport::kHangLimit);
    writer.join();
    return taken;
  }
  // Runs the loop until nothing is in flight (the reply was taken).
  bool waitIdle() {
    return RunLoop::main().runUntil([&] { return model->sentCommandCount() == 0 && model->pendingCommandCount() == 0; },
                                    testsupport::kHangLimit);
  }
  // Runs the loop until the fake answered every request and the model read every answer.
  bool waitAnswersTaken() {
    return RunLoop::main().runUntil([&] { return chip.handledCount() == chip.requestCount(); },
                                    testsupport::kHangLimit) &&
           waitAllReceived();
  }

  std::shared_ptr<AvneraEapPacketData> postedPacket(size_t i) const {
    return std::dynamic_pointer_cast<AvneraEapPacketData>(posted.at(i));
  }
  std::vector<std::shared_ptr<AvneraEngineMessage>> messages(uint16_t id) const {
    std::vector<std::shared_ptr<AvneraEngineMessage>> out;
    for (const auto& m : posted)
      if (auto e = std::dynamic_pointer_cast<AvneraEngineMessage>(m); e && e->messageId() == id) out.push_back(e);
    return out;
  }
  std::optional<uint32_t> completion() const {
    const auto done = messages(AvneraEngineMessage_Complete);
    if (done.empty()) return std::nullopt;
    return std::dynamic_pointer_cast<AvneraEngineUint32>(done.back()->payloadParameters().at(0))->value();
  }
  // The earphone still answers: a version read round-trips.
  void expectStillAnswering() {
    const size_t before = posted.size();
    model->requestHardwareVersion();
    ASSERT_TRUE(waitPosted(before + 1));
    auto p = postedPacket(posted.size() - 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->packetId(), AvneraPacket_HardwareVersion);
  }
  // After a failed update: the earphone still answers and the next update runs to its end.
  void expectNextUpdateRuns(const Bytes& image) {
    chip.clearScripts();
    expectStillAnswering();
    ASSERT_TRUE(model->programAppFlash(image));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages(AvneraEngineMessage_Complete).size() == 2; },
                                         testsupport::kHangLimit));
    EXPECT_EQ(*completion(), 0u);
  }

  FakeEarphoneChip chip;
  ManualClock clock;
  platform::NotificationCenter center;
  std::unique_ptr<platform::AccessoryManager> manager;
  std::unique_ptr<AvneraModel> model;
  platform::ObserverToken observer;
  std::vector<std::shared_ptr<AvneraRoutedMessage>> posted;
  uint64_t writtenBase = 0;
};

TEST_F(ChipSession, RoundTripsCarrySequenceNumbersThatWrap) {
  open();
  model->requestHardwareVersion();
  ASSERT_TRUE(waitPosted(1));
  auto p = postedPacket(0);
  ASSERT_TRUE(p);
  auto version = std::dynamic_pointer_cast<AvneraEngineVersion>(p->payloadParameters().at(0));
  EXPECT_EQ((version->major)(), 1);
  EXPECT_EQ((version->minor)(), 2);
  EXPECT_EQ(version->revision(), 3);
  // 18 first, counting up, 255 then 0.
  for (int i = 1; i < 240; ++i) model->requestHardwareVersion();
  ASSERT_TRUE(waitRequests(240));
  ASSERT_TRUE(waitIdle());
  const auto requests = chip.requests();
  EXPECT_EQ(requests[0].sequence, 18);
  EXPECT_EQ(requests[1].sequence, 19);
  EXPECT_EQ(requests[237].sequence, 255);
  EXPECT_EQ(requests[238].sequence, 0);
  EXPECT_EQ(model->packetCount(), 240u);
  EXPECT_EQ(model->retryCount(), 0u);
  EXPECT_EQ(model->fwVersion(), "##.##.##");
}

TEST_F(ChipSession, OneCommandInFlight) {
  open();
  chip.script(AvneraPacket_HardwareVersion, Fault::Hold, 1);
  model->requestHardwareVersion();
  model->requestBootloaderFirmwareVersion();
  ASSERT_TRUE(waitRequests(1));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.heldCount() == 1; }, testsupport::kHangLimit));
  // The second waits while the first is unanswered.
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(chip.requestCount(), 1u);
  EXPECT_EQ(model->pendingCommandCount(), 1u);
  chip.releaseHeld();
  ASSERT_TRUE(waitPosted(2));
  const auto requests = chip.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].packetId, AvneraPacket_BootloaderVersion);
  EXPECT_EQ(requests[1].sequence, requests[0].sequence + 1);
  EXPECT_EQ(postedPacket(0)->packetId(), AvneraPacket_HardwareVersion);
  EXPECT_EQ(postedPacket(1)->packetId(), AvneraPacket_BootloaderVersion);
}

TEST_F(ChipSession, CommandsWrittenBeforeTheSessionOpensGoOnTheQueuedTimer) {
  ASSERT_TRUE(model->openAccessory(manager->connectedAccessories().at(0), kOldTypeProtocol));
  model->requestHardwareVersion();  // the output stream has not signalled space yet
  EXPECT_EQ(model->pendingCommandCount(), 1u);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return model->isSessionOpened(); }, testsupport::kHangLimit));
  EXPECT_EQ(chip.requestCount(), 0u);
  clock.advance(100ms);
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(postedPacket(0)->packetId(), AvneraPacket_HardwareVersion);
}

// A reply that does not arrive whole and in step is not taken; the command is sent again after
// its time-out with the same sequence number, and that reply is.
TEST_F(ChipSession, HostileRepliesAreRecoveredByTheRetry) {
  struct Case {
    const char* name;
    Fault fault;
  };
  for (const Case& c : {Case{"wrong sequence number", Fault::WrongSequence}, Case{"cut short", Fault::Cut},
                        Case{"oversized header first", Fault::Oversize}, Case{"dropped", Fault::Drop},
                        Case{"the right sequence number as another command", Fault::OtherPacketId}}) {
    SCOPED_TRACE(c.name);
    posted.clear();
    makeModel(0x5C);
    open();
    const size_t before = chip.requestCount();
    if (c.fault == Fault::OtherPacketId)
      chip.answerAs(AvneraPacket_AppFirmwareVersion, AvneraPacket_HardwareVersion, 1);
    else
      chip.script(AvneraPacket_AppFirmwareVersion, c.fault, 1);
    model->requestAppFirmwareVersion();
    ASSERT_TRUE(waitRequests(before + 1));
    // The bad reply is written before the clock moves, so it cannot arrive with the good one.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.handledCount() >= before + 1; }, testsupport::kHangLimit));
    EXPECT_TRUE(testsupport::drainMainQueue());
    // Whatever came of the bad reply is still waiting or dropped: nothing is posted.
    ASSERT_TRUE(waitAllReceived());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(model->sentCommandCount(), 1u);
    clock.advance(100ms);
    ASSERT_TRUE(waitPosted(1));
    const auto requests = chip.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].sequence, requests[before + 1].sequence);
    auto p = postedPacket(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->packetId(), AvneraPacket_AppFirmwareVersion);
    EXPECT_EQ((std::dynamic_pointer_cast<AvneraEngineVersion>(p->payloadParameters().at(0))->major)(), 3);
    EXPECT_EQ(model->retryCount(), 1u);
    model->closeAccessory();
  }
}

TEST_F(ChipSession, ARepliesSplitAcrossReadsIsJoined) {
  open();
  chip.script(AvneraPacket_GraphicEqLimits, Fault::Hold, 1);
  model->requestGraphicEqLimits();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.heldCount() == 1; }, testsupport::kHangLimit));
  // The reply (16 + 16 bytes) comes in two pieces; the first waits for the second.
  const auto request = chip.requests().at(0);
  Bytes reply(16, 0);
  reply[0] = request.sequence;
  reply[6] = 0x81;
  reply[11] = AvneraPacket_GraphicEqLimits;
  reply[12] = 16;
  const Bytes words = {10, 0, 0, 0, 25, 0, 0, 0, 0xF4, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0};
  reply.insert(reply.end(), words.begin(), words.end());
  chip.sendRaw(Bytes(reply.begin(), reply.begin() + 20));
  ASSERT_TRUE(waitAllReceived());
  EXPECT_TRUE(posted.empty());
  chip.sendRaw(Bytes(reply.begin() + 20, reply.end()));
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(postedPacket(0)->payloadParameters().size(), 4u);
  // Cached now: asked again, it is answered without a request.
  model->requestGraphicEqLimits();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(postedPacket(1)->rawPacketData().empty());
  EXPECT_EQ(postedPacket(1)->payloadParameters().size(), 4u);
  EXPECT_EQ(chip.requestCount(), 1u);
}

TEST_F(ChipSession, RetriesAreBoundedThenTheNextCommandGoes) {
  open();
  chip.script(AvneraPacket_HardwareVersion, Fault::Drop);
  model->requestHardwareVersion();
  model->requestBootloaderFirmwareVersion();
  for (size_t sent = 1; sent <= 11; ++sent) {
    ASSERT_TRUE(waitRequests(sent));
    clock.advance(100ms);
  }
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(chip.requestCount(AvneraPacket_HardwareVersion), 11u);  // the first send and ten retries
  EXPECT_EQ(postedPacket(0)->packetId(), AvneraPacket_BootloaderVersion);
  EXPECT_EQ(model->retryCount(), 10u);
  clock.advance(10s);
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(chip.requestCount(AvneraPacket_HardwareVersion), 11u);
}

// A command sent again while the terminal is full is not written; its retry timer still runs the
// command's own time-out (0.1 s for a version read), not the short one of a first send.
TEST_F(ChipSession, ARetryThatCannotBeWrittenWaitsTheCommandsTimeOut) {
  open();
  chip.holdReading(true);
  model->requestHardwareVersion();
  ASSERT_EQ(model->sentCommandCount(), 1u);
  // The terminal filled to the brim beside the session (bytes the chip would take as no packet).
  const int fd = ::open(chip.path().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> junk(4096, 0xFF);
  for (int i = 0; i < 100000; ++i)
    if (::write(fd, junk.data(), junk.size()) < 0) break;
  ASSERT_EQ(errno, EAGAIN);
  ::close(fd);

  clock.advance(100ms);
  EXPECT_TRUE(testsupport::drainMainQueue());
  ASSERT_EQ(model->retryCount(), 1u);
  clock.advance(50ms);
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(model->retryCount(), 1u) << "retried after the short timer";
  clock.advance(50ms);
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(model->retryCount(), 2u);
}

// With the diagnostics asked for, each line on the error stream is the kit's own text, as it words
// it, and nothing is written without them.
TEST_F(ChipSession, DiagnosticsGoToTheErrorStreamAsWordedOnlyWhenAskedFor) {
  open();
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    if (asked) ::setenv("ORVALO_EARPHONE_LOG", "1", 1);
    testing::internal::CaptureStderr();
    const size_t before = posted.size();
    model->requestHardwareVersion();
    const bool answered = waitPosted(before + 1);
    const std::string lines = testing::internal::GetCapturedStderr();
    ::unsetenv("ORVALO_EARPHONE_LOG");
    ASSERT_TRUE(answered);
    if (!asked) {
      EXPECT_EQ(lines, "");
      continue;
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "\nReceived paramID 0x%X, data size = 4\n", unsigned(AvneraPacket_HardwareVersion));
    EXPECT_NE(lines.find(expected), std::string::npos) << lines;
    EXPECT_EQ(lines.rfind("_sendCommand try to send: ", 0), 0u) << lines;
  }
}

TEST_F(ChipSession, MultipartPushes) {
  open();
  chip.push(AvneraPacket_AncStatePush, {1, 0, 0, 0}, 1);
  ASSERT_TRUE(waitPosted(1));
  EXPECT_TRUE(std::dynamic_pointer_cast<AvneraEngineBool>(postedPacket(0)->payloadParameters().at(0))->value());
  // A push of an id nobody decodes reaches observers joined.
  Bytes big(200);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
  chip.push(230, big, 3);
  ASSERT_TRUE(waitPosted(2));
  const auto payload = postedPacket(1)->payloadData();
  EXPECT_EQ(Bytes(payload.begin(), payload.end()), big);
  // Only writes with a payload are pushes; the rest is dropped.
  chip.push(231, {1, 2}, 1, 0x81);
  chip.push(AvneraPacket_AncAwarenessPresetPush, {6}, 1);
  ASSERT_TRUE(waitPosted(3));
  EXPECT_EQ(postedPacket(2)->packetId(), AvneraPacket_AncAwarenessPresetPush);
  EXPECT_EQ(model->sentCommandCount(), 0u);
}

TEST_F(ChipSession, DisconnectOfTheSelectedAccessory) {
  std::vector<std::string> engineEvents;
  auto token = center.addObserver(kAvneraEapModelEngineDisconnectNotification, model.get(),
                                  [&](const platform::Notification& n) { engineEvents.push_back(n.name); });
  open();
  chip.script(AvneraPacket_WriteApp, Fault::Drop);
  ASSERT_TRUE(model->programAppFlash(Bytes(8192, 0x11)));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(AvneraPacket_WriteApp) == 1; },
                                       testsupport::kHangLimit));
  chip.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !engineEvents.empty(); }, testsupport::kHangLimit));
  EXPECT_FALSE(model->isConnected());
  EXPECT_TRUE(model->accessoryList().empty());
  EXPECT_FALSE(model->isUpdating());
  ASSERT_TRUE(completion());
  EXPECT_EQ(*completion(), uint32_t(ResultStatus_CommFailure));
  EXPECT_EQ(model->fwVersion(), "--");
}

// ---- the model ----

TEST_F(ChipSession, FlashUpdateOfTwoSectors) {
  open();
  Bytes image(8192);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 256);
  ASSERT_TRUE(model->programAppFlash(image));
  EXPECT_FALSE(model->programAppFlash(image));  // one update at a time
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return completion().has_value(); }, testsupport::kHangLimit));
  EXPECT_EQ(*completion(), 0u);

  const auto requests = chip.requests();
  ASSERT_EQ(requests.size(), 2u + 128u + 2u);
  EXPECT_EQ(requests[0].packetId, AvneraPacket_EraseAppSector);
  EXPECT_EQ(requests[0].payload, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(requests[1].payload, (Bytes{1, 0, 0, 0}));
  for (size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(requests[2 + i].packetId, AvneraPacket_WriteApp);
    EXPECT_EQ(requests[2 + i].address, i * 64);
    EXPECT_EQ(requests[2 + i].payload.size(), 64u);
  }
  const uint32_t crc = AvneraModel::calculateCrc32(image);
  EXPECT_EQ(requests[130].packetId, AvneraPacket_VerifyCrc);
  EXPECT_EQ(requests[130].payload, (Bytes{2, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16),
                                          uint8_t(crc >> 24)}));
  EXPECT_EQ(requests[131].packetId, AvneraPacket_CommitUpdate);
  EXPECT_EQ(requests[131].payload, (Bytes{2, 0, 0, 0}));
  EXPECT_TRUE(chip.committed());
  EXPECT_EQ(chip.committedSectorCount(), 2u);
  const auto flash = chip.area(0);
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 8192), image);

  // After each write reply, once the next piece is written: that piece counts.
  const auto progress = messages(AvneraEngineMessage_Progress);
  ASSERT_EQ(progress.size(), 128u);
  for (size_t i = 0; i < progress.size(); ++i)
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<AvneraEngineFloat>(progress[i]->payloadParameters().at(0))->value(),
                    float(std::min<size_t>(i + 2, 128) * 64) / 8192.0f)
        << "reply " << i;
  EXPECT_FALSE(model->isUpdating());
}

TEST_F(ChipSession, ResourceAreaUpdateEndsAfterTheLastWrite) {
  open();
  const Bytes image(4096, 0x5A);
  ASSERT_TRUE(model->writeResourceArea2(image));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return completion().has_value(); }, testsupport::kHangLimit));
  EXPECT_EQ(*completion(), 0u);
  EXPECT_EQ(chip.requestCount(AvneraPacket_EraseResource2Sector), 1u);
  EXPECT_EQ(chip.requestCount(AvneraPacket_WriteResource2), 64u);
  EXPECT_EQ(chip.requestCount(AvneraPacket_VerifyCrc), 0u);
  // The last write reply completes the update, then reports the whole image written.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages(AvneraEngineMessage_Progress).size() == 64; },
                                       testsupport::kHangLimit));
  std::vector<uint16_t> ends;
  for (const auto& m : posted)
    if (auto e = std::dynamic_pointer_cast<AvneraEngineMessage>(m)) ends.push_back(e->messageId());
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(ends[ends.size() - 2], AvneraEngineMessage_Complete);
  EXPECT_EQ(ends.back(), AvneraEngineMessage_Progress);
  EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<AvneraEngineFloat>(
                      messages(AvneraEngineMessage_Progress).back()->payloadParameters().at(0))->value(),
                  1.0f);
  const auto flash = chip.area(2);
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 4096), image);
}

TEST_F(ChipSession, ImagesOfWrongSizeAreRefusedBeforeAnythingIsSent) {
  open();
  for (size_t size : {size_t(0), size_t(4000), size_t(4097), size_t(8191), size_t(12288 + 1)}) {
    EXPECT_FALSE(model->programAppFlash(Bytes(size, 1))) << size;
    EXPECT_FALSE(model->writeResourceArea1(Bytes(size, 1))) << size;
  }
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(chip.requestCount(), 0u);
  EXPECT_FALSE(model->isUpdating());
  EXPECT_TRUE(posted.empty());
}

// Each failure ends the update with a failure status, leaves the earphone answering, and lets a
// new update start.
TEST_F(ChipSession, UpdateFailuresEndCleanly) {
  struct Case {
    const char* name;
    uint8_t packetId;
    Fault fault;
    uint32_t status;
    double timeOut;  // seconds, to move the clock past each unanswered send
  };
  const Case cases[] = {
      {"erase refused", AvneraPacket_EraseAppSector, Fault::Status, 1, 0},
      {"write refused", AvneraPacket_WriteApp, Fault::Status, 6, 0},
      {"verification refused", AvneraPacket_VerifyCrc, Fault::Status, 1, 0},
      {"a write reply withheld", AvneraPacket_WriteApp, Fault::Drop, ResultStatus_CommFailure, 0.5},
      {"the commit reply withheld", AvneraPacket_CommitUpdate, Fault::Drop, ResultStatus_CommFailure, 8.0},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    chip.clearScripts();
    chip.script(c.packetId, c.fault, -1, uint8_t(c.status));
    const size_t before = chip.requestCount(c.packetId);
    ASSERT_TRUE(model->programAppFlash(Bytes(8192, 0x22)));
    if (c.fault == Fault::Drop) {
      for (size_t sent = 1; sent <= 11; ++sent) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(c.packetId) >= before + sent; },
                                             testsupport::kHangLimit));
        clock.advance(std::chrono::milliseconds(long(c.timeOut * 1000)));
      }
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completion().has_value(); }, testsupport::kHangLimit));
    EXPECT_EQ(*completion(), c.status);
    EXPECT_FALSE(model->isUpdating());
    if (c.packetId == AvneraPacket_VerifyCrc) {
      EXPECT_FALSE(chip.committed());
    }
    expectNextUpdateRuns(Bytes(4096, 0x33));
  }
}

// An update step answered with its sequence number but as another command (the verify as a
// write, say) is still waiting: it is sent again on each time-out and given up after its retries,
// so the update ends as failed instead of stalling half-erased or asking again without end. The
// earphone still answers and the next update runs.
TEST_F(ChipSession, AnUpdateStepAnsweredAsAnotherCommandEndsAfterItsRetries) {
  struct Case {
    const char* name;
    uint8_t packetId;
    uint8_t answeredAs;
    std::chrono::milliseconds timeOut;
  };
  const Case cases[] = {
      {"the erase answered as a write", AvneraPacket_EraseAppSector, AvneraPacket_WriteApp, 5s},
      {"a write answered as an erase", AvneraPacket_WriteApp, AvneraPacket_EraseAppSector, 500ms},
      {"the verify answered as a write", AvneraPacket_VerifyCrc, AvneraPacket_WriteApp, 8s},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    chip.clearScripts();
    chip.answerAs(c.packetId, c.answeredAs);
    const size_t before = chip.requestCount(c.packetId);
    ASSERT_TRUE(model->programAppFlash(Bytes(8192, 0x44)));
    for (size_t sent = 1; sent <= 11; ++sent) {
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(c.packetId) >= before + sent; },
                                           testsupport::kHangLimit));
      // The answer was read before the clock moves: the step still waits for its own.
      ASSERT_TRUE(waitAnswersTaken());
      ASSERT_EQ(chip.requestCount(c.packetId), before + sent);
      ASSERT_EQ(model->sentCommandCount(), 1u);
      ASSERT_FALSE(completion());
      clock.advance(c.timeOut);
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completion().has_value(); }, testsupport::kHangLimit));
    EXPECT_EQ(*completion(), uint32_t(ResultStatus_CommFailure));
    EXPECT_EQ(chip.requestCount(c.packetId), before + 11);
    EXPECT_FALSE(model->isUpdating());
    EXPECT_FALSE(chip.committed());
    expectNextUpdateRuns(Bytes(4096, 0x55));
  }
}

// Retries that never give up do not keep an update alive: at its time limit on the engine's clock
// it ends as failed, its command stops being sent, and the next update starts at once.
TEST_F(ChipSession, AnUpdateEndsAtItsTimeLimit) {
  makeModel(0x5C, 1000000);
  open();
  chip.answerAs(AvneraPacket_EraseAppSector, AvneraPacket_WriteApp);
  ASSERT_TRUE(model->programAppFlash(Bytes(8192, 0x66)));
  const auto limit = model->updateTimeLimit();
  // Long enough for every command of the image to take its whole time-out once.
  EXPECT_GE(limit, 2 * 5s + 128 * 500ms + 2 * 8s);
  ASSERT_TRUE(waitRequests(1));
  clock.advance(limit - 1ms);
  // Every copy sent meanwhile reached the fake and was answered, as another command.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return chip.requestCount(AvneraPacket_EraseAppSector) == 1 + model->retryCount(); },
      testsupport::kHangLimit));
  ASSERT_TRUE(waitAnswersTaken());
  EXPECT_GT(model->retryCount(), 10u);  // past where the usual retries give up
  EXPECT_TRUE(model->isUpdating());
  EXPECT_FALSE(completion());
  clock.advance(1ms);
  ASSERT_TRUE(completion());
  EXPECT_EQ(*completion(), uint32_t(ResultStatus_CommFailure));
  EXPECT_FALSE(model->isUpdating());
  EXPECT_EQ(model->sentCommandCount(), 0u);
  const uint32_t retries = model->retryCount();
  clock.advance(1h);
  EXPECT_EQ(model->retryCount(), retries);
  ASSERT_TRUE(waitAnswersTaken());
  EXPECT_EQ(chip.requestCount(AvneraPacket_EraseAppSector), 1 + retries);

  chip.clearScripts();
  const Bytes image(4096, 0x77);
  ASSERT_TRUE(model->programAppFlash(image));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return messages(AvneraEngineMessage_Complete).size() == 2; },
                                       testsupport::kHangLimit));
  EXPECT_EQ(*completion(), 0u);
  const auto flash = chip.area(0);
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 4096), image);
}

// An earphone streaming empty packets in the middle of an update, their boundaries falling
// between reads: each is taken and dropped as a stray, nothing is left buffered, and the update
// goes on to the end.
TEST_F(ChipSession, EmptyPacketsStreamedDuringAnUpdateAreAllTaken) {
  constexpr size_t kEmptyPackets = 100000;
  open();
  chip.script(AvneraPacket_WriteApp, Fault::Hold, 1);
  Bytes image(8192);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
  ASSERT_TRUE(model->programAppFlash(image));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.heldCount() == 1; }, testsupport::kHangLimit));
  ASSERT_TRUE(waitAllReceived());
  const uint64_t packetsBefore = model->receivedPacketCount();
  const Bytes empties(kEmptyPackets * 16, 0);
  const size_t split = empties.size() / 2 + 7;
  ASSERT_TRUE(sendRawAndWait(Bytes(empties.begin(), empties.begin() + std::ptrdiff_t(split))));
  EXPECT_EQ(model->bufferedByteCount(), 7u);
  EXPECT_EQ(model->receivedPacketCount() - packetsBefore, split / 16);
  ASSERT_TRUE(sendRawAndWait(Bytes(empties.begin() + std::ptrdiff_t(split), empties.end())));
  EXPECT_EQ(model->bufferedByteCount(), 0u);
  EXPECT_EQ(model->receivedPacketCount() - packetsBefore, kEmptyPackets);
  EXPECT_EQ(model->sentCommandCount(), 1u);  // the held write still waits for its reply
  chip.releaseHeld();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return completion().has_value(); }, testsupport::kHangLimit));
  EXPECT_EQ(*completion(), 0u);
  EXPECT_EQ(model->receivedPacketCount() - packetsBefore, kEmptyPackets + 128 + 2);
  EXPECT_EQ(model->bufferedByteCount(), 0u);
  const auto flash = chip.area(0);
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 8192), image);
}

// Packets read together are taken without moving the bytes behind each one: until a handler
// touches it, every handler sees the buffer as it was read (erasing each packet from the front
// made a long read quadratic). A handler may still clear the buffer, as closing the session does,
// or read more and pump it again from a nested loop: no packet is taken twice or after a clear.
TEST_F(ChipSession, APumpTakesEachPacketOnceWithoutMovingTheBuffer) {
  constexpr size_t kPushes = 2000;
  constexpr size_t kNone = size_t(-1);
  struct Watching final : AvneraEapModelEngine {
    using AvneraEapModelEngine::AvneraEapModelEngine;
    bool ProcessModelData(const std::shared_ptr<AvneraEapPacketData>& packet) override {
      const auto payload = packet->payloadData();
      const size_t index = size_t(payload[0]) | size_t(payload[1]) << 8;
      taken.push_back(index);
      sizes.push_back(buffer->size());
      if (index == clearAt) buffer->clear();
      if (index == nestAt) {
        buffer->insert(buffer->end(), more.begin(), more.end());
        PumpPackets(*buffer);
      }
      return true;
    }
    Bytes* buffer = nullptr;
    Bytes more;
    size_t clearAt = kNone;
    size_t nestAt = kNone;
    std::vector<size_t> taken;
    std::vector<size_t> sizes;
  };
  const auto push = [](size_t index) {
    Bytes p(16, 0);
    p[6] = 0x82;
    p[10] = 1;  // a push of one packet
    p[11] = 230;
    p[12] = 2;
    p.push_back(uint8_t(index));
    p.push_back(uint8_t(index >> 8));
    return p;
  };
  Bytes read;
  for (size_t i = 0; i < kPushes; ++i) {
    read.insert(read.end(), 16, 0);  // an empty packet between pushes
    const Bytes p = push(i);
    read.insert(read.end(), p.begin(), p.end());
  }
  // The last push is cut by the end of the read; its rest comes with the next.
  const Bytes last = push(kPushes);
  read.insert(read.end(), last.begin(), last.begin() + 9);
  const Bytes rest(last.begin() + 9, last.end());
  const auto upTo = [](size_t count) {
    std::vector<size_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = i;
    return v;
  };

  struct Case {
    const char* name;
    size_t clearAt;
    size_t nestAt;
    std::vector<size_t> taken;  // before the rest of the last push is read
    size_t untouchedUntil;       // handlers up to this one see the buffer as read
  };
  const Case cases[] = {
      {"one read", kNone, kNone, upTo(kPushes), kPushes},
      {"a handler clears the buffer", 700, kNone, upTo(701), 701},
      {"a handler reads the rest and pumps again", kNone, 700, upTo(kPushes + 1), 701},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watching engine({&clock, &center, manager.get(), 10});
    Bytes buffer = read;
    engine.buffer = &buffer;
    engine.clearAt = c.clearAt;
    engine.nestAt = c.nestAt;
    engine.more = rest;
    engine.PumpPackets(buffer);
    EXPECT_EQ(engine.taken, c.taken);
    ASSERT_GE(engine.sizes.size(), c.untouchedUntil);
    size_t moved = 0;
    for (size_t i = 0; i < c.untouchedUntil; ++i) moved += read.size() - engine.sizes[i];
    EXPECT_EQ(moved, 0u);
    if (c.clearAt != kNone) {
      EXPECT_TRUE(buffer.empty());
    } else if (c.nestAt != kNone) {
      EXPECT_TRUE(buffer.empty());
      EXPECT_EQ(engine.receivedPacketCount(), 2 * kPushes + 1);
    } else {
      EXPECT_EQ(buffer, Bytes(last.begin(), last.begin() + 9));
      buffer.insert(buffer.end(), rest.begin(), rest.end());
      engine.PumpPackets(buffer);
      EXPECT_EQ(engine.taken, upTo(kPushes + 1));
      EXPECT_TRUE(buffer.empty());
      EXPECT_EQ(engine.receivedPacketCount(), 2 * kPushes + 1);
    }
  }
}

TEST_F(ChipSession, VersionReadsAndCaches) {
  open();
  model->requestFirmwareImageType();
  ASSERT_TRUE(waitPosted(1));
  EXPECT_EQ(chip.requests().at(0).payload.size(), 4u);
  model->requestFirmwareImageType();  // from the cache, at once
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<AvneraEngineBool>(postedPacket(1)->payloadParameters().at(0))->value());
  model->requestAppFirmwareVersion();
  ASSERT_TRUE(waitPosted(3));
  model->requestAppFirmwareVersion();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(chip.requestCount(), 2u);
  model->ClearCachedData();
  model->requestFirmwareImageType();
  ASSERT_TRUE(waitPosted(5));
  EXPECT_EQ(chip.requestCount(), 3u);
  // Not connected: nothing is sent or posted.
  model->closeAccessory();
  model->requestHardwareVersion();
  model->requestFirmwareImageType();
  EXPECT_EQ(posted.size(), 5u);
}

TEST_F(ChipSession, AuthorizationChainEntersTheBootloader) {
  open();
  model->EnterBootloaderMode();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(AvneraPacket_AppShutdown) == 1; },
                                       testsupport::kHangLimit));
  ASSERT_TRUE(waitIdle());
  const auto requests = chip.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].packetId, AvneraPacket_AuthorizationChallenge);
  EXPECT_EQ(requests[1].packetId, AvneraPacket_ChallengeResponse);
  EXPECT_EQ(requests[2].packetId, AvneraPacket_AuthorizationStatus);
  // Two seconds after the shutdown reply: the entered message, then the jump.
  EXPECT_TRUE(messages(AvneraEngineMessage_EnteredBootloader).empty());
  clock.advance(1999ms);
  EXPECT_TRUE(messages(AvneraEngineMessage_EnteredBootloader).empty());
  clock.advance(1ms);
  EXPECT_EQ(messages(AvneraEngineMessage_EnteredBootloader).size(), 1u);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.inBootloader(); }, testsupport::kHangLimit));
}

TEST_F(ChipSession, AWrongMixingConstantIsNotAuthorized) {
  makeModel(0x11);
  open();
  model->EnterBootloaderMode();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return chip.requestCount(AvneraPacket_AuthorizationStatus) == 1; },
                                       testsupport::kHangLimit));
  ASSERT_TRUE(waitIdle());
  clock.advance(3s);
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(chip.requestCount(AvneraPacket_AppShutdown), 0u);
  EXPECT_FALSE(chip.inBootloader());
}

// A model given no words reads them from the settings: an earphone whose chip takes other words
// answers the reads and jumps to its bootloader once the settings name them; a bad value leaves
// the chip's usual word.
TEST(ChipDeviceWords, TheRequestAndGuardWordsComeFromTheSettings) {
  struct Case {
    const char* name;
    const char* file;  // earphones.json
    const char* imageTypeVariable;
    const char* versionVariable;
    const char* guardVariable;
    FakeEarphoneWords sent;  // what reaches the chip, which takes exactly these
  };
  const Case cases[] = {
      {"variables", "{}", "0x11", "34", "0xC0DE0037", {0x11, 34, 0xC0DE0037}},
      {"file",
       R"({"firmwareImageTypeRequestWord": 286331153, "bootloaderVersionRequestWord": 0,
           "bootloaderGuardWord": 4294967295})",
       nullptr, nullptr, nullptr, {0x11111111, 0, 0xFFFFFFFF}},
      {"bad values", R"({"bootloaderGuardWord": 4294967296})", "0x100000000", "-2", "0xB007AB1EE", {}},
  };
  const auto config = testsupport::makeTempDir("chip-words");
  std::filesystem::create_directories(config / "orvalo");
  testsupport::ScopedEnv home("XDG_CONFIG_HOME", config.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(config / "orvalo" / "earphones.json") << c.file;
    testsupport::ScopedEnv imageType("ORVALO_EARPHONE_FIRMWARE_IMAGE_TYPE_REQUEST_WORD", c.imageTypeVariable);
    testsupport::ScopedEnv version("ORVALO_EARPHONE_BOOTLOADER_VERSION_REQUEST_WORD", c.versionVariable);
    testsupport::ScopedEnv guard("ORVALO_EARPHONE_BOOTLOADER_GUARD_WORD", c.guardVariable);
    FakeEarphoneChip chip(0x5C, c.sent);
    ASSERT_FALSE(chip.path().empty());
    ManualClock clock;
    platform::NotificationCenter center;
    platform::AccessoryManager manager({{}, chip.path() + "=" + kOldTypeProtocol, false, &center, {}});
    AvneraModel model(AvneraModel::Options{{&clock, &center, &manager, 10}, 0x5C});
    ASSERT_TRUE(model.openAccessory(model.accessoryList().at(0), kOldTypeProtocol));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return model.isSessionOpened(); }, testsupport::kHangLimit));
    model.requestFirmwareImageType();
    model.requestBootloaderFirmwareVersion();
    model.jumpToBootloader();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
          return chip.requestCount() == 3 && chip.handledCount() == 3 &&
                 model.receivedByteCount() == chip.writtenByteCount() && model.sentCommandCount() == 0 &&
                 model.pendingCommandCount() == 0;
        },
        testsupport::kHangLimit));
    const auto requests = chip.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto word = [&](size_t i) {
      const auto& p = requests[i].payload;
      return p.size() == 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0u;
    };
    EXPECT_EQ(requests[0].packetId, AvneraPacket_FirmwareImageType);
    EXPECT_EQ(word(0), c.sent.firmwareImageTypeRequest);
    EXPECT_EQ(word(1), c.sent.bootloaderVersionRequest);
    EXPECT_EQ(word(2), c.sent.bootloaderGuard);
    EXPECT_TRUE(chip.inBootloader());
    model.closeAccessory();
  }
}

TEST_F(ChipSession, SettingsCommandsRoundTrip) {
  open();
  model->setAncState(1);
  model->requestAncState();
  model->setAncFeedForwardLeftGain(-2.25f);
  model->requestAncFeedForwardLeftGain();
  model->setGraphicEqBandIndex(2, 3, 17);
  model->requestGraphicEqBandIndex(2, 3);
  model->setSpatialPresetIndex(4);
  model->requestSpatialPresetIndex();
  model->requestGraphicEqPresetBandSettings(1, 10);
  model->requestGraphicEqPresetBandFreq(5);
  model->requestAncAwarenessRawNumSteps();
  model->writeAncGainsToFlash();
  ASSERT_TRUE(waitPosted(12));
  const auto values = [&](size_t i) { return postedPacket(i)->payloadParameters(); };
  EXPECT_TRUE(std::dynamic_pointer_cast<AvneraEngineBool>(values(1).at(0))->value());
  EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<AvneraEngineFloat>(values(3).at(0))->value(), -2.25f);
  ASSERT_EQ(values(5).size(), 3u);
  EXPECT_EQ(*values(5)[2]->parameterName(), "settingIndex");
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(values(5)[2])->value(), 17u);
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(values(7).at(0))->value(), 4u);
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(values(8).at(1))->value(), 10u);
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(values(9).at(1))->value(), 4u);
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(values(10).at(0))->value(), 7u);
  EXPECT_TRUE(values(11).empty());  // 114 is not decoded
  const auto requests = chip.requests();
  EXPECT_EQ(requests.at(0).payload, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(requests.at(8).payload.size(), 48u);
  EXPECT_EQ(requests.at(9).payload.size(), 44u);
  // The step count is cached; more than ten bands is refused before anything is sent.
  model->requestAncAwarenessRawNumSteps();
  EXPECT_EQ(posted.size(), 13u);
  EXPECT_THROW(model->requestGraphicEqPresetBandSettings(1, 11), std::logic_error);
  EXPECT_THROW(model->requestGraphicEqPresetBandFreq(11), std::logic_error);
  EXPECT_EQ(chip.requestCount(), 12u);
}

TEST_F(ChipSession, PassthroughHandsRepliesUnchanged) {
  open();
  model->setPassthroughMode(true);
  model->requestHardwareVersion();
  ASSERT_TRUE(waitPosted(1));
  EXPECT_TRUE(postedPacket(0)->payloadParameters().empty());
}

}  // namespace

namespace {

// The earphone goes while an update waits on a step it answered as another command: the update
// ends as failed at once, and an update of the next earphone starts and runs.
TEST(ChipAccessories, AnUpdateEndsWhenItsEarphoneGoesAndTheNextOneCanUpdate) {
  FakeEarphoneChip first, second;
  ASSERT_FALSE(first.path().empty());
  ASSERT_FALSE(second.path().empty());
  ManualClock clock;
  platform::NotificationCenter center;
  platform::AccessoryManager manager({{}, first.path() + "=" + kOldTypeProtocol + ";" + second.path() + "=" +
                                              kOldTypeProtocol, false, &center, {}});
  AvneraModel model(AvneraModel::Options{{&clock, &center, &manager, 10}, 0x5C});
  std::vector<uint32_t> completions;
  auto token = center.addObserver(kAvneraEapModelEngineDataNotification, &model, [&](const platform::Notification& n) {
    const auto done = std::dynamic_pointer_cast<AvneraEngineMessage>(
        std::any_cast<std::shared_ptr<AvneraRoutedMessage>>(n.userObjects.at(kAvneraEnginePacketDataKey)));
    if (done && done->messageId() == AvneraEngineMessage_Complete)
      completions.push_back(std::dynamic_pointer_cast<AvneraEngineUint32>(done->payloadParameters().at(0))->value());
  });
  ASSERT_EQ(model.accessoryList().size(), 2u);
  ASSERT_EQ(model.accessoryList().at(0).devicePath, first.path());
  ASSERT_TRUE(model.openAccessory(model.accessoryList().at(0), kOldTypeProtocol));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return model.isSessionOpened(); }, testsupport::kHangLimit));
  first.answerAs(AvneraPacket_EraseAppSector, AvneraPacket_WriteApp);
  ASSERT_TRUE(model.programAppFlash(Bytes(4096, 0x12)));
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return first.handledCount() == 1 && model.receivedByteCount() == first.writtenByteCount(); },
      testsupport::kHangLimit));
  EXPECT_TRUE(completions.empty());
  first.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !model.isConnected(); }, testsupport::kHangLimit));
  EXPECT_EQ(completions, std::vector<uint32_t>{ResultStatus_CommFailure});
  EXPECT_FALSE(model.isUpdating());

  ASSERT_EQ(model.accessoryList().size(), 1u);
  ASSERT_TRUE(model.openAccessory(model.accessoryList().at(0), kOldTypeProtocol));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return model.isSessionOpened(); }, testsupport::kHangLimit));
  const Bytes image(4096, 0x34);
  ASSERT_TRUE(model.programAppFlash(image));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return completions.size() == 2; }, testsupport::kHangLimit));
  EXPECT_EQ(completions.back(), 0u);
  const auto flash = second.area(0);
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 4096), image);
  model.closeAccessory();
}

// Two earphones attached; the one not opened goes: it leaves the list, the open one stays.
TEST(ChipAccessories, DisconnectOfAnotherAccessoryOnlyLeavesTheList) {
  FakeEarphoneChip first, second;
  ASSERT_FALSE(first.path().empty());
  ASSERT_FALSE(second.path().empty());
  ManualClock clock;
  platform::NotificationCenter center;
  platform::AccessoryManager manager({{}, first.path() + "=" + kOldTypeProtocol + ";" + second.path() + "=" +
                                              kOldTypeProtocol, false, &center, {}});
  AvneraModel model(AvneraModel::Options{{&clock, &center, &manager, 10}, 0x5C});
  // The engine started the manager's watch itself.
  ASSERT_EQ(model.accessoryList().size(), 2u);
  int disconnects = 0;
  auto token = center.addObserver(kAvneraEapModelEngineDisconnectNotification, &model,
                                  [&](const platform::Notification&) { ++disconnects; });
  ASSERT_TRUE(model.openAccessory(model.accessoryList().at(0), kOldTypeProtocol));
  second.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return model.accessoryList().size() == 1; }, testsupport::kHangLimit));
  EXPECT_TRUE(model.isConnected());
  EXPECT_EQ(disconnects, 0);
  EXPECT_EQ(model.selectedAccessory()->devicePath, first.path());
  model.closeAccessory();
  EXPECT_THROW(model.closeAccessory(), std::logic_error);
}

}  // namespace
