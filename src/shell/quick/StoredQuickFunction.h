// The stored quick functions as the list screens see them: each OvQuickFunctionItem of the store
// behind the QuickFunction interface (one adapter per item, so a notification's item stays the
// same object), and the store behind QuickFunctionStore. Start-up installs the store.
#pragma once

#include <memory>

#include "extras/quick/OvQuickFunctionManager.h"
#include "shell/quick/QuickFunctionStore.h"

namespace shell {

class StoredQuickFunction : public QuickFunction {
 public:
  explicit StoredQuickFunction(std::shared_ptr<OvQuickFunctionItem> item) : item_(std::move(item)) {}
  const std::shared_ptr<OvQuickFunctionItem>& item() const { return item_; }

  int64_t actionType() const override { return int64_t(item_->actionType); }
  ItemList acceptMusicPlayer(MusicPlayManager& player) override { return item_->acceptMusicPlayer(player); }
  ItemList allMediaItems() override { return item_->allMediaItems(); }
  void addDisplayPath(const std::string& title) override { item_->addDisplayPath(title); }
  void addLocation(int64_t viewType, int64_t nextViewType, const Item& mediaItem, int64_t deviceID) override {
    item_->addLocation(viewType, nextViewType, mediaItem, deviceID);
  }
  void removeLastLocation() override { item_->removeLastLocation(); }
  // Each object looked up again in the library now.
  std::vector<QuickLocationStep> locationItems() const override;
  bool isSelectedMediaItem(const Item& mediaItem) const override { return item_->isSelectedMediaItem(mediaItem); }
  void selectMediaItem(const Item& mediaItem, int64_t deviceID) override { item_->selectMediaItem(mediaItem, deviceID); }
  void finishEdit() override { item_->finishEdit(); }

 private:
  std::shared_ptr<OvQuickFunctionItem> item_;
};

// The one adapter of `item` while anything holds it; none for none.
std::shared_ptr<QuickFunction> quickFunctionFor(const std::shared_ptr<OvQuickFunctionItem>& item);
// Posts "OvQuickFunctionActionNotification" for `item`: the list on screen runs it.
void postQuickFunctionAction(const std::shared_ptr<OvQuickFunctionItem>& item);

class StoredQuickFunctionStore : public QuickFunctionStore {
 public:
  // Over `manager`, else over the shared store, taken at each call (not at start-up).
  explicit StoredQuickFunctionStore(OvQuickFunctionManager* manager = nullptr) : manager_(manager) {}
  std::shared_ptr<QuickFunction> editingItem() override { return quickFunctionFor(manager().editingItem()); }
  void finishLocationEditQuickFunction() override { manager().finishLocationEditQuickFunction(); }

 private:
  OvQuickFunctionManager& manager() const { return manager_ ? *manager_ : OvQuickFunctionManager::sharedManager(); }
  OvQuickFunctionManager* manager_;
};

}  // namespace shell
