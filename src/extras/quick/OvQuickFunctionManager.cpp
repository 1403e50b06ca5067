/*
 * Keeps the quick functions in a list in memory and mirrors its changes to the database. The
 * constructor loads the list; adding and deleting change the list first and then the rows. A
 * function's place in the list is its sort_order, which is renumbered in memory at once and
 * written later from the main queue. A qfID above 0 marks a function that has a row, and deletes
 * and order writes skip the others.
 */
#include "extras/quick/OvQuickFunctionManager.h"

#include <algorithm>

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/db/QuickFunctionItemDataManager.h"
#include "platform/MainQueue.h"

namespace {
OvQuickFunctionManager* installedQuickManager = nullptr;
}  // namespace

OvQuickFunctionManager& OvQuickFunctionManager::sharedManager() {
  if (installedQuickManager) return *installedQuickManager;
  static OvQuickFunctionManager manager(QFDatabaseManager::sharedManager());
  return manager;
}

void OvQuickFunctionManager::install(OvQuickFunctionManager* manager) { installedQuickManager = manager; }

// Only a reference to the database is kept, so the database must outlive this manager.
OvQuickFunctionManager::OvQuickFunctionManager(QFDatabaseManager& database) : database_(database) {
  storeItems_ = QuickFunctionItemDataManager(database_).selectQuickFunctionData();
}

std::vector<OvQuickFunctionManager::ItemPtr> OvQuickFunctionManager::holderItems() const {
  std::vector<ItemPtr> holders;
  for (const auto& item : storeItems_)
    if (item->hasQuickHolder()) holders.push_back(item);
  return holders;
}

bool OvQuickFunctionManager::addNewItem(const ItemPtr& item) {
  if (!item) return false;
  // Taken before the push, so it equals the new index: the fourth function gets 3.
  item->sort_order = int64_t(storeItems_.size());
  storeItems_.push_back(item);
  QuickFunctionItemDataManager rows(database_);
  const bool stored = database_.executeInTransaction(
      [&] { return rows.addQuickFunctionData(*item) > 0 && item->saveItem(database_); });
  // No row was kept, so the id is reset; deleteItem() and writeSortOrder() then pass over this
  // function.
  if (!stored) item->qfID = -1;
  return stored;
}

bool OvQuickFunctionManager::deleteItem(const ItemPtr& item) {
  if (!item) return false;
  // The function leaves the list even if deleting its rows fails below; the result reports only
  // the database side.
  std::erase(storeItems_, item);
  bool deleted = true;
  if (item->qfID > 0) {
    QuickFunctionItemDataManager rows(database_);
    deleted = database_.executeInTransaction(
        [&] { return item->deleteItem(database_) && rows.deleteQuickFunctionDataWithID(item->qfID); });
  }
  updateSortOrder();
  return deleted;
}

void OvQuickFunctionManager::moveRowAtIndex(size_t from, size_t to) {
  if (from < storeItems_.size()) {
    ItemPtr moved = storeItems_[from];
    storeItems_.erase(storeItems_.begin() + std::ptrdiff_t(from));
    // With A B C D, moving 0 to 2 leaves B C D and then gives B C A D. A target past the end
    // appends.
    storeItems_.insert(storeItems_.begin() + std::ptrdiff_t(std::min(to, storeItems_.size())), std::move(moved));
  }
  updateSortOrder();
}

bool OvQuickFunctionManager::existSameNameQuickFunction(const std::string& name, const ItemPtr& exclusion) const {
  return std::any_of(storeItems_.begin(), storeItems_.end(),
                     [&](const ItemPtr& item) { return item != exclusion && item->name == name; });
}

bool OvQuickFunctionManager::saveItem(const ItemPtr& item) { return item && item->save(database_); }

void OvQuickFunctionManager::startLocationEditQuickFunction() {
  if (editingItem_) editingItem_->startEdit();
}

void OvQuickFunctionManager::finishLocationEditQuickFunction() {
  if (editingItem_) editingItem_->finishEdit();
  // The recording has ended above before the new function is stored. Clearing the slot keeps a
  // second call from adding it twice.
  if (creatingItem_) {
    addNewItem(creatingItem_);
    opneItem_ = creatingItem_;
    creatingItem_.reset();
  }
}

void OvQuickFunctionManager::updateSortOrder() {
  for (size_t i = 0; i < storeItems_.size(); ++i) storeItems_[i]->sort_order = int64_t(i);
  // The weak pointer expires with the manager, so a write still queued then does nothing. The
  // order is read when the write runs, so it includes later moves.
  platform::MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) writeSortOrder();
  });
}

bool OvQuickFunctionManager::writeSortOrder() {
  QuickFunctionItemDataManager rows(database_);
  return database_.executeInTransaction([&] {
    // The first negative result ends the loop and fails the transaction; a result of 0 is
    // accepted.
    for (const auto& item : storeItems_)
      if (item->qfID > 0 && rows.updateQuickFunctionData(*item) < 0) return false;
    return true;
  });
}
