#include <gtest/gtest.h>

#include <algorithm>

#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "library/db/AlbumItemData.h"
#include "library/db/SamplingrateItemData.h"
#include "library/model/DocumentItem.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "extras/quick/QuickFunctionTestSupport.h"
#include "shell/vocabulary/ViewType.h"
#include "support/Waits.h"

namespace {

using quicktest::FakeQuickLibrary;
using ItemPtr = OvQuickFunctionManager::ItemPtr;

struct QuickStore : ::testing::Test {
  FakeQuickLibrary library;
  std::unique_ptr<QFDatabaseManager> database = quicktest::openQuickDatabase();

  // A quick function recorded as the screens record one: library tab, albums, one album, songs.
  ItemPtr recorded(const std::string& name, std::vector<std::string> songPaths, int64_t albumID = 12) {
    auto item = std::make_shared<OvQuickFunctionItem>(name);
    item->startEdit();
    item->addDisplayPath("IDS_LBL_TAB_LIBRARY");
    item->addDisplayPath("IDS_LBL_ALBUMS");
    item->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
    auto album = std::make_shared<AlbumItemData>();
    album->itemID = albumID;
    item->addDisplayPath("Blue Album");
    item->addLocation(ViewTypeAlbumList, ViewTypeAlbumMusicList, std::make_shared<DocumentItem>(album), 1);
    for (const std::string& path : songPaths) {
      library.songs.insert(path);
      item->selectMediaItem(FakeQuickLibrary::song(path), 1);
    }
    item->finishEdit();
    return item;
  }
  // The names in the database's order.
  std::vector<std::string> storedNames() {
    std::vector<std::string> names;
    database->executeSelect("SELECT name FROM tblQuickFunction ORDER BY sort_order",
                            [&](sqlite3_stmt* s) { names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
    return names;
  }
  void runMainQueue() {
    bool done = false;
    platform::MainQueue::async([&] { done = true; });
    platform::RunLoop::main().runUntil([&] { return done; }, testsupport::kHangLimit);
  }
};

TEST_F(QuickStore, AStoredFunctionReadsBackWholeWithItsStepsAndSongs) {
  OvQuickFunctionManager manager(*database);
  ItemPtr item = recorded("Blue", {"/Music/01 Intro.flac", "/Music/02 Two.flac"});
  item->actionType = QuickFunctionActionTypePlay;
  item->shuffleEnable = true;
  item->repeatMode = 2;
  item->equalizerEnable = true;
  item->quickHolderEnable = true;
  ASSERT_TRUE(manager.addNewItem(item));
  EXPECT_GT(item->qfID, 0);

  // Steps keep the screens by name and the album by its id.
  std::vector<std::string> steps;
  database->executeSelect("SELECT viewType, nextViewType, value, hasMediaItem FROM tblQFLocation ORDER BY sort_order",
                          [&](sqlite3_stmt* s) {
                            std::string row;
                            for (int c = 0; c < 4; ++c) row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) + "|";
                            steps.push_back(row);
                          });
  EXPECT_EQ(steps, (std::vector<std::string>{"ViewTypeLibraryView|ViewTypeAlbumList||0|",
                                             "ViewTypeAlbumList|ViewTypeAlbumMusicList|12|1|"}));

  OvQuickFunctionManager reloaded(*database);
  ASSERT_EQ(reloaded.items().size(), 1u);
  const ItemPtr back = reloaded.items()[0];
  EXPECT_EQ(back->name, "Blue");
  EXPECT_EQ(back->qfID, item->qfID);
  EXPECT_EQ(back->actionType, QuickFunctionActionTypePlay);
  EXPECT_TRUE(back->shuffleEnable && back->equalizerEnable && back->quickHolderEnable);
  EXPECT_FALSE(back->surroundEnable);
  EXPECT_EQ(back->repeatMode, 2u);
  EXPECT_EQ(back->_displayPath, "IDS_LBL_TAB_LIBRARY\rIDS_LBL_ALBUMS\rBlue Album");
  EXPECT_EQ(back->displayPath(), "/IDS_LBL_TAB_LIBRARY/IDS_LBL_ALBUMS/Blue Album");  // keys not in the table show as they are
  ASSERT_EQ(back->locationItems().size(), 2u);
  EXPECT_EQ(back->locationItems()[1]->viewType, ViewTypeAlbumList);
  EXPECT_EQ(back->locationItems()[1]->itemValue, "12");
  // The album is looked up again; gone from the library, it is missing.
  auto album = std::make_shared<BaseMediaItem>();
  library.places[{ViewTypeAlbumList, "12"}] = album;
  EXPECT_EQ(back->locationItems()[1]->mediaItem(), album);
  library.places.clear();
  EXPECT_EQ(back->locationItems()[1]->mediaItem(), nullptr);
  EXPECT_EQ(back->locationItems()[0]->mediaItem(), nullptr);  // a step without an object

  // Songs are kept by their path in Documents, unescaped; deleted ones are left out when run.
  ASSERT_EQ(back->storeMusicItems.size(), 2u);
  EXPECT_EQ(back->storeMusicItems[0]->path, "/Music/01 Intro.flac");
  library.songs.erase("/Music/01 Intro.flac");
  const auto songs = back->allMediaItems();
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(*songs[0]->title(), "/Music/02 Two.flac");
}

// The place reads as a path of the words the screens showed: "/" in front and between, the tab
// and the category localised, in either language.
TEST(QuickPlaceWords, TheStoredStepsReadAsAPathOfTheirWords) {
  struct Case {
    const char* language;
    std::string stored;
    const char* shown;
  } cases[] = {
      {"en", "IDS_TABTITLE_LIBRARY\rIDS_TABTITLE_ALBUM\rBlue Hour", "/Library/Albums/Blue Hour"},
      {"en", "IDS_TABTITLE_LIBRARY\rIDS_TABTITLE_MUSICLIST", "/Library/Songs"},
      // A title is shown as it is, its own "/" included.
      {"en", "IDS_TABTITLE_LIBRARY\rIDS_TABTITLE_DIRECTORY\rJazz\rLive/1999", "/Library/Folders/Jazz/Live/1999"},
      // Every component is kept, an empty title too.
      {"en", "IDS_TABTITLE_LIBRARY\rIDS_TABTITLE_ALBUM\r", "/Library/Albums/"},
      {"en", "", "/"},
      {"ja", "IDS_TABTITLE_LIBRARY\rIDS_TABTITLE_ALBUM\rブルーアワー", "/ライブラリ/アルバム/ブルーアワー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    platform::setPreferredLanguage(c.language);
    OvQuickFunctionItem item("Place");
    item._displayPath = c.stored;
    EXPECT_EQ(item.displayPath(), c.shown);
  }
  platform::setPreferredLanguage("");
}

TEST_F(QuickStore, StoredViewTypeNamesAndKeysReadBackByTheirRules) {
  struct Case {
    const char* stored;
    int64_t read;
  };
  for (const Case& c : {Case{"ViewTypeSettingsQuickRepeatMode", 94}, Case{"ViewTypeNoSuchScreen", 0}, Case{nullptr, 0}}) {
    database->executeUpdate("DELETE FROM tblQFLocation");
    database->executeUpdate("INSERT INTO tblQFLocation (qf_id, viewType) VALUES (1, ?)", {sqlbind::kText},
                            {c.stored ? platform::Value(c.stored) : platform::Value()});
    auto rows = database->executeSelectRows<OvQuickFunctionLocationItem>("SELECT * FROM tblQFLocation");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->viewType, c.read) << (c.stored ? c.stored : "NULL");
  }
  // A step outside the list of screens is written as NULL.
  OvQuickFunctionLocationItem odd(200, ViewTypeAlbumList, nullptr, 1);
  EXPECT_TRUE(odd.dbValues()[2].isNull());

  // The sampling-rate key is the three numbers; an album's record under another screen keeps none.
  auto rate = std::make_shared<SamplingrateItemData>();
  rate->samplingrate = 96000, rate->samplingrate_group = 9624, rate->bit = 24;
  EXPECT_EQ(OvQuickFunctionLocationItem(ViewTypeSampling, ViewTypeMusicList, std::make_shared<DocumentItem>(rate), 1).itemValue,
            "96000,9624,24");
  auto album = std::make_shared<AlbumItemData>();
  album->itemID = 5;
  EXPECT_EQ(OvQuickFunctionLocationItem(ViewTypeGenre, ViewTypeMusicList, std::make_shared<DocumentItem>(album), 1).itemValue, "");
  EXPECT_EQ(OvQuickFunctionLocationItem(ViewTypeCompilation, ViewTypeMusicList, std::make_shared<DocumentItem>(album), 1).itemValue, "5");
  // The live library finds nothing for a malformed key.
  QuickFunctionLibrary::install(nullptr);
  EXPECT_EQ(QuickFunctionLibrary::current().objectForValue(ViewTypeSampling, "96000,24"), nullptr);
  EXPECT_EQ(QuickFunctionLibrary::current().objectForValue(ViewTypeDirectory, "../../etc"), nullptr);
  QuickFunctionLibrary::install(&library);
}

TEST_F(QuickStore, SaveReplacesChildrenAndKeepsEditsWhoseRowWentAway) {
  OvQuickFunctionManager manager(*database);
  ItemPtr item = recorded("Edit me", {"/a.flac", "/b.flac", "/c.flac"});
  ASSERT_TRUE(manager.addNewItem(item));
  item->startEdit();
  item->addDisplayPath("IDS_LBL_TAB_LIBRARY");
  item->selectMediaItem(FakeQuickLibrary::song("/d.flac"), 1);
  item->finishEdit();
  item->name = "Edited";
  ASSERT_TRUE(manager.saveItem(item));
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 1);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFLocation"), 0);

