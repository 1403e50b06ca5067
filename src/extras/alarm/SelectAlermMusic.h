// The hand-off through which a list screen in alarm-song mode returns the chosen song to the
// alarm editor that asked for one: the editor starts a choice, the list hands over the tapped
// song (or nothing when the choice is cancelled), and the editor is told once.
#pragma once

#include <memory>

class BaseMediaItem;
class SelectAlermMusic;

class SelectAlermMusicDelegate {
 public:
  virtual ~SelectAlermMusicDelegate() = default;
  // `item` is null when the choice was cancelled.
  virtual void selectAlermMusic(SelectAlermMusic& sender, const std::shared_ptr<BaseMediaItem>& item) = 0;
};

class SelectAlermMusic {
 public:
  static SelectAlermMusic& sharedInstance();

  // Remembers who waits for a song (not owned; it must outlive the choice or cancel it).
  void start(SelectAlermMusicDelegate* delegate) { delegate_ = delegate; }
  // Hands the item to the waiting delegate, if any, then forgets it: one song per choice.
  void selectMusic(const std::shared_ptr<BaseMediaItem>& item);
  bool isWaiting() const { return delegate_ != nullptr; }
  // Drops the waiting delegate when it is this one (a screen that goes away mid-choice).
  void forget(const SelectAlermMusicDelegate* delegate) {
    if (delegate_ == delegate) delegate_ = nullptr;
  }

 private:
  SelectAlermMusicDelegate* delegate_ = nullptr;
};
