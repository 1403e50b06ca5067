#include "extras/alarm/SelectAlermMusic.h"

#include <algorithm>

SelectAlermMusic& SelectAlermMusic::sharedInstance() {
  static SelectAlermMusic instance;
  return instance;
}

void SelectAlermMusic::start(SelectAlermMusicDelegate* delegate) {
  if (!delegate) return;
  forget(delegate);
  waiting_.push_back(delegate);
}

void SelectAlermMusic::selectMusic(const std::shared_ptr<BaseMediaItem>& item) {
  if (waiting_.empty()) return;
  // Forgotten before the call, so a delegate that starts a new choice from its handler keeps it.
  SelectAlermMusicDelegate* delegate = waiting_.back();
  waiting_.pop_back();
  delegate->selectAlermMusic(*this, item);
}

void SelectAlermMusic::forget(const SelectAlermMusicDelegate* delegate) { std::erase(waiting_, delegate); }
