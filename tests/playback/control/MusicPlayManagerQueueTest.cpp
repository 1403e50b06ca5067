// The play queue against a scripted engine: next and previous, the following item handed to
// the engine, shuffle, repeat, list edits while an item is already handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "playback/control/ControllerTestSupport.h"

using namespace controltest;

namespace {

// A list of five songs "0.flac" ... "4.flac"; 'x' in the pattern marks one without a URL.
MusicPlayManager::ItemList listFromPattern(const std::string& pattern) {
  // The file name is the item's index in the pattern, so "oxo" gives 0.flac, an item without a
  // URL, and 2.flac. Tests can then read a position straight from a name.
  MusicPlayManager::ItemList items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    items.push_back(pattern[i] == 'x' ? urlItem("") : song(std::to_string(i) + ".flac"));
  }
  return items;
}

// Answers with the index as text so that "none" and "?" fit in the same result: "none" is an
// invalid URL, "?" a valid one that no item of the manager's current list has. If two items share
// a URL, the lower index is returned.
std::string indexOf(MusicPlayManager& manager, const platform::Url& url) {
  // This has to come before the search: a list may hold items without a URL, and an invalid URL is
  // to be read as no item, not compared with theirs.
  if (!url.isValid()) return "none";
  for (size_t i = 0; i < manager.playingMediaItems().size(); ++i) {
    if (manager.playingMediaItems()[i]->assetURL() == url) return std::to_string(i);
  }
  return "?";
}

}  // namespace

// Next, previous and the following item, in order, for playable patterns, positions and repeat modes.
TEST(MusicPlayManagerQueue, NextPreviousAndFollowingItemTable) {
  // One row describes a starting state and two separate outcomes, one for goForward and one for
  // goBack. Both start from `current`; the back columns do not continue from where the forward
  // step ended.
  struct Case {
    const char* pattern;  // 'o' playable, 'x' no URL
    int64_t current;
    int64_t repeat;
    // Seconds into the current item, given to the engine just before the step. It decides whether
    // goBack changes item or restarts: 3.9 leaves item 2 for item 1, while 4.0 stays on 2.
    double position;
    bool forwardAnswer;
    int64_t afterForward;  // position after goForward
    bool backAnswer;
    int64_t afterBack;     // position after goBack (from `current`)
    bool backSeeks;        // goBack restarted the current item
    const char* following; // the item handed to the engine as the following one
  };
  // Two rows to trace: "oooxx" at 0 under repeat all goes back by wrapping to 4, passing over 4
  // and 3, and landing on 2. "xxoxx" at 2 under repeat all answers false to goForward, yet hands
  // "2" to the engine, so a user's next and the automatic following item follow different rules
  // there.
  const Case cases[] = {
      {"ooooo", 1, MusicRepeatModeNone, 0, true, 2, true, 0, false, "2"},
      {"oxoxo", 0, MusicRepeatModeNone, 0, true, 2, true, 0, true, "2"},        // skips both ways
      {"oxoxo", 2, MusicRepeatModeNone, 0, true, 4, true, 0, false, "4"},
      {"ooooo", 2, MusicRepeatModeNone, 3.9, true, 3, true, 1, false, "3"},     // 3.9 s: previous item
      {"ooooo", 2, MusicRepeatModeNone, 4.0, true, 3, true, 2, true, "3"},      // 4.0 s: restart
      {"ooooo", 0, MusicRepeatModeNone, 0, true, 1, true, 0, true, "1"},        // first, none: restart
      {"ooooo", 0, MusicRepeatModeAll, 0, true, 1, true, 4, false, "1"},        // first, all: last item
      {"oooxx", 0, MusicRepeatModeAll, 0, true, 1, true, 2, false, "1"},        // ... last playable
      {"ooooo", 4, MusicRepeatModeNone, 0, false, 4, true, 3, false, "none"},   // end: no following
      {"ooooo", 4, MusicRepeatModeAll, 0, true, 0, true, 3, false, "0"},        // end, all: wraps
      {"ooxxx", 1, MusicRepeatModeNone, 0, false, 1, true, 0, false, "none"},   // wrapped search ends
      {"xxoxx", 2, MusicRepeatModeNone, 0, false, 2, true, 2, true, "none"},    // only playable item
      {"xxoxx", 2, MusicRepeatModeOne, 0, false, 2, true, 2, true, "none"},
      {"xxoxx", 2, MusicRepeatModeAll, 0, false, 2, true, 2, true, "2"},        // repeats under all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " at " + std::to_string(c.current) + " repeat " + std::to_string(c.repeat) +
                 " position " + std::to_string(c.position));
    // Each operation gets a fresh controller because the first would move the position the second
    // has to start from.
    for (int operation = 0; operation < 2; ++operation) {
      Controller controller;
      auto items = listFromPattern(c.pattern);
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, c.repeat, items, items[size_t(c.current)]));
      ASSERT_EQ(controller->playingIndex(), c.current);
      controller.engine->announceSource();
      // Two kinds of absence are told apart here. An empty optional means the engine was not told
      // about a following item; an optional holding an invalid URL means it was told that nothing
      // follows, which the table writes as "none".
      ASSERT_TRUE(controller.engine->next.has_value());
      EXPECT_EQ(indexOf(*controller.manager, *controller.engine->next), c.following);
      controller.engine->position = c.position;
      // Starting the item has already logged calls. Clearing them leaves those of the step under
      // test, so a "seek 0" found later belongs to goBack.
      controller.engine->calls.clear();
      if (operation == 0) {
        EXPECT_EQ(controller->goForward(), c.forwardAnswer);
        EXPECT_EQ(controller->playingIndex(), c.afterForward);
      } else {
        EXPECT_EQ(controller->goBack(), c.backAnswer);
        EXPECT_EQ(controller->playingIndex(), c.afterBack);
        // The index alone cannot show a restart, since it stays the same. "ooooo" at 2 with 4.0 s
        // ends at 2, and the logged seek is what proves the item went back to its beginning.
        const bool sought = std::count(controller.engine->calls.begin(), controller.engine->calls.end(), "seek 0") > 0;
        EXPECT_EQ(sought, c.backSeeks);
      }
    }
  }
}

