// The earphone libraries: the old-type event packets found in the bytes an earphone sends, the
// connect and disconnect notifications, the facade's routing by type, the new-type placeholder, and
// the old-type firmware update that hands the accessory to the chip kit and takes it back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "earphones/avnera/AvneraModel.h"
#include "earphones/avnera/EarphoneChipSettings.h"
#include "earphones/library/OvEarphoneData.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "earphones/library/OvOldEarphoneLibrary.h"
#include "fakes/ManualClock.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "platform/RunLoop.h"
#include "platform/accessory/AccessoryManager.h"
#include "support/Waits.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::RunLoop;
using namespace std::chrono_literals;

constexpr const char* kOldProtocol = "jp.co.brevant.vxt7";
constexpr const char* kNewProtocol = "jp.co.brevant.vxc5";

Bytes eventPacket(uint8_t sequence, uint8_t value) {
  Bytes b = {0x00, sequence, 0xAB, 0xCD, 0x40, 0x08, 0x82, 0x00, 0x00, 0x00,
             0x01, 0xC8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, value};
  return b;
}

Bytes joinBytes(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(OvEarphoneData, FindsPacketsInBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t location;
  };
  Bytes notZero = eventPacket(1, 2);
  notZero[0] = 0x01;
  Bytes cut = eventPacket(1, 2);
  cut.pop_back();
  const Case cases[] = {
      {"a packet alone", eventPacket(1, 2), 0},
      {"after garbage", joinBytes({Bytes{9, 8, 7}, eventPacket(1, 2)}), 3},
      {"byte 0 not zero", notZero, OvEarphoneData::kNotFound},
      {"shorter than a packet", Bytes(19, 0), OvEarphoneData::kNotFound},
      {"cut before its last byte", cut, OvEarphoneData::kNotFound},
      {"the first of two", joinBytes({eventPacket(1, 2), eventPacket(2, 3)}), 0},
  };
  for (const auto& c : cases) {
    const auto range = OvEarphoneData::searchRangeWithData(c.bytes);
    EXPECT_EQ(range.location, c.location) << c.name;
    EXPECT_EQ(range.length, c.location == OvEarphoneData::kNotFound ? 0u : 20u) << c.name;
  }
  const Bytes two = joinBytes({Bytes{5}, eventPacket(7, 3)});
  auto packet = OvEarphoneData::initWithData(two, {1, 20});
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->sequence(), 7);
  EXPECT_EQ(packet->value(), 3);
  EXPECT_FALSE(OvEarphoneData::initWithData(two, {2, 20}));   // past the end
  EXPECT_FALSE(OvEarphoneData::initWithData(two, {0, 19}));   // not 20 bytes
  EXPECT_FALSE(OvEarphoneData::initWithData(Bytes(19), {0, 20}));
  EXPECT_EQ(OvEarphoneData::initWithValue(0x102).value(), 0x02);
}

// An old-type earphone (the fake chip) on a pseudo-terminal, with its accessory listed.
class OldEarphone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(chip.path().empty());
    attach(chip.path() + "=" + kOldProtocol + "@VX-T47");
  }
  void TearDown() override {
    facade.reset();
    library.reset();
    model.reset();
    if (manager) manager->unregisterForLocalNotifications();
  }

  void attach(const std::string& environment) {
    facade.reset();
    library.reset();
    model.reset();
    if (manager) manager->unregisterForLocalNotifications();
    manager = std::make_unique<platform::AccessoryManager>(
        platform::AccessoryManager::Options{{}, environment, false, &center, {}});
    AvneraModel::Options options{{&clock, &center, manager.get(), 10}, 0x5C};
    // The fake chip's own words, whatever this machine's settings say.
    options.firmwareImageTypeRequestWord = EarphoneChipSettings::kDefaultFirmwareImageTypeRequestWord;
    options.bootloaderVersionRequestWord = EarphoneChipSettings::kDefaultBootloaderVersionRequestWord;
    options.bootloaderGuardWord = EarphoneChipSettings::kDefaultBootloaderGuardWord;
    model = std::make_unique<AvneraModel>(options);
    library = std::make_shared<OvOldEarphoneLibrary>(OvOldEarphoneLibrary::Options{manager.get(), &center, model.get()});
    facade = std::make_shared<OvEarphoneLibrary>(OvEarphoneLibrary::Parts{library, nullptr, manager.get()});
    events = center.addObserver(OvOldEarphoneLibraryDataReceivedNotification, nullptr, [this](const platform::Notification& n) {
      received.push_back(std::any_cast<OvEarphoneData>(n.userObjects.at(OvEarphoneLibraryDataReceivedDataKey)));
    });
    manager->registerForLocalNotifications();
  }

  bool waitReceived(size_t count) {
    return RunLoop::main().runUntil([&] { return received.size() >= count; }, testsupport::kHangLimit);
  }

  FakeEarphoneChip chip;
  ManualClock clock;
  platform::NotificationCenter center;
  std::unique_ptr<platform::AccessoryManager> manager;
  std::unique_ptr<AvneraModel> model;
  std::shared_ptr<OvOldEarphoneLibrary> library;
  std::shared_ptr<OvEarphoneLibrary> facade;
  platform::ObserverToken events;
  std::vector<OvEarphoneData> received;
};

