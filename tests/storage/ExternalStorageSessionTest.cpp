// The external storage's keeper: connect debounce, opening and its errors, the access gate.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.h"
#include "storage/facade/OvFileManager.h"
#include "support/TestSupport.h"
#include "VolumeFixture.h"

namespace {

using namespace std::chrono_literals;

// Drives a keeper with made-up volume tables and a scheduler whose time moves only when a test
// advances it. A new table reaches the keeper through setVolumes; the connect notification follows
// after a delay, while opening through setupStorageWithError is a separate step with its own error
// codes. Recorded collects the keeper's notifications in order, so a test compares whole sequences
// and notices an extra event as well as a missing one. The last tests take accesses on an opened
// volume and close it under them, in one thread and then in two.
struct Recorded {
  std::vector<std::string> events;  // "connect:NAME" / "disconnect"
  std::vector<platform::ObserverToken> tokens;
  explicit Recorded(const void* keeper) {
    auto& center = platform::NotificationCenter::defaultCenter();
    tokens.push_back(center.addObserver(OvFileManagerDidConnectExternalStorageNotification, keeper,
                                        [this](const platform::Notification& n) {
                                          // The callbacks write through the captured this, so a
                                          // Recorded must stay where it was built: a copy or a
                                          // move would leave them filling the old object.
                                          events.push_back("connect:" + n.userInfo.at(OvFileManagerDidConnectExternalStorageDeviceNameKey).toString());
                                        }));
    tokens.push_back(center.addObserver(OvFileManagerDidDisconnectExternalStorageNotification, keeper,
                                        [this](const platform::Notification&) { events.push_back("disconnect"); }));
  }
};

class ExternalStorageSession : public ::testing::Test {
 protected:
  void SetUp() override {
    card = testsupport::makeTempDir("card");
    // Accepts each volume whatever its label, so that only the test about supported volumes has to
    // narrow the filter.
    t.keeper.setSupportedProtocols({"any"});
  }
  std::filesystem::path card;
  TestKeeper t;
};

TEST_F(ExternalStorageSession, ConnectsAfterTheDelayAndADisconnectCancelsAPendingConnect) {
  Recorded seen(&t.keeper);
  t.setVolumes({folderVolume(card, "CARD")});
  t.scheduler->advance(299ms);
  EXPECT_TRUE(seen.events.empty());
  EXPECT_FALSE(t.keeper.isConnected());
  // 299 ms + 1 ms = 300 ms: the connect is due exactly at the delay, not one step later.
  t.scheduler->advance(1ms);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"connect:CARD"}));
  EXPECT_TRUE(t.keeper.isConnected());

  // Mounted and gone again within the delay: only the disconnect is told.
  t.setVolumes({});
  // Drops the disconnect of the volume connected above; the one expected below then belongs to the
  // short mount alone.
  seen.events.clear();
  t.setVolumes({folderVolume(card, "CARD")});
  t.scheduler->advance(100ms);
  t.setVolumes({});
  // Runs well past the 300 ms, so a connect that was still pending would show up here.
  t.scheduler->advance(1s);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"disconnect"}));
  EXPECT_FALSE(t.keeper.isConnected());
  // Cancelling takes the task out of the scheduler; a task left behind to do nothing when it fires
  // would fail this.
  EXPECT_EQ(t.scheduler->pending(), 0u);
}

TEST_F(ExternalStorageSession, OnlySupportedVolumesCountAndTheLastOneWins) {
  const auto other = testsupport::makeTempDir("other");
  // Narrows the filter to the label MUSIC; PHOTOS and X below do not match it.
  t.keeper.setSupportedProtocols({"label:MUSIC"});
  Recorded seen(&t.keeper);
  // An unsupported volume comes and goes: nothing is told.
  t.setVolumes({folderVolume(other, "PHOTOS")});
  t.scheduler->advance(1s);
  t.setVolumes({});
  EXPECT_TRUE(seen.events.empty());
  EXPECT_FALSE(t.keeper.connectedAccessory());

  // Both volumes match, and the separate key "sdz" keeps the second from being taken for the
  // first. The later entry becomes the accessory, yet the pair is told as one connect.
  t.setVolumes({folderVolume(card, "MUSIC"), folderVolume(other, "MUSIC", 0, "sdz")});
  t.scheduler->advance(1s);
  ASSERT_TRUE(t.keeper.connectedAccessory());
  EXPECT_EQ(t.keeper.connectedAccessory()->mountPoint, other.string());
  // An unsupported volume leaving changes nothing.
  t.setVolumes({folderVolume(card, "MUSIC"), folderVolume(other, "MUSIC", 0, "sdz"), folderVolume(other, "X", 0, "sdy")});
  t.setVolumes({folderVolume(card, "MUSIC"), folderVolume(other, "MUSIC", 0, "sdz")});
  // X stood last in the table and still did not replace the accessory: the last supported entry
  // counts, not the last entry.
  EXPECT_EQ(seen.events, (std::vector<std::string>{"connect:MUSIC"}));
  EXPECT_TRUE(t.keeper.isConnected());
}

