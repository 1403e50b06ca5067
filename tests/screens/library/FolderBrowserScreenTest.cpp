// The folder browser over the fixture's Documents folder, with a song stored at its top, an
// empty folder and a song one level down: sub-folders in the sections of their names' index
// keys ahead of the songs, only the folder's own songs listed and played, folders opening the
// next folder screen in every selection mode (never edited or ticked), a stored location's
// folder screen rebuilt, and the Music folder, which has no folder tree, empty.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "library/build/DocumentDataManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DirectoryItemData.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/FolderCellRenderer.h"
#include "screens/library/OvDirectoryListViewController.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/NavStack.h"
#include "ui/table/TableView.h"

using screens::OvDirectoryListViewController;

namespace {

namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

class FolderBrowser : public songlisttest::ListScreenTest {
 protected:
  FolderBrowser() {
    // A song at the top, an empty folder, and a song one level below an album's folder.
    const fs::path docs = fixture.documents;
    fs::copy_file(docs / "Cold Fields/b.flac", docs / "Top Frost.flac");
    fs::create_directories(docs / "Extras");
    fs::create_directories(docs / "Blue Harbour/Live");
    fs::copy_file(docs / "Blue Harbour/02 Low Tide.flac", docs / "Blue Harbour/Live/live.flac");
    EXPECT_TRUE(fixture.documentsLibrary->reloadWithDatas({}).completed);
    librarytest::settle();
  }

  OvDirectoryListViewController* open(const std::string& folder, int64_t source = 1, int64_t vcMode = VCModeNormal,
                                       bool shuffleRow = false) {
    auto filter = BaseMediaQueryFilter::filter();
    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(folder)));
    shown = show(ViewTypeDirectory, source, filter, nullptr, vcMode, shuffleRow);
    return qobject_cast<OvDirectoryListViewController*>(shown.container->contentVC());
  }

  // Every row by section: a folder as "[name]", a song by its title.
  static std::vector<std::pair<std::string, Titles>> sections(OvDirectoryListViewController& screen) {
    std::vector<std::pair<std::string, Titles>> out;
    for (int s = screen.optionSection().offset(); s < screen.numberOfSections(); ++s) {
      Titles rows;
      for (int r = 0; r < screen.numberOfRows(s); ++r) {
        auto item = screen.mediaItemAtIndexPath({s, r});
        if (!item) continue;
        const std::string title = item->title().value_or("");
        rows.push_back(item->isDirectoryItem() ? "[" + title + "]" : title);
      }
      out.emplace_back(screen.headerTitle(s).toStdString(), rows);
    }
    return out;
  }

  static ui::IndexPath rowOf(OvDirectoryListViewController& screen, const std::string& label) {
    for (int s = screen.optionSection().offset(); s < screen.numberOfSections(); ++s)
      for (int r = 0; r < screen.numberOfRows(s); ++r) {
        auto item = screen.mediaItemAtIndexPath({s, r});
        if (item && (item->isDirectoryItem() ? std::string("[").append(item->title().value_or("")).append("]") : item->title().value_or("")) == label)
          return {s, r};
      }
    ADD_FAILURE() << "no row " << label;
    return {-1, -1};
  }

  // The container the last tap pushed.
  shell::ListContainerViewController* pushed() {
    librarytest::settle();
    return qobject_cast<shell::ListContainerViewController*>(shown.stack->topScreen());
  }
};

using Sections = std::vector<std::pair<std::string, Titles>>;

