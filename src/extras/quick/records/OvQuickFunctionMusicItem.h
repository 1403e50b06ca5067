// One song of a quick function (a row of tblQFSong): its path relative to Documents, by which
// the library's song is found again when the quick function runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library/db/DatabaseManager.h"
#include "library/db/DatabaseObjectRoot.h"

class BaseMediaItem;

class OvQuickFunctionMusicItem : public DatabaseObjectRoot {
 public:
  static constexpr const char* kInsertSql =
      "INSERT INTO tblQFSong (qf_id, play_order, path, storage_type) values(?,?,?,?)";

  OvQuickFunctionMusicItem() = default;
  // A picked song; its path comes from the song's asset URL.
  OvQuickFunctionMusicItem(std::shared_ptr<BaseMediaItem> mediaItem, int64_t storageType);

  // The path a song is kept by: its asset URL with the Documents folder's URL replaced by "/"
  // and percent escapes removed (other URLs whole and unescaped); empty without a URL.
  static std::string pathOfMediaItem(const BaseMediaItem& mediaItem);

  bool updateFromDataRow(sqlite3_stmt* stmt) override;
  SqlBindValues dbValues() const;
  static const SqlBindTypes& dbTypes();

  // The library's song at `path` (the whole record when `forPlay`); none when it is gone.
  std::shared_ptr<BaseMediaItem> loadMediaItem(bool forPlay) const;
  // The held song, else looked up once and kept.
  std::shared_ptr<BaseMediaItem> mediaItem();
  // Looked up again for playing at every call.
  std::shared_ptr<BaseMediaItem> playMediaItem();

  int64_t itemID = -1;
  int64_t qfID = -1;
  int64_t play_order = 0;
  std::string path;
  int64_t storage_type = 0;

 private:
  std::shared_ptr<BaseMediaItem> mediaItem_;
};
