// The storage folder lists over the real storage manager and a folder standing in for the
// volume: rows of a listing, playing a folder's files, ticks carried across folders, a volume
// unplugged while the list is idle, and a folder that has gone.
#include <gtest/gtest.h>

#include <QLabel>

#include <future>
#include <mutex>

#include "engine/io/OvByteStream.h"

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "storage/facade/OvEditStorageFileCheckStatus.h"
#include "storage/ui/StorageScreens.h"
#include "storage/ui/lists/OvEditStorageFileListViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "../RemovableImage.h"
#include "../manager/StorageManagerFixture.h"
#include "StorageUiTestSupport.h"

namespace {

using storageui::OvEditStorageFileListViewController;
using storageui::OvStorageFileListViewController;

// Opens storage folder lists in a host window and checks what they show, play and tick. open()
// presents a container for a view type, a storage and optionally a folder, and waitForList() runs
// the main loop until the list on top of `stack` has ended its listing, so it needs an earlier
// open(). Tests then select rows and read the list's data, the play queue or the shared ticks,
// while the base fixture plugs and unplugs storages. Two tests replace part of this setup: one
// holds a listing halfway, the other mounts a real FAT image.
class StorageFileList : public StorageManagerTest {
 protected:
  void SetUp() override {
    StorageManagerTest::SetUp();
    shared = std::shared_ptr<AppStorageFileManager>(manager.get(), [](AppStorageFileManager*) {});
    StorageFileManager::setSharedManager(shared);
    shell::installListPlayManager(controller.manager.get());
    // The containers made by the tests get their list screens through this registration, so it
    // comes before the first open().
    storageui::registerStorageScreens();
    host.resize(375, 667);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
  }
  void TearDown() override {
    // `stack` is a plain pointer to the presented navigation, so it is cleared before the host
    // lets that navigation go.
    stack = nullptr;
    host.dismiss(false);
    ui::settle();
    // Artwork loads of the rows read through this test's volume: they end before it goes.
    storageuitest::finishArtworkLoads();
    shell::installListPlayManager(nullptr);
    StorageFileManager::setSharedManager(nullptr);
    StorageManagerTest::TearDown();
  }
  // Without a filter the list shows the storage's root, with one the filter's folder. Answers null
  // if the top screen is not a storage file list.
  OvStorageFileListViewController* open(int64_t viewType, int64_t deviceType,
                                        std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
    auto* container = new shell::ListContainerViewController(viewType);
    container->setDeviceType(deviceType);
    if (filter) container->setFilter(filter);
    auto* navigation = new shell::RotateNavigationController(container);
    host.present(navigation, false);
    stack = navigation;
    return waitForList();
  }
  // The list on top of the stack once its listing has ended.
  OvStorageFileListViewController* waitForList() {
    // Lets a push just asked for take place, so that the screen read next is the new top and not
    // the one that was tapped.
    ui::settle();
    auto* container = dynamic_cast<shell::ListContainerViewController*>(stack->screens().back());
    auto* list = container ? dynamic_cast<OvStorageFileListViewController*>(container->contentVC()) : nullptr;
    if (!list) return nullptr;
    platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return !list->loading();
        },
        std::chrono::seconds(60));
    ui::settle();
    return list;
  }
  // Names are sorted and folders get a slash, so a folder A beside 1.wav gives "1.wav", "A/" in
  // whatever order the directory lists them. A missing data source gives the same empty result as
  // an empty one.
  std::vector<std::string> rowNames(OvStorageFileListViewController* list) {
    std::vector<std::string> names;
    if (list->dataSource())
      for (const auto& item : *list->dataSource())
        names.push_back(item->assetURL().lastPathComponent() + (item->isDirectory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Rows follow the directory's order, which tests should not assume, so they look a row up by
  // name. The answer is -1 if the name is not listed.
  int rowOf(OvStorageFileListViewController* list, const std::string& name) {
    for (size_t i = 0; list->dataSource() && i < list->dataSource()->size(); ++i)
      if ((*list->dataSource())[i]->assetURL().lastPathComponent() == name) return int(i);
    return -1;
  }

  controltest::Controller controller;
  std::shared_ptr<AppStorageFileManager> shared;
  ui::PresentationHost host;
  ui::NavStack* stack = nullptr;
};

TEST_F(StorageFileList, AFileTapPlaysTheFolderFilesFromItAndFoldersOpenTheirList) {
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) wav(card / "Music" / name);
  wav(card / "Music/A/inner.wav");
  fs::create_directories(card / "Music/B");
  auto* root = open(ViewTypeStorageFileList, DeviceTypeStorage);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(rowNames(root), std::vector<std::string>{"Music/"});
  root->didSelectRow({0, rowOf(root, "Music")});
  auto* music = waitForList();
  ASSERT_NE(music, nullptr);
  // A folder opens in a list of its own; the root list is not refilled.
  ASSERT_NE(music, root);
  EXPECT_EQ(rowNames(music), (std::vector<std::string>{"1.wav", "2.wav", "3.wav", "A/", "B/"}));
  music->didSelectRow({0, rowOf(music, "2.wav")});
  ui::settle();
  std::vector<std::string> queued;
  for (const auto& item : controller->playingMediaItems()) queued.push_back(item->assetURL().lastPathComponent());
  // Sorted because the order of the queue is not what is checked here. What counts is that the
  // folder's three files are in it and A's inner.wav is not.
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{"1.wav", "2.wav", "3.wav"}));
  ASSERT_TRUE(controller->selectedMediaItem());
  EXPECT_EQ(controller->selectedMediaItem()->assetURL().lastPathComponent(), "2.wav");
}

