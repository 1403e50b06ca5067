#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "extras/alarm/SelectAlermMusic.h"
#include "library/model/BaseMediaItem.h"

namespace {

struct Editor : SelectAlermMusicDelegate {
  std::vector<std::shared_ptr<BaseMediaItem>> received;
  bool restartOnSelect = false;
  void selectAlermMusic(SelectAlermMusic& sender, const std::shared_ptr<BaseMediaItem>& item) override {
    received.push_back(item);
    if (restartOnSelect) sender.start(this);
  }
};

TEST(SelectAlermMusic, HandsOneSongPerChoiceAndNothingWithoutAWaitingEditor) {
  SelectAlermMusic& hand = SelectAlermMusic::sharedInstance();
  auto song = std::make_shared<BaseMediaItem>();
  Editor editor;

  hand.selectMusic(song);  // nobody waits: dropped
  hand.start(&editor);
  hand.selectMusic(song);
  hand.selectMusic(song);  // the choice is over
  ASSERT_EQ(editor.received.size(), 1u);
  EXPECT_EQ(editor.received[0], song);
  EXPECT_FALSE(hand.isWaiting());

  hand.start(&editor);
  hand.selectMusic(nullptr);  // cancelled
  ASSERT_EQ(editor.received.size(), 2u);
  EXPECT_EQ(editor.received[1], nullptr);

  // An editor that asks again from its handler keeps waiting.
  editor.restartOnSelect = true;
  hand.start(&editor);
  hand.selectMusic(song);
  EXPECT_TRUE(hand.isWaiting());
  hand.forget(&editor);
}

// A chooser opened from inside another one: the answer goes to the editor whose chooser is on
// top, then the one below answers its own chooser; an editor whose chooser went another way
// (closed, or the editor gone) no longer takes the answers of the one below.
TEST(SelectAlermMusic, NestedChoicesAnswerTheEditorThatAskedLast) {
  SelectAlermMusic& hand = SelectAlermMusic::sharedInstance();
  auto first = std::make_shared<BaseMediaItem>();
  auto second = std::make_shared<BaseMediaItem>();
  Editor outer, inner;

  hand.start(&outer);
  hand.start(&inner);
  hand.selectMusic(second);
  hand.selectMusic(first);
  EXPECT_EQ(inner.received, std::vector<std::shared_ptr<BaseMediaItem>>{second});
  EXPECT_EQ(outer.received, std::vector<std::shared_ptr<BaseMediaItem>>{first});
  EXPECT_FALSE(hand.isWaiting());

  // The inner chooser closed without an answer: the outer one's cancel still reaches its editor.
  hand.start(&outer);
  hand.start(&inner);
  hand.forget(&inner);
  hand.selectMusic(nullptr);
  ASSERT_EQ(outer.received.size(), 2u);
  EXPECT_EQ(outer.received[1], nullptr);
  EXPECT_EQ(inner.received.size(), 1u);

  // An editor that asks again is asked last, once.
  hand.start(&inner);
  hand.start(&outer);
  hand.start(&inner);
  hand.selectMusic(first);
  hand.selectMusic(second);
  EXPECT_EQ(inner.received.back(), first);
  EXPECT_EQ(outer.received.back(), second);
  EXPECT_FALSE(hand.isWaiting());
}

}  // namespace