// A start can be refused in several ways, and the refusal does not mean the old list survives: the
// new list is taken over in each case checked here, even when it is empty.
TEST(MusicPlayManagerQueue, StartingAListOpensTheStartItemAndRefusesBadStarts) {
  Controller controller;
  auto items = listFromPattern("ooo");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[1]));
  EXPECT_EQ(controller.engine->calls.front(), "open " + documentsURL("1.flac"));
  EXPECT_TRUE(controller.engine->playing);

  // A start item that is not in the list: the list is built, the answer is no.
  EXPECT_FALSE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, song("other.flac")));
  // The three items are in place but none is current, so there is no position to step from:
  // goForward answers false and the item behind is null.
  EXPECT_EQ(controller->playListCount(), 3u);
  EXPECT_EQ(controller->playingIndex(), MusicPlayManager::kNotFound);
  EXPECT_FALSE(controller->goForward());
  EXPECT_EQ(controller->backPlayingMediaItem(), nullptr);

  // Nothing playable, and nothing at all.
  auto none = listFromPattern("xxx");
  EXPECT_FALSE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, none, nullptr));
  // The count of 0 below shows that the empty list replaced the three unplayable items of the call
  // before.
  EXPECT_FALSE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, {}, nullptr));
  EXPECT_EQ(controller->playListCount(), 0u);
}

TEST(MusicPlayManagerQueue, PlayingThroughAListEndsAfterTheLastItemWithoutRepeat) {
  Controller controller;
  auto items = listFromPattern("ooo");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller.engine->announceSource();
  // The loop below records an item after each change, so the one already playing has to be entered
  // first.
  std::vector<std::string> played{indexOf(*controller.manager, controller.engine->source)};
  while (controller.engine->playing) {
    controller.engine->finishSongAndAdvance();
    // After the last item the engine stops and there is no new item to record. Without this check
    // the final change would add an extra entry.
    if (controller.engine->playing) played.push_back(std::to_string(controller->playingIndex()));
  }
  EXPECT_EQ(played, (std::vector<std::string>{"0", "1", "2"}));
}

