// A quick function: a user-made shortcut (a row of tblQuickFunction) to a place in the library,
// reached by its navigation steps, and a list of songs it plays with its own shuffle, repeat,
// equaliser and surround switches, or puts after the playing song. While its place is being
// recorded it keeps edit lists that replace the stored ones when the recording ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extras/quick/records/OvQuickFunctionLocationItem.h"
#include "extras/quick/records/OvQuickFunctionMusicItem.h"
#include "library/db/DatabaseManager.h"
#include "library/db/DatabaseObjectRoot.h"

class BaseMediaItem;
class MusicPlayManager;
class QFDatabaseManager;

enum QuickFunctionActionType : uint64_t {
  QuickFunctionActionTypeOpen = 0,
  QuickFunctionActionTypePlay = 1,
  QuickFunctionActionTypePlayNext = 2,
};

class OvQuickFunctionItem : public DatabaseObjectRoot {
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  static constexpr const char* kInsertSql =
      "INSERT INTO tblQuickFunction (sort_order, name, displayPath, actionType, shuffleEnable, repeatMode, "
      "equalizerEnable, surroundEnable, quickHolderEnable) values(?,?,?,?,?,?,?,?,?)";
  // Components of the stored display path are joined with this.
  static constexpr char kDisplayPathSeparator = '\r';

  OvQuickFunctionItem() = default;
  // A new quick function: not stored, opens its place, no switch on, no place, no songs.
  explicit OvQuickFunctionItem(std::string name) : name(std::move(name)) {}

  bool updateFromDataRow(sqlite3_stmt* stmt) override;
  SqlBindValues dbValues() const;
  static const SqlBindTypes& dbTypes();

  // Reads the stored steps and songs.
  void loadItem(QFDatabaseManager& database);
  // Inserts the stored steps and songs under qfID; false when one insert failed.
  bool saveItem(QFDatabaseManager& database);
  // Deletes every step and song row of qfID (the row itself stays).
  bool deleteItem(QFDatabaseManager& database);
  // Rewrites the row and replaces its steps and songs, all in one transaction: either the whole
  // new version is stored or the old one stays. A row that is no longer there is inserted anew
  // (qfID changes). False when nothing was written.
  bool save(QFDatabaseManager& database);

  // The place as shown: "/" and the components joined by "/", the first two (a tab's and a
  // category's string keys) localised; "/" alone when no place was chosen.
  std::string displayPath() const;
  // The localised label of the action; none above 2.
  std::optional<std::string> actionName() const;
  // Play-next functions never become holder buttons.
  bool hasQuickHolder() const { return actionType != QuickFunctionActionTypePlayNext && quickHolderEnable; }
  bool canPlay() const { return !storeMusicItems.empty(); }
  // The stored songs found in the library now, in play order.
  std::vector<Item> allMediaItems();
  std::vector<std::shared_ptr<OvQuickFunctionLocationItem>> locationItems() const { return storeLocationItems; }
  // Applies the four switches to the controller, then answers allMediaItems().
  std::vector<Item> acceptMusicPlayer(MusicPlayManager& player);

  // ---- Recording the place --------------------------------------------------------------------
  void startEdit();
  // The edit lists become the stored place and songs; with no song picked the action becomes 0.
  void finishEdit();
  bool isEditing() const { return editing_; }
  void addDisplayPath(const std::string& component);
  void addLocation(int64_t viewType, int64_t nextViewType, Item mediaItem, int64_t deviceID);
  // Drops the last component and step, and the picked songs (picked on the screen left).
  void removeLastLocation();
  // Picks the song, or takes it out when it is picked; nothing outside a recording.
  void selectMediaItem(const Item& mediaItem, int64_t deviceID);
  bool isSelectedMediaItem(const Item& mediaItem) const;
  void addMediaItem(const Item& mediaItem, int64_t deviceID);
  void removeMediaItem(const Item& mediaItem);
  const std::vector<std::string>& editDisplayPathItems() const { return editDisplayPathItems_; }
  const std::vector<std::shared_ptr<OvQuickFunctionMusicItem>>& editMusicItems() const { return editMusicItems_; }

  int64_t qfID = -1;
  int64_t sort_order = 0;
  std::string name;
  uint64_t actionType = QuickFunctionActionTypeOpen;
  bool shuffleEnable = false;
  uint64_t repeatMode = 0;
  bool equalizerEnable = false;
  bool surroundEnable = false;
  bool quickHolderEnable = false;
  std::string _displayPath;
  std::vector<std::shared_ptr<OvQuickFunctionLocationItem>> storeLocationItems;
  std::vector<std::shared_ptr<OvQuickFunctionMusicItem>> storeMusicItems;

 private:
  bool editing_ = false;
  std::vector<std::string> editDisplayPathItems_;
  std::vector<std::shared_ptr<OvQuickFunctionLocationItem>> editLocationItems_;
  std::vector<std::shared_ptr<OvQuickFunctionMusicItem>> editMusicItems_;
};