TEST_F(ExternalStorageSession, OpeningErrors) {
  platform::Error error;
  EXPECT_FALSE(t.keeper.setupStorageWithError(&error));
  EXPECT_EQ(error.code, OvFileErrorNotConneted);
  EXPECT_EQ(error.domain, OvFileErrorDomain);
  EXPECT_EQ(error.description, "OvFileErrorNotConneted");

  // A mount point that no longer holds the volume the table named.
  auto stale = folderVolume(card, "CARD");
  // One off the real device number of the folder, so the table and the mount point disagree and
  // opening has to fail even though the folder exists.
  stale.minor += 1;
  t.setVolumes({stale});
  EXPECT_FALSE(t.keeper.setupStorageWithError(&error));
  EXPECT_EQ(error.code, OvFileErrorFailedInitialize);
  EXPECT_FALSE(t.keeper.isOpened());

  t.setVolumes({folderVolume(card, "CARD")});
  // No time was advanced since the volume appeared: opening does not wait for the delayed connect
  // notification.
  EXPECT_TRUE(t.keeper.setupStorageWithError(&error));
  // The same error object still held OvFileErrorFailedInitialize from the attempt before, so
  // success has to reset it.
  EXPECT_EQ(error.code, 0);
  EXPECT_TRUE(t.keeper.isOpened());
  EXPECT_TRUE(t.keeper.checkSetup());
}

TEST_F(ExternalStorageSession, AReaderWithoutACardOpensAsFarAsNoMediaAndSeesTheCardCome) {
  t.setVolumes({emptyReader("sdc", "SD Reader")});
  t.scheduler->advance(1s);
  EXPECT_TRUE(t.keeper.isConnected());  // the reader itself is there
  EXPECT_TRUE(t.keeper.isRemovable());
  platform::Error error;
  // Connected is not enough to open: without a medium the call fails with its own code, distinct
  // from the one for no device at all.
  EXPECT_FALSE(t.keeper.setupStorageWithError(&error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  EXPECT_FALSE(t.keeper.isAttachedMedia());
  EXPECT_FALSE(t.keeper.isOpened());

  // The card is inserted and mounted: the same device, seen without opening again.
  auto mounted = folderVolume(card, "CARD", 1, "sdc");
  mounted.removableMedia = true;
  // Created after the reader's own connect was told, so it holds only what the card's arrival
  // causes.
  Recorded seen(&t.keeper);
  t.setVolumes({mounted});
  // Checked before any time passes: the medium's state follows the table at once and is not held
  // back like the connect.
  EXPECT_TRUE(t.keeper.isAttachedMedia());
  t.scheduler->advance(1s);
  EXPECT_TRUE(seen.events.empty());  // the reader never left

  // Opened with its card, then the card is taken out: every operation answers 16.
  ASSERT_TRUE(t.keeper.setupStorageWithError(&error));
  OvExternalStorageFileManager files(t.keeper);
  // Shows that listing works with the card in, so the failures below come from its removal.
  EXPECT_TRUE(files.contentsOfDirectoryAtURL(platform::Url::parse("storage:///"), false, &error));
  t.setVolumes({emptyReader("sdc", "SD Reader")});
  // False is the answer with the card gone, although the reader itself is still listed.
  EXPECT_FALSE(files.checkDetached());
  EXPECT_FALSE(files.contentsOfDirectoryAtURL(platform::Url::parse("storage:///"), false, &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  EXPECT_FALSE(files.createDirectoryAtURL(platform::Url::parse("storage:///New"), &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
}

TEST_F(ExternalStorageSession, CloseRefusesNewOperationsWhileRunningOnesKeepTheVolume) {
  t.setVolumes({folderVolume(card, "CARD")});
  ASSERT_TRUE(t.keeper.setupStorageWithError());
  auto first = t.keeper.incrementAccess();
  auto second = t.keeper.incrementAccess();
  ASSERT_TRUE(first && second);
  // Each successful increment adds one, whether or not the returned volume is kept, and each needs
  // its own decrement.
  EXPECT_EQ(t.keeper.accessCount(), 2);
  t.keeper.closeStorage();
  EXPECT_FALSE(t.keeper.isOpened());
  // Refused although two accesses are still counted: the gate depends on the storage being open,
  // not on the count.
  EXPECT_FALSE(t.keeper.incrementAccessCount());
  EXPECT_EQ(t.keeper.fileSystem(), 0);
  // The running operations still reach their volume.
  EXPECT_TRUE(first->openRoot());
  // The count is separate from the handles' lifetime: first and second are still alive while it
  // falls 2, 1, 0 and then stays at 0.
  t.keeper.decrementAccessCount();
  t.keeper.decrementAccessCount();
  t.keeper.decrementAccessCount();  // never below 0
  EXPECT_EQ(t.keeper.accessCount(), 0);
}

TEST_F(ExternalStorageSession, TheGateIsRaceFreeAgainstAClose) {
  t.setVolumes({folderVolume(card, "CARD")});
  ASSERT_TRUE(t.keeper.setupStorageWithError());
  std::atomic<bool> stop{false};
  std::atomic<int> afterClose{0};
  std::atomic<bool> closed{false};
  std::thread user([&] {
    while (!stop) {
      // Must be read before the access is asked for. Read afterwards, a close falling between the
      // two would make a properly granted access look late.
      const bool wasClosed = closed.load();
      if (auto volume = t.keeper.incrementAccess()) {
        if (wasClosed) ++afterClose;
        EXPECT_TRUE(volume->openRoot());
        t.keeper.decrementAccessCount();
      }
    }
  });
  t.keeper.closeStorage();
  // Set only once closeStorage has returned, so a thread that sees true and still gets a volume
  // has got past a finished close.
  closed = true;
  stop = true;
  // Joined before the counter is read and before the locals and the keeper used by the thread go
  // away.
  user.join();
  EXPECT_EQ(afterClose.load(), 0);
  EXPECT_FALSE(t.keeper.incrementAccessCount());
}

}  // namespace