// The only playable item is not handed to the engine again when repeat is off.
TEST(MusicPlayManagerQueue, TheOnlyPlayableItemDoesNotRepeatWithoutRepeatAll) {
  // Both play modes are crossed with both repeat modes, since shuffle picks its following item in
  // another way but has to obey the same rule.
  for (int64_t mode : {MusicPlayModeNormal, MusicPlayModeShuffle}) {
    for (int64_t repeat : {MusicRepeatModeNone, MusicRepeatModeAll}) {
      Controller controller;
      auto items = listFromPattern("xox");
      ASSERT_TRUE(controller->playWithMode(mode, repeat, items, items[1]));
      controller.engine->announceSource();
      int plays = 1;
      // Under repeat all the song goes on without end, so the loop is capped at five changes: 1
      // opening play plus 5 gives the 6 expected below. Without repeat the first change stops the
      // engine and the count stays at 1.
      for (int i = 0; i < 5 && controller.engine->playing; ++i) {
        controller.engine->finishSongAndAdvance();
        if (controller.engine->playing) ++plays;
      }
      EXPECT_EQ(plays, repeat == MusicRepeatModeNone ? 1 : 6) << "mode " << mode << " repeat " << repeat;
    }
  }
}

// "Play next" while the following item is already with the engine: the inserted item plays
// next, and nothing plays twice.
TEST(MusicPlayManagerQueue, AnItemInsertedAfterTheCurrentOnePlaysNextAndNothingTwice) {
  for (int edit = 0; edit < 2; ++edit) {
    SCOPED_TRACE(edit == 0 ? "insert" : "move");
    Controller controller;
    auto items = listFromPattern("oooo");
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
    controller.engine->announceSource();
    // The test depends on this state: item 1 is already with the engine before the edit, so the
    // edit has to replace what was handed over as well as change the list.
    ASSERT_EQ(*controller.engine->next, items[1]->assetURL());
    std::shared_ptr<BaseMediaItem> playNext;
    if (edit == 0) {
      playNext = song("inserted.flac");
      controller->insertSongAtTopIndex(playNext);
    } else {
      playNext = items[3];
      // Both arguments are offsets from the current entry, not list indices. They coincide here
      // because the current index is 0.
      controller->moveSongAtIndex(3, 1);  // the last item to right after the current one
    }
    EXPECT_EQ(*controller.engine->next, playNext->assetURL());
    std::vector<std::string> played{items[0]->assetURL().lastPathComponent()};
    while (controller.engine->playing) {
      controller.engine->finishSongAndAdvance();
      if (!controller.engine->playing) break;
      const auto current = controller->selectedMediaItem();
      // The manager's index and the engine's source advance separately. If an edit left them out
      // of step, the wrong item would be shown as current even though the order heard was right.
      ASSERT_EQ(current->assetURL(), controller.engine->source) << "the current item is the one playing";
      played.push_back(current->assetURL().lastPathComponent());
    }
    if (edit == 0) {
      EXPECT_EQ(played, (std::vector<std::string>{"0.flac", "inserted.flac", "1.flac", "2.flac", "3.flac"}));
    } else {
      EXPECT_EQ(played, (std::vector<std::string>{"0.flac", "3.flac", "1.flac", "2.flac"}));
    }
  }
}

