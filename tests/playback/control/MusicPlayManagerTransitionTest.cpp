// Taps and edits while the engine already holds the following item: what the controller calls
// current is always the item the engine announced, and a cleared list hands nothing more over.
#include <gtest/gtest.h>

#include "playback/control/ControllerTestSupport.h"

using namespace controltest;

namespace {

MusicPlayManager::ItemList songs(int count) {
  MusicPlayManager::ItemList items;
  for (int i = 0; i < count; ++i) items.push_back(song(std::to_string(i) + ".flac"));
  return items;
}

}  // namespace

// At the end of a shuffled list under repeat all the first item of the next shuffle is with
// the engine; a tapped item then plays and is the current one, and the list is not rebuilt
// around the item that was handed over.
TEST(MusicPlayManagerTransition, ATapAfterTheNextShuffleWasHandedOverPlaysTheTappedItem) {
  auto items = songs(5);
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Controller controller(seed);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeAll, items, items[0]));
    controller.engine->announceSource();
    for (int i = 0; i < 4; ++i) controller.engine->finishSongAndAdvance();
    const auto handed = controller->startShuffleMediaItem();
    ASSERT_NE(handed, nullptr);
    const auto order = controller->playingMediaItems();
    int64_t tapped = 0;
    while (order[size_t(tapped)] == handed) ++tapped;
    ASSERT_TRUE(controller->playAtIndex(tapped));
    controller.engine->announceSource();
    EXPECT_EQ(controller.engine->source, order[size_t(tapped)]->assetURL());
    EXPECT_EQ(controller->selectedMediaItem()->assetURL(), order[size_t(tapped)]->assetURL());
    EXPECT_TRUE(controller->playingMediaItems() == order) << "the list was rebuilt";
    EXPECT_EQ(controller->playingIndex(), tapped);
  }
}

// Clearing the list takes back the item already handed over: the playing song ends the play.
TEST(MusicPlayManagerTransition, ClearingTheListHandsNoFollowingItemOver) {
  for (int64_t mode : {MusicPlayModeNormal, MusicPlayModeShuffle}) {
    SCOPED_TRACE(mode);
    auto items = songs(3);
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(mode, MusicRepeatModeAll, items, items[2]));
    controller.engine->announceSource();
    if (mode == MusicPlayModeShuffle) {
      controller.engine->finishSongAndAdvance();
      controller.engine->finishSongAndAdvance();
    }
    ASSERT_TRUE(controller.engine->next.has_value() && controller.engine->next->isValid());
    controller->clearPlaylist();
    ASSERT_TRUE(controller.engine->next.has_value());
    EXPECT_FALSE(controller.engine->next->isValid());
    controller.engine->finishSongAndAdvance();
    EXPECT_FALSE(controller.engine->playing);
    EXPECT_EQ(controller->playListCount(), 0u);
  }
}

// Cleared while stopped (its storage went away), the engine lets the song's file go; while
// playing, the song plays to its end.
TEST(MusicPlayManagerTransition, ClearingTheListWhileStoppedClosesTheEnginesSong) {
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst);
    auto items = songs(2);
    Controller controller;
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
    controller.engine->announceSource();
    ASSERT_TRUE(controller.engine->playing);
    if (stopFirst) controller->stop();
    controller->clearPlaylist();
    EXPECT_EQ(controller.engine->source.isValid(), !stopFirst);
    EXPECT_EQ(controller.engine->calls.back(), stopFirst ? "open " : "next none");
  }
}

// A local item opened while a network item's open is still pending ends the loading state: the
// late answer for the network item is dropped and would never end it.
TEST(MusicPlayManagerTransition, MovingFromAPendingNetworkOpenToALocalItemEndsLoading) {
  Controller controller;
  std::vector<bool> loadingStates;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeLoadingNotification, nullptr,
      [&](const platform::Notification&) { loadingStates.push_back(controller->isLoading()); });
  MusicPlayManager::ItemList items{urlItem("http://server/a.flac"), song("b.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  ASSERT_TRUE(controller->isLoading());
  auto late = std::move(controller.engine->pendingAsync);
  ASSERT_TRUE(controller->playAtIndex(1));
  EXPECT_FALSE(controller->isLoading());
  controller.engine->calls.clear();
  late(true);
  EXPECT_FALSE(controller->isLoading());
  EXPECT_TRUE(controller.engine->calls.empty());
  EXPECT_EQ(loadingStates, (std::vector<bool>{true, false}));
}

// At the end of a shuffled list under repeat all, with the next shuffle's first item already
// handed over, "play next" or repeat turned off replaces what the engine holds: the item that
// then starts is the current one, and the list is not rebuilt around the item taken back.
TEST(MusicPlayManagerTransition, AnEditAfterTheNextShuffleWasHandedOverTakesItBack) {
  auto items = songs(4);
  for (int edit = 0; edit < 2; ++edit) {
    SCOPED_TRACE(edit == 0 ? "play next" : "repeat off");
    Controller controller(5);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeShuffle, MusicRepeatModeAll, items, items[0]));
    controller.engine->announceSource();
    for (int i = 0; i < 3; ++i) controller.engine->finishSongAndAdvance();
    ASSERT_NE(controller->startShuffleMediaItem(), nullptr);
    const auto order = controller->playingMediaItems();
    if (edit == 0) {
      auto inserted = song("inserted.flac");
      controller->insertSongAtTopIndex(inserted);
      EXPECT_EQ(*controller.engine->next, inserted->assetURL());
      EXPECT_EQ(controller->startShuffleMediaItem(), nullptr);
      controller.engine->finishSongAndAdvance();
      EXPECT_EQ(controller->selectedMediaItem(), inserted);
      EXPECT_EQ(controller->playingIndex(), 4);
    } else {
      ASSERT_TRUE(controller->setRepeatMode(MusicRepeatModeNone));
      EXPECT_FALSE(controller.engine->next->isValid());
      controller.engine->finishSongAndAdvance();
      EXPECT_FALSE(controller.engine->playing);
      EXPECT_TRUE(controller->playingMediaItems() == order) << "the list was rebuilt";
      EXPECT_EQ(controller->startShuffleMediaItem(), nullptr);
    }
  }
}