TEST_F(StorageFileList, TicksSurviveFoldersAndTheVolumeLeavingDropsThem) {
  wav(card / "Music/top.wav");
  wav(card / "Music/Sub/x.wav");
  wav(card / "Music/Sub/y.wav");
  // One status object is shared by the test, the first list and the list of the subfolder, which
  // is how ticks carry over between them.
  auto checks = std::make_shared<OvEditStorageFileCheckStatus>();
  auto* top = dynamic_cast<OvEditStorageFileListViewController*>(
      open(ViewTypeEditStorageFileList, DeviceTypeStorage,
           std::make_shared<StorageContentDirectoryFilter>(external("Music"), checks)));
  ASSERT_NE(top, nullptr);
  top->didSelectRow({0, rowOf(top, "top.wav")});
  EXPECT_EQ(checks->checkCount(), 1u);
  // A tap on a folder row opens it and adds no tick, so the count is still 1 when the subfolder's
  // list comes up.
  top->didSelectRow({0, rowOf(top, "Sub")});
  auto* sub = waitForList();
  ASSERT_NE(sub, top);
  // From 1, the count goes to 2 with x.wav, to 3 with y.wav, back to 2 as y.wav is tapped again
  // and to 3 with the last tap.
  sub->didSelectRow({0, rowOf(sub, "x.wav")});
  sub->didSelectRow({0, rowOf(sub, "y.wav")});
  sub->didSelectRow({0, rowOf(sub, "y.wav")});  // untick
  sub->didSelectRow({0, rowOf(sub, "y.wav")});
  EXPECT_EQ(checks->checkCount(), 3u);
  stack->pop(false);
  ui::settle();
  EXPECT_TRUE(checks->isCheckFileURL(external("Music/top.wav")));
  EXPECT_EQ(checks->checkCount(), 3u);
  // Unplugged while idle: the list empties at once, tells why, and the ticks go.
  unplugCard();
  ui::settle();
  EXPECT_EQ(checks->checkCount(), 0u);
  // An emptied list still has a data source, one without items. This must hold before the next
  // line dereferences it.
  ASSERT_TRUE(top->dataSource());
  EXPECT_TRUE(top->dataSource()->empty());
  EXPECT_EQ(top->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_STORAGE_DISCONNECT"));
}

// The volume's files, with the metadata read of the second file held until the test opens the gate.
class HeldSecondRead final : public OvByteStreamScheme {
 public:
  HeldSecondRead(std::shared_ptr<OvByteStreamScheme> inner, std::shared_future<void> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  // Remembers the first URL opened and holds the first open of a different one. With a.wav, a.wav,
  // b.wav, c.wav the third call waits and the others pass straight to the real scheme.
  OvFileRef open(const platform::Url& url, int32_t mode) override {
    bool hold = false;
    {
      // The lock ends with this block, before the wait, so that opens from other threads are not
      // shut out while one is held.
      std::lock_guard lock(mutex_);
      if (!first_) first_ = url.string();
      else if (*first_ != url.string() && !held_) hold = held_ = true;
    }
    if (hold) {
      // Tells the test that the listing has come to its second file. `held_` lets this happen
      // once, as a promise set twice throws.
      reached.set_value();
      gate_.wait();
    }
    return inner_->open(url, mode);
  }
  std::promise<void> reached;

 private:
  std::shared_ptr<OvByteStreamScheme> inner_;
  std::shared_future<void> gate_;
  std::mutex mutex_;
  std::optional<std::string> first_;
  bool held_ = false;
};

// Pulled while its listing runs: the rows read before are of a volume that is gone, so the
// list ends empty, never with files that are no longer there.
TEST_F(StorageFileList, AVolumePulledDuringItsListingLeavesTheListEmpty) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) wav(card / "Music" / name);
  // Kept both to serve the actual reads and to be put back at the end.
  const auto original = OvByteStreamSchemeFor("storage");
  std::promise<void> gate;
  auto held = std::make_shared<HeldSecondRead>(original, gate.get_future().share());
  OvRegisterByteStreamScheme("storage", held);
  // The scheme registration outlives the test, so a destructor restores it even when a failed
  // ASSERT returns early.
  struct Restore {
    std::shared_ptr<OvByteStreamScheme> scheme;
    ~Restore() { OvRegisterByteStreamScheme("storage", scheme); }
  } restore{original};
  bool opened = false;
  // Opens the gate if the test returns before doing so itself, so the held read can go on. The
  // flag prevents a second set_value, which would throw. Declared after `restore`, it is destroyed
  // first: the gate opens before the scheme is put back.
  struct OpenGate {
    std::promise<void>& gate;
    bool& opened;
    ~OpenGate() {
      if (!opened) gate.set_value();
    }
  } openAtEnd{gate, opened};

  // open() is not used here because it waits for the listing to end, which cannot happen while the
  // gate is shut.
  auto* container = new shell::ListContainerViewController(ViewTypeStorageFileList);
  container->setDeviceType(DeviceTypeStorage);
  container->setFilter(std::make_shared<StorageContentDirectoryFilter>(external("Music")));
  auto* navigation = new shell::RotateNavigationController(container);
  host.present(navigation, false);
  stack = navigation;
  ui::settle();
  auto* list = dynamic_cast<OvStorageFileListViewController*>(container->contentVC());
  ASSERT_NE(list, nullptr);
  // Blocks the main thread without running its loop, so the held read has to come from another
  // thread. Once this is ready, one file has been read and the second is waiting.
  ASSERT_EQ(held->reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(list->loading());
  // The volume goes while the second read is still held, and the gate opens only afterwards, so
  // the listing is certain to end after the volume has left.
  unplugCard();
  ui::settle();
  // Set before the gate is opened, so that `openAtEnd` does not open it again.
  opened = true;
  gate.set_value();
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return !list->loading();
      },
      std::chrono::seconds(60)));
  ui::settle();
  ASSERT_TRUE(list->dataSource());
  EXPECT_TRUE(list->dataSource()->empty());
  EXPECT_EQ(list->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_STORAGE_DISCONNECT"));
}

