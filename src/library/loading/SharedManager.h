// A small shared store of screen state that outlives the screens: the horizontal scroll
// position of each row of the streaming service's recommendation screen (key the row index,
// value the position as point text). Main thread only.
#pragma once

#include "platform/Value.h"

class SharedManager {
 public:
  static SharedManager& sharedInstance();

  const platform::Dictionary& contentOffsetDict() const { return contentOffsetDict_; }
  platform::Dictionary& contentOffsetDict() { return contentOffsetDict_; }
  void setContentOffsetDict(platform::Dictionary dict) { contentOffsetDict_ = std::move(dict); }

 private:
  SharedManager() = default;
  platform::Dictionary contentOffsetDict_;
};