TEST_F(OldEarphone, EventPacketsFromTheReadStream) {
  facade->setSupportedProtocols({{kOldProtocol, "OldType"}, {kNewProtocol, "NewType"}});
  EXPECT_TRUE(facade->isOld());
  EXPECT_TRUE(facade->isOpened());  // opened when the protocols were set
  EXPECT_EQ(facade->currentConnectedAccessory(), "VX-T47");

  // Two packets in one chunk, in order, garbage before the first dropped with it.
  chip.sendRaw(joinBytes({Bytes{1, 2, 3}, eventPacket(1, 1), eventPacket(2, 2)}));
  ASSERT_TRUE(waitReceived(2));
  EXPECT_EQ(received[0].sequence(), 1);
  EXPECT_EQ(received[1].value(), 2);
  // A packet split over two writes is posted once its end arrived.
  const Bytes third = eventPacket(3, 3);
  chip.sendRaw(Bytes(third.begin(), third.begin() + 7));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return library->bufferedByteCount() == 7; }, testsupport::kHangLimit));
  EXPECT_EQ(received.size(), 2u);
  chip.sendRaw(Bytes(third.begin() + 7, third.end()));
  ASSERT_TRUE(waitReceived(3));
  EXPECT_EQ(received[2].value(), 3);
  EXPECT_EQ(library->bufferedByteCount(), 0u);
  // Noise without a packet keeps only what could still begin one.
  chip.sendRaw(Bytes(500, 0x00));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return library->bufferedByteCount() == 19; }, testsupport::kHangLimit));
  chip.sendRaw(eventPacket(4, 1));
  ASSERT_TRUE(waitReceived(4));
  EXPECT_EQ(received[3].sequence(), 4);
  // Closed, nothing more is read; the accessory stays known.
  facade->closeSession();
  EXPECT_FALSE(facade->isOpened());
  EXPECT_TRUE(facade->isConnected());
}

TEST_F(OldEarphone, ConnectAndDisconnectAreTold) {
  std::vector<std::string> told;
  auto a = center.addObserver(OvEarphoneLibraryDidConnectNotification, library.get(),
                              [&](const platform::Notification& n) { told.push_back(n.name); });
  auto b = center.addObserver(OvEarphoneLibraryDidDisconnectNotification, library.get(),
                              [&](const platform::Notification& n) { told.push_back(n.name); });
  library->setSupportedProtocols({kOldProtocol});
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return told.size() == 1; }, testsupport::kHangLimit));
  EXPECT_EQ(told[0], OvEarphoneLibraryDidConnectNotification);
  chip.hangUp();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return told.size() == 2; }, testsupport::kHangLimit));
  EXPECT_EQ(told[1], OvEarphoneLibraryDidDisconnectNotification);
  EXPECT_FALSE(library->isConnected());
}