TEST(MusicPlayManagerQueue, EditsAroundTheCurrentItem) {
  Controller controller;
  auto items = listFromPattern("ooooo");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[1]));
  // `auto` without a reference makes a copy. A reference would compare the list with itself and
  // the checks below could not fail.
  const auto before = controller->playingMediaItems();
  // With the current index at 1, offset 1 is index 2 for both source and target, so the item lands
  // where it was.
  controller->moveSongAtIndex(1, 1);  // the item below the current one to the top of the rest
  EXPECT_EQ(controller->playingMediaItems(), before);
  controller->moveSongAtIndex(99, 0);  // outside: nothing
  controller->moveSongAtIndex(1, 99);
  // Added to the current index 1, INT64_MAX would overflow a signed 64-bit value, which is
  // undefined behaviour, so the extremes test the range check as well as the result.
  controller->moveSongAtIndex(INT64_MAX, INT64_MIN);
  EXPECT_EQ(controller->playingMediaItems(), before);
  // Moving an item from before the current one keeps the current item current.
  controller->moveSongAtIndex(-1, 2);
  // Offset -1 from index 1 is item 0. Once it moves behind the current item, items[1] slides to
  // the front, so the current index has to follow it; an unchanged index would select another
  // song.
  EXPECT_EQ(controller->selectedMediaItem(), items[1]);
  EXPECT_EQ(controller->getPlayingItemList().front(), items[1]);

  Controller fresh;
  ASSERT_TRUE(fresh->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  EXPECT_EQ(fresh->getPlayingItemList(), items);
  fresh->clearPlaylist();
  EXPECT_EQ(fresh->playListCount(), 0u);
  EXPECT_TRUE(fresh->getPlayingItemList().empty());
  // An insert is placed right after the current item, and a cleared list has none to place it
  // after.
  fresh->insertSongAtTopIndex(song("late.flac"));  // no current item: nothing
  EXPECT_EQ(fresh->playListCount(), 0u);
}

TEST(MusicPlayManagerQueue, ItemsAroundTheCurrentOneForDisplay) {
  auto items = listFromPattern("ooo");
  struct Case {
    int64_t current;
    int64_t repeat;
    int back;     // index, -1 none
    int forward;  // index, -1 none
  };
  // Repeat one changes the answer at an open end, not in the middle: at 0 the item behind is 0
  // itself, but the one ahead is still 1. Repeat all wraps instead, giving 2 behind 0 and 0 ahead
  // of 2.
  const Case cases[] = {
      {0, MusicRepeatModeNone, -1, 1}, {0, MusicRepeatModeOne, 0, 1}, {0, MusicRepeatModeAll, 2, 1},
      {2, MusicRepeatModeNone, 1, -1}, {2, MusicRepeatModeOne, 1, 2}, {2, MusicRepeatModeAll, 1, 0},
  };
  for (const auto& c : cases) {
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, c.repeat, items, items[size_t(c.current)]));
    auto expected = [&](int index) { return index < 0 ? nullptr : items[size_t(index)]; };
    EXPECT_EQ(controller->backPlayingMediaItem(), expected(c.back)) << c.current << " " << c.repeat;
    EXPECT_EQ(controller->forwardPlayingMediaItem(), expected(c.forward)) << c.current << " " << c.repeat;
  }
}

// Shuffle with a start item: it comes first and every other item follows exactly once; over
// many runs each item lands at each later position about equally often.
TEST(MusicPlayManagerQueue, ShuffleStartsWithTheStartItemAndHoldsEveryItemOnce) {
  auto items = listFromPattern("oooooo");
  std::map<std::pair<size_t, std::string>, int> landings;
  constexpr int kRuns = 1000;
  for (int run = 0; run < kRuns; ++run) {
    // The seed comes from the run number, so the thousand orders differ from each other but are
    // the same whenever the test runs, and the counts below do not vary by chance.
    Controller controller(uint64_t(run) + 7);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeNone, items, items[2]));
    const auto& order = controller->playingMediaItems();
    ASSERT_EQ(order.size(), items.size());
    ASSERT_EQ(order.front(), items[2]);
    EXPECT_EQ(controller->playingIndex(), 0);
    auto sorted = order;
    auto expected = items;
    // Sorting copies of both lists by pointer removes the order from the comparison. What remains
    // is whether the very same items are in both, with none lost or doubled.
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sorted, expected);
    // Position 0 belongs to the start item and is left out, which leaves 5 positions for 5 items.
    for (size_t position = 1; position < order.size(); ++position) {
      ++landings[{position, order[position]->assetURL().lastPathComponent()}];
    }
  }
  // 5 items over 5 positions: 200 expected per cell; a fair draw stays well inside 130..270.
  EXPECT_EQ(landings.size(), 25u);
  // With 1000 draws at a chance of 1 in 5 the standard deviation is about 12.6, so a distance of
  // 70 from 200 is more than five of them. A cell that was not hit at all would be missing from
  // the map and from this loop; the count of 25 cells covers that.
  for (const auto& [cell, count] : landings) EXPECT_TRUE(count > 130 && count < 270) << cell.second << " " << count;
}

