/*
 * Holds a quick function in two states: the stored fields and lists, which are saved, shown and
 * played, and the edit lists filled between startEdit and finishEdit. Reading takes two calls,
 * updateFromDataRow for the row and then loadItem, which needs the qfID the first one read. A
 * recording reaches the database only through finishEdit followed by save. There the row is
 * written before its steps and songs, because they carry its id. Songs are kept as paths and
 * looked up in the library again when the function is to play.
 */
#include "extras/quick/records/OvQuickFunctionItem.h"

#include <algorithm>

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/db/QuickFunctionItemDataManager.h"
#include "extras/quick/db/QuickFunctionLocationItemDataManager.h"
#include "extras/quick/db/QuickFunctionMusicItemDataManager.h"
#include "library/model/BaseMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"

bool OvQuickFunctionItem::updateFromDataRow(sqlite3_stmt* stmt) {
  qfID = columnInt64WithStmt(stmt, "id");
  sort_order = columnInt64WithStmt(stmt, "sort_order");
  name = columnStringWithStmt(stmt, "name").value_or("");
  _displayPath = columnStringWithStmt(stmt, "displayPath").value_or("");
  actionType = uint64_t(columnInt64WithStmt(stmt, "actionType"));
  shuffleEnable = columnInt64WithStmt(stmt, "shuffleEnable") != 0;
  repeatMode = uint64_t(columnInt64WithStmt(stmt, "repeatMode"));
  equalizerEnable = columnInt64WithStmt(stmt, "equalizerEnable") != 0;
  surroundEnable = columnInt64WithStmt(stmt, "surroundEnable") != 0;
  quickHolderEnable = columnInt64WithStmt(stmt, "quickHolderEnable") != 0;
  return true;
}

// One type for each ? of kInsertSql, in the order dbValues gives the values: sort_order, name,
// displayPath, actionType and so on. The three lists must change together, or a value is bound to
// the wrong column.
const SqlBindTypes& OvQuickFunctionItem::dbTypes() {
  static const SqlBindTypes types{sqlbind::kLong, sqlbind::kText, sqlbind::kText, sqlbind::kLong, sqlbind::kLong,
                                  sqlbind::kLong, sqlbind::kLong, sqlbind::kLong, sqlbind::kLong};
  return types;
}

SqlBindValues OvQuickFunctionItem::dbValues() const {
  auto flag = [](bool on) { return int64_t(on ? 1 : 0); };
  return {sort_order,        name,
          _displayPath,      int64_t(actionType),
          flag(shuffleEnable), int64_t(repeatMode),
          flag(equalizerEnable), flag(surroundEnable),
          flag(quickHolderEnable)};
}

// Replaces both stored lists, so unsaved changes to them are lost; the edit lists are not touched.
void OvQuickFunctionItem::loadItem(QFDatabaseManager& database) {
  storeLocationItems = QuickFunctionLocationItemDataManager(database).selectQuickFunctionLocationDataWithQFID(qfID);
  storeMusicItems = QuickFunctionMusicItemDataManager(database).selectQuickFunctionMusicDataWithQFID(qfID);
}

bool OvQuickFunctionItem::saveItem(QFDatabaseManager& database) {
  QuickFunctionLocationItemDataManager locations(database);
  for (auto& step : storeLocationItems) {
    // The id is stamped here because save may just have inserted a new row, and steps recorded
    // earlier still carry the id of that time.
    step->qfID = qfID;
    if (locations.addQuickFunctionLocationData(*step) < 0) return false;
  }
  QuickFunctionMusicItemDataManager songs(database);
  for (auto& song : storeMusicItems) {
    song->qfID = qfID;
    if (songs.addQuickFunctionMusicData(*song) < 0) return false;
  }
  return true;
}

