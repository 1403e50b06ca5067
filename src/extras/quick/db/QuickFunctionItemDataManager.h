// The statements of tblQuickFunction, one row per quick function.
#pragma once

#include <memory>
#include <vector>

#include "extras/quick/db/QFDataManagerRoot.h"

class OvQuickFunctionItem;

class QuickFunctionItemDataManager : public QFDataManagerRoot {
 public:
  using QFDataManagerRoot::QFDataManagerRoot;
  std::string dbTableName() const override { return "tblQuickFunction"; }

  // Every quick function in sort_order, each with its steps and songs.
  std::vector<std::shared_ptr<OvQuickFunctionItem>> selectQuickFunctionData();
  // Inserts the row; the new id (also set as the item's qfID), or -1.
  int64_t addQuickFunctionData(OvQuickFunctionItem& item);
  // Rewrites the item's row: the rows changed (1), 0 when no row has its id, -1 on failure.
  int64_t updateQuickFunctionData(const OvQuickFunctionItem& item);
  bool deleteQuickFunctionDataWithID(int64_t qfID);
};
