// The store of all quick functions, in the user's order: loaded once from the quick-function
// database, added to, deleted from and reordered, with the three slots that carry a create or
// edit flow across the screens (the function being created, the one being edited, the one whose
// settings open next). Every add and delete is one transaction; the renumbering after a delete
// or move is written on the next turn of the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "extras/quick/records/OvQuickFunctionItem.h"

class QFDatabaseManager;

class OvQuickFunctionManager {
 public:
  using ItemPtr = std::shared_ptr<OvQuickFunctionItem>;

  // The installed store, else the one over the shared database (made on first use).
  static OvQuickFunctionManager& sharedManager();
  // Not owned; nullptr restores the shared one.
  static void install(OvQuickFunctionManager* manager);
  explicit OvQuickFunctionManager(QFDatabaseManager& database);

  // A copy of the list, in order.
  std::vector<ItemPtr> items() const { return storeItems_; }
  // The functions shown as holder buttons, in order.
  std::vector<ItemPtr> holderItems() const;

  // Appends the function and stores it with its steps and songs; false when it could not be
  // stored (it stays in the list and is stored by its next save).
  bool addNewItem(const ItemPtr& item);
  // Takes it out of the list and deletes it with its steps and songs.
  bool deleteItem(const ItemPtr& item);
  // Moves the function at `from` to `to` (an index into the list without it); the order is
  // renumbered in any case.
  void moveRowAtIndex(size_t from, size_t to);
  // Whether another function than `exclusion` has exactly this name.
  bool existSameNameQuickFunction(const std::string& name, const ItemPtr& exclusion) const;
  // Saves the function (after its settings were changed); false when nothing was written.
  bool saveItem(const ItemPtr& item);

  void startLocationEditQuickFunction();
  // Ends the recording; a function being created is then stored and opens its settings next.
  void finishLocationEditQuickFunction();
  // Renumbers the list at once; the rows are written on the next turn of the main queue.
  void updateSortOrder();
  // Writes every row's place in the list now, in one transaction.
  bool writeSortOrder();

  ItemPtr creatingItem() const { return creatingItem_; }
  void setCreatingItem(ItemPtr item) { creatingItem_ = std::move(item); }
  ItemPtr editingItem() const { return editingItem_; }
  void setEditingItem(ItemPtr item) { editingItem_ = std::move(item); }
  ItemPtr opneItem() const { return opneItem_; }
  void setOpneItem(ItemPtr item) { opneItem_ = std::move(item); }
  const std::vector<ItemPtr>& storeItems() const { return storeItems_; }

  QFDatabaseManager& database() const { return database_; }

 private:
  QFDatabaseManager& database_;
  std::vector<ItemPtr> storeItems_;
  ItemPtr creatingItem_;
  ItemPtr editingItem_;
  ItemPtr opneItem_;
  // Shared with the queued write, which must not outlive the manager.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