bool OvQuickFunctionItem::deleteItem(QFDatabaseManager& database) {
  const bool steps = QuickFunctionLocationItemDataManager(database).deleteuickFunctionLocationDataWithQFID(qfID);
  const bool songs = QuickFunctionMusicItemDataManager(database).deleteuickFunctionMusicDataWithQFID(qfID);
  return steps && songs;
}

bool OvQuickFunctionItem::save(QFDatabaseManager& database) {
  const int64_t oldID = qfID;
  QuickFunctionItemDataManager rows(database);
  // A new function (qfID -1) skips the delete and the update, so changed is 0 and the row is
  // inserted. If it gets id 7, saveItem then writes the children under 7. With qfID 5 and its row
  // present, the children of 5 are deleted, the update gives 1 and the children are inserted under
  // 5 again.
  const bool saved = database.executeInTransaction([&] {
    // This must run before the insert below can change qfID, as deleteItem works on the current
    // id.
    if (qfID > 0 && !deleteItem(database)) return false;
    const int64_t changed = qfID > 0 ? rows.updateQuickFunctionData(*this) : 0;
    if (changed < 0) return false;
    // No row to rewrite (its insert failed, or it went away): the edits are kept as a new row
    // rather than written as orphan children.
    if (changed == 0 && rows.addQuickFunctionData(*this) < 0) return false;
    return saveItem(database);
  });
  // The insert may have set a new id before a child failed. That row is not kept, so the object
  // goes back to the id it had.
  if (!saved) qfID = oldID;
  return saved;
}