  // The row disappeared behind the store's back: a save stores the edits as a new row and
  // leaves no child row without its function.
  database->executeUpdate("DELETE FROM tblQuickFunction");
  const int64_t oldID = item->qfID;
  item->name = "Still here";
  ASSERT_TRUE(manager.saveItem(item));
  EXPECT_NE(item->qfID, oldID);
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Still here"});
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong WHERE qf_id NOT IN (SELECT id FROM tblQuickFunction)"), 0);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 1);
}

TEST_F(QuickStore, ASaveThatFailsHalfwayLeavesTheStoredVersionWhole) {
  OvQuickFunctionManager manager(*database);
  ItemPtr item = recorded("Whole", {"/a.flac", "/b.flac"});
  ASSERT_TRUE(manager.addNewItem(item));
  const int64_t id = item->qfID;
  // The song insert fails after the row and the steps were already rewritten.
  database->executeUserMultipleUpdate({"CREATE TRIGGER refuse BEFORE INSERT ON tblQFSong BEGIN SELECT RAISE(ABORT, 'full'); END"});
  item->name = "Half";
  item->storeLocationItems.clear();
  EXPECT_FALSE(manager.saveItem(item));
  EXPECT_EQ(item->qfID, id);
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Whole"});
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 2);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFLocation"), 2);