TEST_F(FolderBrowser, FoldersStandInTheSectionsOfTheirIndexKeysAheadOfTheFoldersOwnSongs) {
  const struct {
    const char* folder;
    Sections expected;
  } cases[] = {
      // "Extras" gets an "E" section though no song title starts with it.
      {"/", {{"A", {"[Aurora Lines]"}}, {"B", {"[Blue Harbour]"}}, {"C", {"[Cold Fields]"}}, {"E", {"[Extras]"}},
             {"F", {"Frost"}}}},
      // The song below "Live" is listed there only.
      {"/Blue Harbour/", {{"F", {"First Light"}}, {"L", {"[Live]", "Low Tide"}}, {"N", {"Night Ferry"}}}},
      {"/Blue Harbour/Live/", {{"L", {"Low Tide"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto* screen = open(c.folder);
    ASSERT_NE(screen, nullptr);
    Sections got = sections(*screen);
    // Entries of the library's own making at the top (the database's folder) are not the fixture's.
    std::erase_if(got, [](const auto& s) { return s.second.size() == 1 && s.second[0].rfind("[.", 0) == 0; });
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
  }
}

// The Inbox at the top, where handed-over files wait to be imported, is listed like every other
// folder, as are one of that name deeper down and a name that only starts so.
TEST_F(FolderBrowser, TheInboxIsListedLikeEveryFolder) {
  const fs::path docs = fixture.documents;
  fs::create_directories(docs / "Inbox");
  fs::copy_file(docs / "Cold Fields/b.flac", docs / "Inbox/handed.flac");
  fs::create_directories(docs / "Inbox Music");
  fs::create_directories(docs / "Extras/Inbox");
  const struct {
    const char* folder;
    const char* row;
    bool listed;
  } cases[] = {
      {"/", "[Inbox]", true},
      {"/", "[Inbox Music]", true},
      {"/Extras/", "[Inbox]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.row);
    auto* screen = open(c.folder);
    ASSERT_NE(screen, nullptr);
    bool found = false;
    for (const auto& [key, rows] : sections(*screen))
      found = found || std::find(rows.begin(), rows.end(), c.row) != rows.end();
    EXPECT_EQ(found, c.listed);
  }
}

TEST_F(FolderBrowser, AnEmptyFolderShowsTheEmptyLabelAndTheMusicFolderHasNoTree) {
  for (int64_t source : {1, 0}) {
    SCOPED_TRACE(source);
    auto* screen = open(source == 1 ? "/Extras/" : "/", source);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->query() ? screen->query()->mediaItemCount() : 0u, 0u);
    EXPECT_TRUE(screen->emptyLabel()->isVisible());
  }
}

TEST_F(FolderBrowser, AFolderRowOpensItsScreenInEveryModeAndIsNeverEditedOrTicked) {
  const struct {
    int64_t vcMode;
    bool shuffleRow;
  } cases[] = {{VCModeNormal, true}, {VCModeAddSong, false}, {VCModeAlarmSong, false}, {VCModeQuickLocation, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vcMode);
    if (c.vcMode == VCModeAddSong) {
      const int64_t id = makePlaylist("Pick" + std::to_string(c.vcMode), {});
      ASSERT_TRUE(editor->startEdittingWithPlaylistID(id));
    }
    auto* screen = open("/", 1, c.vcMode);
    ASSERT_NE(screen, nullptr);
    const ui::IndexPath folder = rowOf(*screen, "[Blue Harbour]");
    EXPECT_TRUE(screen->editActions(folder).empty());
    screen->commitEditAction(folder, 0);
    EXPECT_EQ(songlisttest::openDialogCount(), 0) << "no song menu for a folder";
    EXPECT_TRUE(screen->cellData(folder).canConvert<screens::FolderCellData>());
    EXPECT_EQ(screen->cellKind(folder), QStringLiteral("FolderTableViewCell"));
    EXPECT_EQ(screen->cellKind(rowOf(*screen, "Frost")), QStringLiteral("SongCell"));

    screen->didSelectRow(folder);
    auto* next = pushed();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, shown.container) << "the folder opened a screen";
    EXPECT_EQ(next->viewType(), ViewTypeDirectory);
    EXPECT_EQ(next->headerTitle(), QStringLiteral("Blue Harbour"));
    EXPECT_EQ(next->vcMode(), c.vcMode);
    EXPECT_EQ(next->showSuffleCell(), c.shuffleRow);
    ASSERT_TRUE(next->filter());
    auto item = next->filter()->queryItemOfQueryType(QueryItemTypeDirectory);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value().stringValue(), "/Blue Harbour/");
    EXPECT_EQ(controller->playListCount(), 0u);
    if (c.vcMode == VCModeAddSong) {
      EXPECT_TRUE(editor->finishPlaylistEdit());
    }
  }
}

TEST_F(FolderBrowser, SongsPlayAndShuffleOnlyTheFoldersOwnSongs) {
  auto* screen = open("/Blue Harbour/", 1, VCModeNormal, true);
  ASSERT_NE(screen, nullptr);
  controller->setPrefPlayMode(MusicPlayModeNormal);
  screen->didSelectRow(rowOf(*screen, "Night Ferry"));
  librarytest::settle();
  ASSERT_EQ(controller->playListCount(), 3u) << "not the song in Live, not the folder";
  EXPECT_EQ(controller->selectedMediaItem()->title(), "Night Ferry");
  for (const auto& item : controller->playingMediaItems()) EXPECT_FALSE(item->isDirectoryItem());

  controller->stop();
  screen->repeatShuffleCellPlayShuffle(*screen->repeatShuffleCell());
  librarytest::settle();
  EXPECT_EQ(controller->playListCount(), 3u);
  // A song row keeps the song list's menu.
  EXPECT_EQ(screen->editActions(rowOf(*screen, "Low Tide")).size(), 1u);
}

TEST_F(FolderBrowser, AStoredLocationRebuildsItsFolderScreen) {
  auto* screen = open("/Blue Harbour/", 1, VCModeNormal);
  ASSERT_NE(screen, nullptr);
  const auto live = screen->mediaItemAtIndexPath(rowOf(*screen, "[Live]"));
  ASSERT_TRUE(live);
  std::unique_ptr<shell::ListContainerViewController> rebuilt(
      screen->nextListContainerVCWithViewType(ViewTypeDirectory, live));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->viewType(), ViewTypeDirectory);
  EXPECT_EQ(rebuilt->headerTitle(), QStringLiteral("Live"));
  EXPECT_EQ(rebuilt->deviceType(), 1);
  EXPECT_TRUE(rebuilt->showSuffleCell());
  auto item = rebuilt->filter()->queryItemOfQueryType(QueryItemTypeDirectory);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->value().stringValue(), "/Blue Harbour/Live/");

  // Another screen type gets a fresh filter and no title.
  std::unique_ptr<shell::ListContainerViewController> other(
      screen->nextListContainerVCWithViewType(ViewTypeMusicList, nullptr));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->headerTitle().isEmpty());
  ASSERT_TRUE(other->filter());
  EXPECT_FALSE(other->filter()->queryItemOfQueryType(QueryItemTypeDirectory));

  // Recording a location: no shuffle row below.
  auto* picking = open("/", 1, VCModeQuickLocation);
  std::unique_ptr<shell::ListContainerViewController> recorded(
      picking->nextListContainerVCWithViewType(ViewTypeDirectory, live));
  EXPECT_FALSE(recorded->showSuffleCell());
  EXPECT_EQ(recorded->vcMode(), VCModeQuickLocation);
}

TEST_F(FolderBrowser, EveryAppearanceReadsTheFolderAgain) {
  auto* screen = open("/Extras/");
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->query()->mediaItemCount(), 0u);
  fs::create_directories(fixture.documents / "Extras/Later");
  shown.container->beginAppearanceTransition(false, false);
  shown.container->endAppearanceTransition();
  shown.container->beginAppearanceTransition(true, false);
  shown.container->endAppearanceTransition();
  librarytest::settle();
  EXPECT_EQ(sections(*screen), (Sections{{"L", {"[Later]"}}}));
}

}  // namespace