// The engine needs its following item before the current one ends, so the first item of the next
// shuffle is chosen while the last of the old one still plays. The rest of the test checks that
// this early choice is then honoured.
TEST(MusicPlayManagerQueue, ShuffleUnderRepeatAllReshufflesAtTheEndWithANewFirstItem) {
  auto items = listFromPattern("oooo");
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Controller controller(seed);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeAll, items, items[0]));
    controller.engine->announceSource();
    // Three changes take the index from 0 to 3, the last of the four items, where the next round
    // has to be prepared.
    for (int i = 0; i < 3; ++i) controller.engine->finishSongAndAdvance();
    ASSERT_EQ(controller->playingIndex(), 3);
    const auto last = controller->selectedMediaItem();
    ASSERT_TRUE(controller.engine->next.has_value());
    const auto following = controller->startShuffleMediaItem();
    ASSERT_NE(following, nullptr);
    // A fresh shuffle could begin with the song that has just played; it must not, or that song
    // would be heard twice in a row.
    EXPECT_NE(following, last);
    EXPECT_EQ(*controller.engine->next, following->assetURL());
    EXPECT_EQ(controller->forwardPlayingMediaItem(), following);
    // This change crosses into the new round. The item promised to the engine has to stand at the
    // front of the reshuffled list, because the engine is already playing it.
    controller.engine->finishSongAndAdvance();
    EXPECT_EQ(controller->playingMediaItems().front(), following);
    EXPECT_EQ(controller->playingIndex(), 0);
    EXPECT_EQ(controller->playListCount(), items.size());
    // The prepared item has been used up, and the following item is again simply the second of the
    // list.
    EXPECT_EQ(controller->startShuffleMediaItem(), nullptr);
    EXPECT_EQ(*controller.engine->next, controller->playingMediaItems()[1]->assetURL());
  }
}

TEST(MusicPlayManagerQueue, SwitchingToShuffleKeepsTheCurrentItemAndOnlyHandsOverTheNextOne) {
  Controller controller(3);
  auto items = listFromPattern("ooooo");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[2]));
  controller.engine->announceSource();
  // With the log emptied, the size check below proves that the switch made exactly one engine
  // call. An open or a seek would interrupt the song being played.
  controller.engine->calls.clear();
  ASSERT_TRUE(controller->setPlayMode(MusicPlayModeShuffle));
  // The current item moves from index 2 to the front, so all four others come after it and none is
  // skipped by the switch.
  EXPECT_EQ(controller->playingMediaItems().front(), items[2]);
  EXPECT_EQ(controller->selectedMediaItem(), items[2]);
  ASSERT_EQ(controller.engine->calls.size(), 1u);
  EXPECT_EQ(controller.engine->calls[0], "next " + controller->playingMediaItems()[1]->assetURL().string());
}

TEST(MusicPlayManagerQueue, RepeatOneToNoneAtTheEndHandsOverNoFollowingItem) {
  Controller controller;
  auto items = listFromPattern("oo");
  // The mode is set before there is a list, and the engine's looping flag has to follow it even
  // then.
  ASSERT_TRUE(controller->setRepeatMode(MusicRepeatModeOne));
  EXPECT_TRUE(controller.engine->loopingFlag);
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeOne, items, items[1]));
  controller.engine->announceSource();
  ASSERT_TRUE(controller->setRepeatMode(MusicRepeatModeNone));
  EXPECT_FALSE(controller.engine->loopingFlag);
  // Leaving repeat one at the last item must tell the engine explicitly that nothing follows: the
  // value is present and holds an invalid URL.
  ASSERT_TRUE(controller.engine->next.has_value());
  EXPECT_FALSE(controller.engine->next->isValid());
}