  // A new function whose children cannot be stored leaves no row either, and stays listed.
  ItemPtr another = recorded("New", {"/c.flac"});
  EXPECT_FALSE(manager.addNewItem(another));
  EXPECT_EQ(another->qfID, -1);
  EXPECT_EQ(manager.items().size(), 2u);
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Whole"});
}

TEST_F(QuickStore, MovesAndDeletesRenumberTheListAndTheRowsFollow) {
  OvQuickFunctionManager manager(*database);
  for (const char* name : {"1", "2", "3"}) ASSERT_TRUE(manager.addNewItem(recorded(name, {std::string("/") + name})));
  manager.moveRowAtIndex(0, 2);
  std::vector<std::string> names;
  for (const auto& item : manager.items()) names.push_back(item->name + "@" + std::to_string(item->sort_order));
  EXPECT_EQ(names, (std::vector<std::string>{"2@0", "3@1", "1@2"}));
  runMainQueue();
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"2", "3", "1"}));

  // A move from beyond the list changes nothing but still renumbers.
  manager.moveRowAtIndex(7, 0);
  EXPECT_EQ(manager.items()[0]->name, "2");

  ASSERT_TRUE(manager.deleteItem(manager.items()[1]));
  runMainQueue();
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong WHERE path = '/3'"), 0);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFLocation"), 4);
  EXPECT_EQ(OvQuickFunctionManager(*database).items().size(), 2u);
}

