// The category lists (genre, format, sampling rate, composer, compilation) over the fixture
// library on both sources: their groups, sections and counts (worked out where the library
// stored none), the note on sources without such groups, the filter, title and repeat/shuffle
// row a tapped group hands to the next screen and what that screen then lists, and a live
// source change.
#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>
#include <set>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/LocalizedString.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/CategoryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListDetailViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvArtistListViewController.h"
#include "screens/library/OvCategoryListViewController.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

using screens::OvCategoryListViewController;

namespace {

struct Row {
  std::string title;
  std::string info;
  std::string icon;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.title << " | " << row.info << " | " << row.icon << "}";
}

std::string ids(const char* key) { return ui::Strings::ids(key).toStdString(); }

std::vector<std::string> headers(shell::OvTableViewController& list) {
  std::vector<std::string> out;
  for (int s = 0; s < list.numberOfSections(); ++s)
    if (!list.headerTitle(s).isEmpty()) out.push_back(list.headerTitle(s).toStdString());
  return out;
}

// Every group row as it reads: title and info, or for an album its title and song count.
std::vector<Row> rows(shell::OvTableViewController& list) {
  std::vector<Row> out;
  for (int s = 0; s < list.numberOfSections(); ++s)
    for (int r = 0; r < list.numberOfRows(s); ++r) {
      const QVariant data = list.cellData({s, r});
      if (data.canConvert<mediacell::AlbumCellData>()) {
        const auto cell = data.value<mediacell::AlbumCellData>();
        if (cell.item)
          out.push_back({cell.item->albumTitle().value_or(""), std::to_string(cell.songCount) + " songs",
                         cell.artistHidden ? "" : cell.item->albumArtist().value_or("")});
        continue;
      }
      const auto cell = data.value<screens::TitleInfoCellData>();
      if (cell.item) out.push_back({cell.title.toStdString(), cell.info.toStdString(), cell.iconName.toStdString()});
    }
  return out;
}

// The "no songs" note shows in place of the table.
bool showsNote(shell::OvTableViewController& list) {
  if (list.tableView()->isVisible()) return false;
  int notes = 0;
  for (QLabel* label : list.findChildren<QLabel*>())
    if (label->isVisible() && label->text() == ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY")) ++notes;
  return notes == 1;
}

class CategoryGroups : public testing::Test {
 protected:
  CategoryGroups() { screens::registerLibraryScreens(); }
  librarytest::CategoryFixture fixture;
};

TEST_F(CategoryGroups, GroupsSectionsAndCountsOfEveryMemberOnBothSources) {
  const Row jazz{"Jazz", "3 songs", ""}, unknownGenre{ids("IDS_UNKNOWN_GENRE"), "6 songs", ""};
  // The composers' counts: the Music folder stores none, so they are worked out from the
  // albums and songs of each composer there.
  const std::vector<Row> composers{{"Eli Park", "1 album, 2 songs", ""},
                                   {"Gus Webb", "1 album, 1 song", ""},
                                   {ids("IDS_UNKNOWN_COMPOSER"), "3 albums, 6 songs", ""}};
  // The compilation has no album artist: its row leaves the unknown artist out.
  const std::vector<Row> compilations{{"Summer Mix", "2 songs", ""}};
  const std::vector<Row> formats{{"FLAC", "4 songs", "sound_highreso"},
                                 {"FLAC", "2 songs", "sound_low"},
                                 {"AAC", "3 songs", "sound_low"}};
  // Not hi-res songs are one group whatever their depth; its info is in the language's words.
  const std::vector<Row> rates{{"24bit/96kHz", "3 songs", "sound_highreso"},
                               {"24bit/48kHz", "1 song", "sound_highreso"},
                               {ids("IDS_SAMPLINGRATE_OTHRER"), "5 songs", "sound_low"}};
  struct Case {
    ViewType type;
    int64_t source;
    std::vector<std::string> sections;
    std::vector<Row> rows;  // none: the note in place of the table
  };
  const std::vector<Case> cases{
      {ViewTypeGenre, 0, {"J", "U"}, {jazz, unknownGenre}},
      {ViewTypeGenre, 1, {"J", "U"}, {jazz, unknownGenre}},
      {ViewTypeFormat, 0, {}, {}},
      {ViewTypeFormat, 1, {}, formats},
      {ViewTypeSampling, 0, {}, {}},
      {ViewTypeSampling, 1, {}, rates},
      {ViewTypeComposer, 0, {"E", "G", "U"}, composers},
      {ViewTypeComposer, 1, {"E", "G", "U"}, composers},
      {ViewTypeCompilation, 0, {"S"}, compilations},
      {ViewTypeCompilation, 1, {"S"}, compilations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " source " << c.source);
    librarytest::ShownList shown(c.type, c.source);
    auto* list = shown.screen<OvCategoryListViewController>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rows(*list), c.rows);
    EXPECT_EQ(showsNote(*list), c.rows.empty());
    if (c.rows.empty()) continue;
    EXPECT_EQ(headers(*list), c.sections);
    EXPECT_EQ(list->sectionIndexTitles().isEmpty(), c.sections.empty());
    // Group rows are never edited: no song menu behind a swipe.
    for (int s = 0; s < list->numberOfSections(); ++s)
      for (int r = 0; r < list->numberOfRows(s); ++r) EXPECT_TRUE(list->editActions({s, r}).empty());
  }
}

TEST_F(CategoryGroups, CountsTheLibraryDidNotStoreAreWorkedOut) {
  // The Music folder's composers and compilation albums carry no counts of their own.
  librarytest::ShownList composers(ViewTypeComposer, 0);
  auto* list = composers.screen<OvCategoryListViewController>();
  auto eli = list->mediaItemAtIndexPath({1, 0});
  ASSERT_NE(eli, nullptr);
  EXPECT_LT(eli->albumCount(), 1);
  EXPECT_EQ(list->composerAlbumAndSongCount(eli), (std::pair<uint64_t, uint64_t>{1, 2}));

  // The compilation's song count and time, each song raised to a whole second, match the
  // songs the album opens with.
  for (int64_t source : {0, 1}) {
    SCOPED_TRACE(source);
    librarytest::ShownList shown(ViewTypeCompilation, source);
    auto* compilations = shown.screen<OvCategoryListViewController>();
    auto album = compilations->mediaItemAtIndexPath({1, 0});
    ASSERT_NE(album, nullptr);
    const auto [count, total] = compilations->compilationSongCountAndTotal(album);
    compilations->didSelectRow({1, 0});
    librarytest::settle();
    auto* opened = shown.top()->contentVC();
    auto* songs = dynamic_cast<screens::OvAlbumViewController*>(opened);
    ASSERT_NE(songs, nullptr);
    double expected = 0;
    for (const auto& song : songs->songs()) expected += std::ceil(float(song->playbackDuration()));
    EXPECT_EQ(count, songs->songs().size());
    EXPECT_EQ(count, 2u);
    EXPECT_GT(total, 0);
    if (source == 0) {
      EXPECT_EQ(total, expected);
    }
  }
}

TEST_F(CategoryGroups, ATappedGroupHandsItsFilterToTheNextScreen) {
  struct Case {
    ViewType type;
    std::vector<int64_t> sources;
    std::string row;
    ViewType next;
    std::map<int64_t, std::optional<int64_t>> items;  // type and value (none: any value)
    std::optional<int64_t> grouping;
    bool shuffleRow;
    std::set<std::string> opens;  // the albums, artists or songs the next screen lists
  };
  const int64_t hiRes = 1;
  const std::vector<Case> cases{
      {ViewTypeGenre, {0, 1}, "Jazz", ViewTypeArtist, {{QueryItemTypeGenreID, {}}}, QueryItemTypeGroupingAlbumArtist,
       true, {"Anna Lind", ids("IDS_UNKNOWN_ALBUMARTIST")}},
      {ViewTypeFormat, {1}, "FLAC", ViewTypeAlbumsDetailList,
       {{QueryItemTypeFormat, {}}, {QueryItemTypeHighResolution, hiRes}}, {}, true, {"Aurora Lines", "Blue Harbour"}},
      {ViewTypeSampling, {1}, "24bit/96kHz", ViewTypeAlbumsDetailList,
       {{QueryItemTypeSamplingrateGroup, {}}, {QueryItemTypeBitCount, 24}}, {}, true, {"Blue Harbour"}},
      // A group that is not hi-res opens with its rate group alone, whatever the songs' depth.
      {ViewTypeSampling, {1}, ids("IDS_SAMPLINGRATE_OTHRER"), ViewTypeAlbumsDetailList,
       {{QueryItemTypeSamplingrateGroup, 0}}, {}, true, {"Cold Fields", "Late Set", "Summer Mix"}},
      {ViewTypeComposer, {0, 1}, "Gus Webb", ViewTypeAlbumsDetailList, {{QueryItemTypeComposerID, {}}},
       QueryItemTypeGroupingAlbum, true, {"Late Set"}},
      {ViewTypeCompilation, {0, 1}, "Summer Mix", ViewTypeAlbumMusicList,
       {{QueryItemTypeAlbumID, {}}, {QueryItemTypeCompilation, 1}}, QueryItemTypeGroupingTrackOrder, false,
       {"Harbour Song", "Quiet Pier"}},
  };
  for (const Case& c : cases)
    for (int64_t source : c.sources) {
      SCOPED_TRACE(testing::Message() << c.row << " source " << source);
      librarytest::ShownList shown(c.type, source);
      auto* list = shown.screen<OvCategoryListViewController>();
      std::optional<ui::IndexPath> path;
      for (int s = 0; s < list->numberOfSections() && !path; ++s)
        for (int r = 0; r < list->numberOfRows(s) && !path; ++r) {
          const QVariant data = list->cellData({s, r});
          const auto cell = data.value<screens::TitleInfoCellData>();
          const auto album = data.value<mediacell::AlbumCellData>();
          if (cell.title.toStdString() == c.row || (album.item && album.item->albumTitle() == c.row)) path = {s, r};
        }
      ASSERT_TRUE(path);
      list->didSelectRow(*path);
      librarytest::settle();
      auto* opened = shown.top();
      ASSERT_NE(opened, shown.container);
      EXPECT_EQ(opened->viewType(), c.next);
      EXPECT_EQ(opened->deviceType(), source);
      EXPECT_EQ(opened->headerTitle().toStdString(), c.row);
      EXPECT_EQ(opened->showSuffleCell(), c.shuffleRow);
      ASSERT_NE(opened->filter(), nullptr);
      size_t groupings = 0, items = 0;
      for (const auto& item : opened->filter()->queryArray()) {
        if (BaseMediaQueryFilter::isGroupingType(item->type())) {
          ++groupings;
          EXPECT_EQ(std::optional<int64_t>(item->type()), c.grouping);
          continue;
        }
        ++items;
        auto expected = c.items.find(item->type());
        ASSERT_NE(expected, c.items.end()) << "unexpected filter item " << item->type();
        if (expected->second) {
          EXPECT_EQ(item->value().toInt(-1), *expected->second) << item->type();
        }
      }
      EXPECT_EQ(items, c.items.size());
      EXPECT_EQ(groupings, c.grouping ? 1u : 0u);

      std::set<std::string> listed;
      auto* next = opened->contentVC();
      if (auto* detail = dynamic_cast<screens::OvAlbumListDetailViewController*>(next)) {
        for (uint64_t i = 0; i < detail->albumCount(); ++i) listed.insert(detail->albumAt(i)->albumTitle().value_or(""));
      } else if (auto* album = dynamic_cast<screens::OvAlbumViewController*>(next)) {
        for (const auto& song : album->songs()) listed.insert(song->title().value_or(""));
      } else if (auto* artists = dynamic_cast<screens::OvArtistListViewController*>(next)) {
        for (const auto& row : rows(*artists)) listed.insert(row.title);
      }
      EXPECT_EQ(listed, c.opens);
    }
}

TEST_F(CategoryGroups, TheRepeatShuffleRowOfTheNextScreenOnlyOutsideThePickers) {
  struct Case {
    int64_t vcMode;
    bool shuffleRow;
  };
  for (const Case& c : {Case{VCModeNormal, true}, Case{VCModeAddSong, false}, Case{VCModeAlarmSong, false},
                        Case{VCModeQuickLocation, false}}) {
    SCOPED_TRACE(c.vcMode);
    librarytest::ShownList shown(ViewTypeComposer, 1, nullptr, c.vcMode);
    auto* list = shown.screen<OvCategoryListViewController>();
    list->didSelectRow({1, 0});
    librarytest::settle();
    ASSERT_NE(shown.top(), shown.container);
    EXPECT_EQ(shown.top()->showSuffleCell(), c.shuffleRow);
    // The quick-function replay builds the same container without showing it.
    std::unique_ptr<shell::ListContainerViewController> rebuilt(
        list->nextListContainerVCWithViewType(ViewTypeAlbumsDetailList, shown.top()->mediaItem()));
    EXPECT_EQ(rebuilt->showSuffleCell(), c.shuffleRow);
    EXPECT_EQ(rebuilt->headerTitle(), shown.top()->headerTitle());
    EXPECT_NE(rebuilt->filter()->queryItemOfQueryType(QueryItemTypeComposerID), nullptr);
  }
}

TEST_F(CategoryGroups, ASourceChangeShowsTheNewSourcesGroupsOrTheNote) {
  struct Case {
    ViewType type;
    std::vector<std::pair<int64_t, size_t>> steps;  // source posted, groups then listed (0: the note)
  };
  const std::vector<Case> cases{
      {ViewTypeComposer, {{5, 0}, {0, 3}, {6, 0}, {1, 3}}},
      {ViewTypeGenre, {{0, 2}, {5, 0}, {1, 2}}},
      // The Music folder has no format groups; back on the imported files they list at once.
      {ViewTypeFormat, {{0, 0}, {1, 3}, {6, 0}, {1, 3}}},
      {ViewTypeSampling, {{0, 0}, {1, 3}}},
      {ViewTypeCompilation, {{6, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    librarytest::ShownList shown(c.type, 1);
    auto* list = shown.screen<OvCategoryListViewController>();
    for (const auto& [source, groups] : c.steps) {
      SCOPED_TRACE(source);
      librarytest::postSourceChange(source);
      EXPECT_EQ(list->deviceType(), source);
      EXPECT_EQ(rows(*list).size(), groups);
      EXPECT_EQ(showsNote(*list), groups == 0);
    }
  }
}

}  // namespace