TEST(MusicPlayManagerQueue, AnAsynchronousOpenAnsweredAfterTheUserMovedOnIsDropped) {
  Controller controller;
  std::vector<std::string> errors;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidOccurErrorNotification, nullptr, [&](const platform::Notification& n) {
        errors.push_back(musicPlayManagerErrorFromValue(n.userInfo.at(MusicPlayManagerErrorUserInfoKey))->domain);
      });
  MusicPlayManager::ItemList items{urlItem("http://server/a.flac"), urlItem("http://server/b.flac")};
  // For these http items the start answers true before the open is finished. The manager stays in
  // the loading state until the engine's pending callback is run.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  EXPECT_TRUE(controller->isLoading());
  // The callback is taken out of the engine before the second open, so that the test can still run
  // the first answer after the second request has been made.
  auto first = std::move(controller.engine->pendingAsync);
  ASSERT_TRUE(controller->playAtIndex(1));
  controller.engine->calls.clear();
  first(false);  // the first open fails after the user moved to the second item
  // A late failure must leave no trace: reporting it would blame the second item, and ending the
  // loading state would hide that its open is still under way.
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(controller.engine->calls.empty());
  EXPECT_TRUE(controller->isLoading());

  controller.engine->completeAsync(false);  // the current one fails
  // Exactly one error is expected, which also shows that the dropped answer was not merely
  // reported later.
  EXPECT_EQ(errors, std::vector<std::string>{MusicPlayManagerFailedPlayErrorDomain});
  EXPECT_FALSE(controller->isLoading());
}

// The analysis flag is decided anew for each item opened. Going back to item 0 has to switch it on
// again, or one wireless item would leave it off for the rest of the list.
TEST(MusicPlayManagerQueue, AWirelessStorageItemPlaysWithoutAnalysis) {
  Controller controller;
  MusicPlayManager::ItemList items{song("a.flac"), urlItem("wireless://disk/b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  EXPECT_TRUE(controller.engine->analyzeFlag);
  ASSERT_TRUE(controller->playAtIndex(1));
  EXPECT_FALSE(controller.engine->analyzeFlag);
  ASSERT_TRUE(controller->playAtIndex(0));
  EXPECT_TRUE(controller.engine->analyzeFlag);
}

TEST(MusicPlayManagerQueue, AFailedJumpKeepsThePositions) {
  Controller controller;
  auto items = listFromPattern("ooo");
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  controller.engine->announceSource();
  // From here the engine refuses to open anything, so the jump to a valid index fails in the
  // engine and not in the range check.
  controller.engine->acceptOpens = false;
  EXPECT_FALSE(controller->playAtIndex(2));
  // Both positions must stay as they were: index 0 is still the current item, and 1 still follows
  // it. Had they moved to 2, the list would disagree with the engine.
  EXPECT_EQ(controller->playingIndex(), 0);
  EXPECT_EQ(controller->nextPlayingIndex(), 1);
  EXPECT_FALSE(controller->playAtIndex(-1));
  EXPECT_FALSE(controller->playAtIndex(3));
}

// Here the user asks for the next item instead of letting the song run out. The engine does not
// advance by itself, so the new first item has to be opened explicitly.
TEST(MusicPlayManagerQueue, NextAtTheEndOfAShuffledListUnderRepeatAllStartsAFreshShuffle) {
  auto items = listFromPattern("ooooo");
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    Controller controller(seed);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeAll, items, items[0]));
    ASSERT_TRUE(controller->playAtIndex(4));
    // The item is kept by value because goForward replaces the order, after which index 4 may hold
    // a different song.
    const auto last = controller->selectedMediaItem();
    controller.engine->calls.clear();
    ASSERT_TRUE(controller->goForward());
    const auto first = controller->playingMediaItems().front();
    EXPECT_NE(first, last);
    EXPECT_EQ(controller->selectedMediaItem(), first);
    EXPECT_EQ(controller->playListCount(), items.size());
    ASSERT_FALSE(controller.engine->calls.empty());
    // The open must be the first call after the log was cleared, and its address must be that of
    // the new front item, so list and engine agree on what starts.
    EXPECT_EQ(controller.engine->calls.front(), "open " + first->assetURL().string());
  }
}
