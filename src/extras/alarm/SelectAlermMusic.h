// The hand-off through which a list screen in alarm-song mode returns the chosen song to the
// alarm editor that asked for one: the editor starts a choice, the list hands over the tapped
// song (or nothing when the choice is cancelled), and the editor is told once.
// A choice can be opened from inside another one (the chooser reaches the settings, and so a
// second alarm editor): the editors wait one above the other, and the answer goes to the one
// that asked last, whose chooser is the one on top; the one below answers its own chooser after.
#pragma once

#include <memory>
#include <vector>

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

  // Remembers who waits for a song (not owned; it must outlive the choice or cancel it), above
  // any editor that waits already. An editor that asks again moves to the top; null is ignored.
  void start(SelectAlermMusicDelegate* delegate);
  // Hands the item to the editor that asked last, if any, then forgets it: one song per choice.
  void selectMusic(const std::shared_ptr<BaseMediaItem>& item);
  bool isWaiting() const { return !waiting_.empty(); }
  // Drops this editor's choice (a screen that goes away mid-choice, a chooser closed otherwise).
  void forget(const SelectAlermMusicDelegate* delegate);

 private:
  std::vector<SelectAlermMusicDelegate*> waiting_;
};