TEST_F(QuickStore, NamesHoldersAndTheCreateFlow) {
  OvQuickFunctionManager manager(*database);
  ItemPtr first;
  for (int i = 0; i < 5; ++i) {
    auto item = recorded("f" + std::to_string(i), {"/s" + std::to_string(i)});
    item->quickHolderEnable = true;
    if (i == 0) item->actionType = QuickFunctionActionTypePlayNext;  // never a holder
    manager.addNewItem(item);
    if (i == 0) first = item;
  }
  std::vector<std::string> holders;
  for (const auto& item : manager.holderItems()) holders.push_back(item->name);
  EXPECT_EQ(holders, (std::vector<std::string>{"f1", "f2", "f3", "f4"}));

  EXPECT_TRUE(manager.existSameNameQuickFunction("f0", nullptr));
  EXPECT_FALSE(manager.existSameNameQuickFunction("f0", first));  // its own name
  EXPECT_FALSE(manager.existSameNameQuickFunction("F0", nullptr));

  // Created with an action to play but no song picked: it only opens its place.
  auto created = std::make_shared<OvQuickFunctionItem>("new");
  created->actionType = QuickFunctionActionTypePlay;
  manager.setCreatingItem(created);
  manager.setEditingItem(created);
  manager.startLocationEditQuickFunction();
  created->addDisplayPath("IDS_LBL_TAB_LIBRARY");
  created->addDisplayPath("IDS_LBL_ALBUMS");
  created->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
  created->selectMediaItem(FakeQuickLibrary::song("/x.flac"), 1);
  // Going back drops the step, its path component and the songs picked on it.
  created->removeLastLocation();
  EXPECT_TRUE(created->editMusicItems().empty());
  EXPECT_EQ(created->editDisplayPathItems(), std::vector<std::string>{"IDS_LBL_TAB_LIBRARY"});
  manager.finishLocationEditQuickFunction();
  EXPECT_EQ(created->actionType, QuickFunctionActionTypeOpen);
  EXPECT_EQ(manager.opneItem(), created);
  EXPECT_EQ(manager.creatingItem(), nullptr);
  EXPECT_EQ(manager.items().back(), created);
  EXPECT_EQ(storedNames().back(), "new");
}

TEST_F(QuickStore, PickingASongAgainTakesItOutAndTheOrderCloses) {
  auto item = std::make_shared<OvQuickFunctionItem>("picks");
  // Outside a recording nothing is picked.
  item->selectMediaItem(FakeQuickLibrary::song("/a"), 1);
  EXPECT_TRUE(item->editMusicItems().empty());
  item->startEdit();
  for (const char* path : {"/a", "/b", "/c"}) item->selectMediaItem(FakeQuickLibrary::song(path), 1);
  // The same song shown again by a list that reloaded is the same pick.
  item->selectMediaItem(FakeQuickLibrary::song("/a"), 1);
  ASSERT_EQ(item->editMusicItems().size(), 2u);
  EXPECT_EQ(item->editMusicItems()[0]->path, "/b");
  EXPECT_EQ(item->editMusicItems()[0]->play_order, 0);
  EXPECT_EQ(item->editMusicItems()[1]->play_order, 1);
  EXPECT_TRUE(item->isSelectedMediaItem(FakeQuickLibrary::song("/c")));
  // A song without a file is never picked.
  item->selectMediaItem(std::make_shared<BaseMediaItem>(), 1);
  EXPECT_EQ(item->editMusicItems().size(), 2u);
}

}  // namespace
