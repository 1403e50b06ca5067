// A list that holds the same item more than once: the position in the list, not the first
// place the item stands, is what plays and what list edits move.
#include <gtest/gtest.h>

#include "playback/control/ControllerTestSupport.h"

using namespace controltest;

namespace {

// Plays to the end of the list (at most `limit` changes) and names each item as it starts.
std::vector<std::string> playThrough(Controller& controller, int limit = 12) {
  std::vector<std::string> played{controller.engine->source.lastPathComponent()};
  for (int i = 0; i < limit && controller.engine->playing; ++i) {
    controller.engine->finishSongAndAdvance();
    if (!controller.engine->playing) break;
    EXPECT_EQ(controller->selectedMediaItem()->assetURL(), controller.engine->source);
    played.push_back(controller.engine->source.lastPathComponent());
  }
  return played;
}

std::vector<std::string> names(const MusicPlayManager::ItemList& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->assetURL().lastPathComponent());
  return out;
}

}  // namespace

// Without repeat the list ends after its last entry, however often an item stands in it.
TEST(MusicPlayManagerRepeatedItem, AListWithAnItemTwicePlaysEachEntryOnceAndEnds) {
  auto a = song("a.flac"), b = song("b.flac"), c = song("c.flac");
  struct Case {
    MusicPlayManager::ItemList items;
    std::vector<std::string> played;
  };
  const Case cases[] = {
      {{a, b, a}, {"a.flac", "b.flac", "a.flac"}},
      {{a, a}, {"a.flac", "a.flac"}},
      {{b, a, c, a, c}, {"b.flac", "a.flac", "c.flac", "a.flac", "c.flac"}},
  };
  for (const auto& test : cases) {
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, test.items, test.items[0]));
    controller.engine->announceSource();
    EXPECT_EQ(playThrough(controller), test.played);
    EXPECT_FALSE(controller.engine->playing);
  }
}

// "Play next" and moves beside a repeated item: the current entry stays current, the edit acts
// on the entry named, and the following entry is the one handed over.
TEST(MusicPlayManagerRepeatedItem, EditsBesideARepeatedItemActOnTheEntriesNamed) {
  auto a = song("a.flac"), b = song("b.flac"), c = song("c.flac"), x = song("x.flac");
  using Names = std::vector<std::string>;
  {
    SCOPED_TRACE("play next while the later entry plays");
    Controller controller;
    MusicPlayManager::ItemList items{a, b, a, c};
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
    controller.engine->announceSource();
    controller.engine->finishSongAndAdvance();  // b
    controller.engine->finishSongAndAdvance();  // the second a
    ASSERT_EQ(controller->playingIndex(), 2);
    controller->insertSongAtTopIndex(x);
    EXPECT_EQ(controller->playingIndex(), 2);
    EXPECT_EQ(names(controller->playingMediaItems()), (Names{"a.flac", "b.flac", "a.flac", "x.flac", "c.flac"}));
    EXPECT_EQ(*controller.engine->next, x->assetURL());
    EXPECT_EQ(playThrough(controller), (Names{"a.flac", "x.flac", "c.flac"}));
  }
  {
    SCOPED_TRACE("the later entry moved before the current item");
    Controller controller;
    MusicPlayManager::ItemList items{a, b, c, a};
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[2]));
    controller.engine->announceSource();
    controller->moveSongAtIndex(1, -1);
    EXPECT_EQ(names(controller->playingMediaItems()), (Names{"a.flac", "a.flac", "b.flac", "c.flac"}));
    EXPECT_EQ(controller->playingIndex(), 3);
    EXPECT_EQ(controller->selectedMediaItem(), c);
    EXPECT_EQ(playThrough(controller), (Names{"c.flac"}));
  }
}

// Shuffled under repeat all, a list whose only playable song stands in it twice goes on
// repeating it like a list holding it once, instead of ending after the first play.
TEST(MusicPlayManagerRepeatedItem, ShuffledUnderRepeatAllTheOnlySongKeepsPlaying) {
  auto a = song("a.flac");
  for (const auto& items : {MusicPlayManager::ItemList{a}, MusicPlayManager::ItemList{a, a},
                            MusicPlayManager::ItemList{a, urlItem(""), a}}) {
    SCOPED_TRACE(items.size());
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeAll, items, a));
    controller.engine->announceSource();
    EXPECT_EQ(playThrough(controller, 5), std::vector<std::string>(6, "a.flac"));
  }
}