std::string OvQuickFunctionItem::displayPath() const {
  std::vector<std::string> components;
  size_t start = 0;
  // Without this test an empty path would give one empty component, which would then be looked up
  // in the string table.
  if (!_displayPath.empty()) {
    while (true) {
      const size_t end = _displayPath.find(kDisplayPathSeparator, start);
      // "a\rb\rRock" is cut into "a", "b" and "Rock". The last piece has no separator after it, so
      // it runs to the end of the string and ends the loop.
      components.push_back(_displayPath.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // The tab and the category are string-table keys, the rest the titles the lists showed.
  std::string joined;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i) joined += '/';
    joined += i < 2 ? platform::localizedString(components[i]) : components[i];
  }
  return "/" + joined;
}

std::optional<std::string> OvQuickFunctionItem::actionName() const {
  static const char* const kLabels[] = {"IDS_LBL_QUICK_SETTING_TAP_OPEN", "IDS_LBL_QUICK_SETTING_TAP_PLAY",
                                        "IDS_LBL_QUICK_SETTING_TAP_NEXT"};
  // actionType is unsigned, so a negative number in the row has become a huge one here, and this
  // single test keeps it out of the array as well.
  if (actionType > 2) return std::nullopt;
  return platform::localizedString(kLabels[actionType]);
}

std::vector<OvQuickFunctionItem::Item> OvQuickFunctionItem::allMediaItems() {
  std::vector<Item> songs;
  // Songs no longer found are left out, so the result can be shorter than storeMusicItems, and
  // even empty while canPlay() is true.
  for (auto& song : storeMusicItems)
    if (auto item = song->playMediaItem()) songs.push_back(std::move(item));
  return songs;
}

std::vector<OvQuickFunctionItem::Item> OvQuickFunctionItem::acceptMusicPlayer(MusicPlayManager& player) {
  player.setPlayMode(shuffleEnable ? MusicPlayModeShuffle : MusicPlayModeNormal);
  // 1 repeats one song and 2 repeats all; any other stored number, such as 0 or 3, means no
  // repeat.
  player.setRepeatMode(repeatMode == 1 ? MusicRepeatModeOne : repeatMode == 2 ? MusicRepeatModeAll : MusicRepeatModeNone);
  player.setEqualizerOn(equalizerEnable);
  player.setSurroundOn(surroundEnable);
  return allMediaItems();
}

void OvQuickFunctionItem::startEdit() {
  editing_ = true;
  editDisplayPathItems_.clear();
  editLocationItems_.clear();
  editMusicItems_.clear();
}

void OvQuickFunctionItem::finishEdit() {
  // Without a startEdit the edit lists are empty, and going on would wipe the stored place and
  // songs.
  if (!editing_) return;
  std::string joined;
  for (size_t i = 0; i < editDisplayPathItems_.size(); ++i) {
    if (i) joined += kDisplayPathSeparator;
    joined += editDisplayPathItems_[i];
  }
  _displayPath = joined;
  storeLocationItems = editLocationItems_;
  storeMusicItems = editMusicItems_;
  editing_ = false;
  editDisplayPathItems_.clear();
  editLocationItems_.clear();
  editMusicItems_.clear();
  if (storeMusicItems.empty()) actionType = QuickFunctionActionTypeOpen;
}

void OvQuickFunctionItem::addDisplayPath(const std::string& component) { editDisplayPathItems_.push_back(component); }

void OvQuickFunctionItem::addLocation(int64_t viewType, int64_t nextViewType, Item mediaItem, int64_t deviceID) {
  auto step = std::make_shared<OvQuickFunctionLocationItem>(viewType, nextViewType, std::move(mediaItem), deviceID);
  step->qfID = qfID;
  // The size before the push numbers the steps 0, 1, 2; removal takes only the last step, so the
  // next one reuses its number.
  step->order = editLocationItems_.size();
  editLocationItems_.push_back(std::move(step));
}

void OvQuickFunctionItem::removeLastLocation() {
  // Components and steps are added by separate calls and can differ in number, so each list is
  // tested by itself; pop_back on an empty vector is undefined.
  if (!editDisplayPathItems_.empty()) editDisplayPathItems_.pop_back();
  if (!editLocationItems_.empty()) editLocationItems_.pop_back();
  editMusicItems_.clear();
}

bool OvQuickFunctionItem::isSelectedMediaItem(const Item& mediaItem) const {
  if (!mediaItem) return false;
  // By the path the song is kept by: a list makes new objects each time it loads, and a pick
  // must still show (and not be picked twice) when the list is shown again.
  const std::string path = OvQuickFunctionMusicItem::pathOfMediaItem(*mediaItem);
  return !path.empty() && std::any_of(editMusicItems_.begin(), editMusicItems_.end(),
                                      [&](const auto& song) { return song->path == path; });
}

void OvQuickFunctionItem::selectMediaItem(const Item& mediaItem, int64_t deviceID) {
  if (!mediaItem || !editing_) return;
  if (isSelectedMediaItem(mediaItem))
    removeMediaItem(mediaItem);
  else
    addMediaItem(mediaItem, deviceID);
}

void OvQuickFunctionItem::addMediaItem(const Item& mediaItem, int64_t deviceID) {
  auto song = std::make_shared<OvQuickFunctionMusicItem>(mediaItem, deviceID);
  // A song without a file cannot be found again when the function runs.
  if (song->path.empty()) return;
  song->qfID = qfID;
  // The size is the next free position only while the list has no gap. When the middle of 0, 1, 2
  // is removed, the rest become 0, 1 and the next song gets 2; without the renumbering, two songs
  // would hold 2.
  song->play_order = int64_t(editMusicItems_.size());
  editMusicItems_.push_back(std::move(song));
}

void OvQuickFunctionItem::removeMediaItem(const Item& mediaItem) {
  if (!mediaItem) return;
  const std::string path = OvQuickFunctionMusicItem::pathOfMediaItem(*mediaItem);
  auto found = std::find_if(editMusicItems_.begin(), editMusicItems_.end(),
                            [&](const auto& song) { return song->path == path; });
  if (found == editMusicItems_.end()) return;
  editMusicItems_.erase(found);
  // The songs after it move up: the play order keeps no gap.
  for (size_t i = 0; i < editMusicItems_.size(); ++i) editMusicItems_[i]->play_order = int64_t(i);
}