// A list of either storage that is not there shows the one disconnected text.
TEST_F(StorageFileList, WithoutItsStorageAListShowsTheDisconnectedText) {
  unplugCard();
  session->discovered = false;
  ui::settle();
  // The casts give both constants one type, which the braced list needs.
  for (const int64_t deviceType : {int64_t(DeviceTypeStorage), int64_t(DeviceTypeWirelessStorage)}) {
    SCOPED_TRACE(deviceType);
    auto* list = open(ViewTypeStorageFileList, deviceType);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_STORAGE_DISCONNECT"));
    // Both sides of the comparison above come from the same lookup, so they would also agree on an
    // untranslated key. This line rules that out.
    EXPECT_FALSE(list->emptyLabel()->text().startsWith(QStringLiteral("IDS_")));
    // The host is emptied before the next round presents its own list; open() then points `stack`
    // at the new navigation.
    host.dismiss(false);
    ui::settle();
  }
}

TEST_F(StorageFileList, AFolderThatHasGoneClosesItsList) {
  fs::create_directories(card / "Music/Gone");
  auto* music = open(ViewTypeStorageFileList, DeviceTypeStorage,
                     std::make_shared<StorageContentDirectoryFilter>(external("Music")));
  ASSERT_NE(music, nullptr);
  // Removed after the listing, so its row is still there to be tapped. It is the folder's one
  // entry, hence row 0.
  fs::remove(card / "Music/Gone");
  music->didSelectRow({0, 0});
  ui::settle();
  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return stack->count() == 1;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(stack->count(), 1u);
  // At the top of its stack an empty list shows instead, with the open volume's text.
  fs::remove_all(card / "Music");
  music->reloadData(true);
  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return !music->loading();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(music->dataSource());
  EXPECT_TRUE(music->dataSource()->empty());
  EXPECT_EQ(stack->count(), 1u);
  // The volume is still plugged in and only its folder is gone, so the text is the ordinary one
  // for an empty list and not the disconnected one.
  EXPECT_EQ(music->emptyTextNow(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
}

// A FAT directory puts a new entry into the first free slot, here the one a removed file left:
// the volume's list shows that order, neither sorted by name nor with its folders first.
TEST_F(StorageFileList, AVolumeFolderListsItsEntriesInTheOrderOfItsDirectory) {
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty())
    GTEST_SKIP() << why;
  // The size, 64u << 20, is 67,108,864.
  RemovableImage fat(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images") / "order.img",
                     testsupport::makeTempDir("removable") / "ORDER", 64u << 20);
  if (const std::string why = fat.mount(); !why.empty()) GTEST_SKIP() << "cannot mount a test volume here: " << why;
  const fs::path music = fat.mountPoint() / "Music";
  // The order of these steps makes the expected result: the entries are zeta.wav, Alpha.wav, B
  // Folder, mid.wav, then the second is removed and new.wav takes its place. Creating them in
  // another order changes the list.
  wav(music / "zeta.wav");
  wav(music / "Alpha.wav");
  fs::create_directories(music / "B Folder");
  wav(music / "mid.wav");
  fs::remove(music / "Alpha.wav");
  wav(music / "new.wav");
  keeper.setVolumes({folderVolume(fat.mountPoint(), "ORDER", 1)});
  // The keeper's scheduler is moved on by hand, so the volume change gets its 300 milliseconds
  // without a real wait.
  keeper.scheduler->advance(std::chrono::milliseconds(300));

  auto* list = open(ViewTypeStorageFileList, DeviceTypeStorage, std::make_shared<StorageContentDirectoryFilter>(external("Music")));
  ASSERT_NE(list, nullptr);
  // rowNames() would sort the names and hide the very order under test, so they are gathered as
  // they come. A missing data source yields no rows and fails the comparison.
  std::vector<std::string> rows;
  for (const auto& item : list->dataSource().value_or(OvStorageFileListViewController::ItemList{}))
    rows.push_back(item->assetURL().lastPathComponent());
  EXPECT_EQ(rows, (std::vector<std::string>{"zeta.wav", "new.wav", "B Folder", "mid.wav"}));

  // Nothing of the volume stays open as it is unmounted.
  host.dismiss(false);
  ui::settle();
  // TearDown does this too, but runs after the local `fat` has been destroyed, so the test has to
  // end the reads itself.
  storageuitest::finishArtworkLoads();
  unplugCard();
}

}  // namespace
