/*
 * Keeps a song as a text path derived from its asset URL and finds the library's song by that path
 * again. The path is also what tells picked songs apart, so pathOfMediaItem must give the same
 * text for the same file each time.
 */
#include "extras/quick/records/OvQuickFunctionMusicItem.h"

#include "extras/quick/records/QuickFunctionLibrary.h"
#include "library/model/BaseMediaItem.h"
#include "platform/Paths.h"
#include "platform/Url.h"

OvQuickFunctionMusicItem::OvQuickFunctionMusicItem(std::shared_ptr<BaseMediaItem> mediaItem, int64_t storageType)
    : storage_type(storageType), mediaItem_(std::move(mediaItem)) {
  if (mediaItem_) path = pathOfMediaItem(*mediaItem_);
}

std::string OvQuickFunctionMusicItem::pathOfMediaItem(const BaseMediaItem& mediaItem) {
  const platform::Url url = mediaItem.assetURL();
  if (!url.isValid()) return {};
  std::string documents = platform::Url::fileUrl(platform::Paths::documents()).string();
  // The closing slash makes the prefix end at a folder boundary; otherwise a sibling folder such
  // as "Documents2" would match too.
  if (documents.empty() || documents.back() != '/') documents += '/';
  const std::string text = url.string();
  if (text.size() > documents.size() && text.compare(0, documents.size(), documents) == 0)
    return std::string("/").append(platform::percentDecode(std::string_view(text).substr(documents.size())));
  return platform::percentDecode(text);
}

bool OvQuickFunctionMusicItem::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = columnInt64WithStmt(stmt, "id");
  qfID = columnInt64WithStmt(stmt, "qf_id");
  play_order = columnInt64WithStmt(stmt, "play_order");
  path = columnStringWithStmt(stmt, "path").value_or("");
  storage_type = columnInt64WithStmt(stmt, "storage_type");
  return true;
}

const SqlBindTypes& OvQuickFunctionMusicItem::dbTypes() {
  static const SqlBindTypes types{sqlbind::kLong, sqlbind::kLong, sqlbind::kText, sqlbind::kLong};
  return types;
}

SqlBindValues OvQuickFunctionMusicItem::dbValues() const { return {qfID, play_order, path, storage_type}; }

std::shared_ptr<BaseMediaItem> OvQuickFunctionMusicItem::loadMediaItem(bool forPlay) const {
  if (path.empty()) return nullptr;
  return QuickFunctionLibrary::current().songForPath(path, forPlay);
}

std::shared_ptr<BaseMediaItem> OvQuickFunctionMusicItem::mediaItem() {
  // A lookup that finds nothing leaves mediaItem_ null, so the next call tries again.
  if (!mediaItem_) mediaItem_ = loadMediaItem(false);
  return mediaItem_;
}

std::shared_ptr<BaseMediaItem> OvQuickFunctionMusicItem::playMediaItem() {
  // Replaces the held song, also with null, so a later mediaItem() returns the record loaded for
  // playing.
  mediaItem_ = loadMediaItem(true);
  return mediaItem_;
}
