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
  hand.start(nullptr);
}

}  // namespace
