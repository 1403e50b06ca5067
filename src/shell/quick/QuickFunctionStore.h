// The quick functions as the list screens see them: the one whose location is being recorded
// while screens are pushed in the location-recording mode, and the one a quick-function
// button runs on the visible list. The store proper (OvQuickFunctionManager over the
// quick-function database, with OvQuickFunctionItem) installs an adapter to these interfaces at
// start-up; until then an in-memory store answers, with no quick function under edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/ShellServices.h"

class BaseMediaItem;
class MusicPlayManager;

namespace shell {

class QuickFunction {
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  using ItemList = std::vector<Item>;
  enum ActionType : int64_t { ActionOpenLocation = 0, ActionPlay = 1, ActionPlayNext = 2 };

  virtual ~QuickFunction() = default;

  virtual int64_t actionType() const = 0;
  // Applies the function's shuffle, repeat, equalizer and surround switches to the controller
  // and answers its songs.
  virtual ItemList acceptMusicPlayer(MusicPlayManager& player) = 0;
  // Its songs in play order; empty when their files are gone.
  virtual ItemList allMediaItems() = 0;

  // Location recording: a screen title for the path shown, one navigation step, and the
  // undoing of the last of both.
  virtual void addDisplayPath(const std::string& title) = 0;
  virtual void addLocation(int64_t viewType, int64_t nextViewType, const Item& mediaItem, int64_t deviceID) = 0;
  virtual void removeLastLocation() = 0;
  // A copy of the recorded navigation steps.
  virtual std::vector<QuickLocationStep> locationItems() const = 0;

  // Songs picked on a song list while the location is recorded: whether the song is picked,
  // and picking it (or taking it out again when it is) with the library source it was listed on.
  virtual bool isSelectedMediaItem(const Item& mediaItem) const = 0;
  virtual void selectMediaItem(const Item& mediaItem, int64_t deviceID) = 0;
  // Ends the recording: the picked songs become its songs; with none picked it only opens its place.
  virtual void finishEdit() = 0;
};

// A song picked while a location is recorded, as the quick function keeps it: the song, the
// library source it was listed on, its place in play order, and the path it is found again by
// (relative to Documents with a leading "/", unescaped; other URLs whole and unescaped).
struct QuickMusicPick {
  QuickFunction::Item mediaItem;
  std::string path;
  int64_t storageType = 0;
  int64_t playOrder = 0;
};

// The path a picked song is kept and compared by.
std::string quickMusicPath(const BaseMediaItem& mediaItem);

class QuickFunctionStore {
 public:
  virtual ~QuickFunctionStore() = default;

  // The installed store (an empty in-memory one when none is installed).
  static QuickFunctionStore& sharedManager();
  // Installs `store` (not owned; nullptr restores the empty one).
  static void install(QuickFunctionStore* store);

  // The quick function being created or edited; none when none is.
  virtual std::shared_ptr<QuickFunction> editingItem() = 0;
  // Ends the location recording of the quick function being edited.
  virtual void finishLocationEditQuickFunction() = 0;
};

// A quick function held in memory, which tests and the screenshot tool set up; the program's
// quick functions are StoredQuickFunction.
class InMemoryQuickFunction : public QuickFunction {
 public:
  int64_t type = ActionOpenLocation;
  ItemList songs;
  bool shuffle = false;
  int64_t repeat = 0;  // 1 repeat one, 2 repeat all, else off
  bool equalizer = false;
  bool surround = false;
  std::vector<std::string> displayPath;
  std::vector<QuickLocationStep> locations;
  std::vector<QuickMusicPick> picks;  // while the location is recorded

  int64_t actionType() const override { return type; }
  ItemList acceptMusicPlayer(MusicPlayManager& player) override;
  ItemList allMediaItems() override;
  void addDisplayPath(const std::string& title) override { displayPath.push_back(title); }
  void addLocation(int64_t viewType, int64_t nextViewType, const Item& mediaItem, int64_t deviceID) override;
  // Also drops the picked songs: they were picked on a screen the user went back from.
  void removeLastLocation() override;
  std::vector<QuickLocationStep> locationItems() const override { return locations; }
  bool isSelectedMediaItem(const Item& mediaItem) const override;
  void selectMediaItem(const Item& mediaItem, int64_t deviceID) override;
  void finishEdit() override;
};

// The store that answers while none is installed (with nothing under edit), and the one tests
// and the screenshot tool fill; the program installs StoredQuickFunctionStore at start-up.
class InMemoryQuickFunctionStore : public QuickFunctionStore {
 public:
  std::shared_ptr<QuickFunction> editing;
  std::vector<std::shared_ptr<QuickFunction>> items;

  std::shared_ptr<QuickFunction> editingItem() override { return editing; }
  // The edited function ends its recording, joins the list (once) and is no longer under edit.
  void finishLocationEditQuickFunction() override;
};

}  // namespace shell
