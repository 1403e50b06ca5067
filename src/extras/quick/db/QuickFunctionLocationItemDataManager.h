// The statements of tblQFLocation: the child rows of a quick function, by its id.
#pragma once

#include <memory>
#include <vector>

#include "extras/quick/db/QFDataManagerRoot.h"

class OvQuickFunctionLocationItem;

class QuickFunctionLocationItemDataManager : public QFDataManagerRoot {
 public:
  using QFDataManagerRoot::QFDataManagerRoot;
  std::string dbTableName() const override { return "tblQFLocation"; }

  // The quick function's rows in sort_order.
  std::vector<std::shared_ptr<OvQuickFunctionLocationItem>> selectQuickFunctionLocationDataWithQFID(int64_t qfID);
  // Inserts the row; its id (also set as the row's itemID), or -1.
  int64_t addQuickFunctionLocationData(OvQuickFunctionLocationItem& item);
  bool deleteuickFunctionLocationDataWithQFID(int64_t qfID);
};