TEST_F(OldEarphone, FacadeRoutesByType) {
  // No protocols known: nothing is connected and every operation answers no.
  EXPECT_EQ(facade->isConnectedEarphone(), std::nullopt);
  EXPECT_FALSE(facade->openSession());
  EXPECT_FALSE(facade->isConnected());
  EXPECT_FALSE(facade->updateFirmware(Bytes(4096), 1));
  EXPECT_EQ(facade->currentConnectedAccessory(), std::nullopt);
  // Old listed first on the accessory: old type, even though it also speaks the new one.
  attach(chip.path() + "=" + kOldProtocol + "," + kNewProtocol);
  facade->setSupportedProtocols({{kOldProtocol, "OldType"}, {kNewProtocol, "NewType"}, {"x", "Other"}});
  EXPECT_EQ(facade->isConnectedEarphone(), "OldType");
  EXPECT_EQ(facade->newEarphoneProtocols(), std::vector<std::string>{kNewProtocol});
  // New listed first: the placeholder, which opens nothing and refuses updates.
  attach(chip.path() + "=" + kNewProtocol + "," + kOldProtocol);
  facade->setSupportedProtocols({{kOldProtocol, "OldType"}, {kNewProtocol, "NewType"}});
  EXPECT_TRUE(facade->isNew());
  EXPECT_FALSE(facade->openSession());
  EXPECT_EQ(facade->currentConnectedAccessory(), std::nullopt);
  EXPECT_FALSE(facade->updateFirmware(Bytes(4096), 1));
  EXPECT_FALSE(facade->updateVersion(0x00010203));
  EXPECT_FALSE(facade->startUpdate());
  EXPECT_FALSE(facade->isProcessing());
  // The process's default facade knows no earphone.
  EXPECT_FALSE(OvEarphoneLibrary().isConnected());
}

TEST_F(OldEarphone, AudioActiveComesFromTheDelegate) {
  struct Silent : PlaybackDelegate {};
  struct Playing : PlaybackDelegate {
    std::optional<bool> isAudioActive() override { return true; }
  };
  Silent silent;
  Playing playing;
  EXPECT_FALSE(facade->isShouldAffirm());
  facade->setDelegate(&silent);
  EXPECT_FALSE(facade->getAudioActive());
  facade->setDelegate(&playing);
  EXPECT_TRUE(facade->isShouldAffirm());
}

// The update hands the accessory to the chip kit and back: the event session is closed while the
// kit writes, reopened after, and the outcome is told only then.
TEST_F(OldEarphone, FirmwareUpdateHandsTheSessionToTheChipKitAndBack) {
  struct Case {
    const char* name;
    bool withholdWrites;
    bool succeeded;
  };
  facade->setSupportedProtocols({{kOldProtocol, "OldType"}});
  ASSERT_TRUE(facade->isOpened());
  for (const Case& c : {Case{"complete", false, true}, Case{"a write reply withheld", true, false}}) {
    SCOPED_TRACE(c.name);
    chip.clearScripts();
    if (c.withholdWrites) chip.script(AvneraPacket_WriteApp, FakeEarphoneChip::Fault::Drop);
    std::optional<bool> outcome;
    Bytes image(8192);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ (i >> 8));
    ASSERT_TRUE(facade->updateFirmware(image, 1, [&](bool ok) { outcome = ok; }));
    EXPECT_FALSE(library->isOpened());
    EXPECT_TRUE(library->isUpdating());
    EXPECT_FALSE(facade->updateFirmware(image, 1));  // one at a time
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return model->isSessionOpened(); }, testsupport::kHangLimit));
    clock.advance(100ms);  // the version reads wait for the session's first space
    if (c.withholdWrites) {
      const size_t before = chip.requestCount(AvneraPacket_WriteApp);
      for (size_t sent = 1; sent <= 11; ++sent) {
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return chip.requestCount(AvneraPacket_WriteApp) >= before + sent; }, testsupport::kHangLimit));
        clock.advance(500ms);
      }
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, testsupport::kHangLimit));
    EXPECT_EQ(*outcome, c.succeeded);
    EXPECT_TRUE(library->isOpened());
    EXPECT_FALSE(library->isUpdating());
    EXPECT_FALSE(model->isConnected());
    if (c.succeeded) {
      const auto flash = chip.area(0);
      EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 8192), image);
    }
    // The earphone's buttons are heard again.
    const size_t before = received.size();
    chip.sendRaw(eventPacket(9, 1));
    ASSERT_TRUE(waitReceived(before + 1));
  }
}

TEST_F(OldEarphone, WrongImagesAreRefusedWithoutTouchingTheEarphone) {
  facade->setSupportedProtocols({{kOldProtocol, "OldType"}});
  for (size_t size : {size_t(0), size_t(4000), size_t(4097)}) {
    EXPECT_FALSE(facade->updateFirmware(Bytes(size, 1), 1)) << size;
    EXPECT_TRUE(library->isOpened());
  }
  EXPECT_TRUE(testsupport::drainMainQueue());
  EXPECT_EQ(chip.requestCount(), 0u);
}

}  // namespace
