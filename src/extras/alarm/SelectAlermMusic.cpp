#include "extras/alarm/SelectAlermMusic.h"

SelectAlermMusic& SelectAlermMusic::sharedInstance() {
  static SelectAlermMusic instance;
  return instance;
}

void SelectAlermMusic::selectMusic(const std::shared_ptr<BaseMediaItem>& item) {
  // Forgotten before the call, so a delegate that starts a new choice from its handler keeps it.
  SelectAlermMusicDelegate* delegate = delegate_;
  delegate_ = nullptr;
  if (delegate) delegate->selectAlermMusic(*this, item);
}
