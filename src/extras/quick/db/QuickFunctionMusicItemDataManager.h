// The statements of tblQFSong: the child rows of a quick function, by its id.
#pragma once

#include <memory>
#include <vector>

#include "extras/quick/db/QFDataManagerRoot.h"

class OvQuickFunctionMusicItem;

class QuickFunctionMusicItemDataManager : public QFDataManagerRoot {
 public:
  using QFDataManagerRoot::QFDataManagerRoot;
  std::string dbTableName() const override { return "tblQFSong"; }

  // The quick function's rows in play_order.
  std::vector<std::shared_ptr<OvQuickFunctionMusicItem>> selectQuickFunctionMusicDataWithQFID(int64_t qfID);
  // Inserts the row; its id (also set as the row's itemID), or -1.
  int64_t addQuickFunctionMusicData(OvQuickFunctionMusicItem& item);
  bool deleteuickFunctionMusicDataWithQFID(int64_t qfID);
};
