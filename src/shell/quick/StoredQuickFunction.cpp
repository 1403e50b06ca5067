/*
 * Copies stored location steps into the shell's own step type, and hands out adapters for stored
 * items from a process-wide weak cache, which posting an action also uses.
 */
#include "shell/quick/StoredQuickFunction.h"

#include <map>

#include "extras/quick/QuickFunctionNotifications.h"
#include "platform/NotificationCenter.h"

namespace shell {

std::vector<QuickLocationStep> StoredQuickFunction::locationItems() const {
  std::vector<QuickLocationStep> steps;
  for (const auto& stored : item_->locationItems()) {
    QuickLocationStep step;
    step.viewType = stored->viewType;
    step.nextViewType = stored->nextViewType;
    // Copied apart from the lookup below, so a step recorded with an item stays recognisable if
    // that lookup yields null.
    step.hasMediaItem = stored->hasMediaItem;
    step.mediaItem = stored->mediaItem();
    step.deviceID = stored->storage_type;
    steps.push_back(std::move(step));
  }
  return steps;
}

std::shared_ptr<QuickFunction> quickFunctionFor(const std::shared_ptr<OvQuickFunctionItem>& item) {
  if (!item) return nullptr;
  // Keyed by the item; an entry whose adapter nobody holds any more is made again.
  static std::map<const OvQuickFunctionItem*, std::pair<std::weak_ptr<OvQuickFunctionItem>, std::weak_ptr<QuickFunction>>> adapters;
  // Runs before the lookup, so a new item at a freed item's address never meets the old entry.
  std::erase_if(adapters, [](const auto& entry) { return entry.second.first.expired(); });
  auto& entry = adapters[item.get()];
  if (auto held = entry.second.lock(); held && entry.first.lock() == item) return held;
  auto made = std::make_shared<StoredQuickFunction>(item);
  // Both are held weakly: the adapter owns its item, so a strong adapter here would keep both
  // alive.
  entry = {item, made};
  return made;
}

void postQuickFunctionAction(const std::shared_ptr<OvQuickFunctionItem>& item) {
  if (!item) return;
  platform::NotificationCenter::defaultCenter().post(OvQuickFunctionActionNotification, nullptr, {},
                                                     {{OvQuickFunctionItemKey, quickFunctionFor(item)}});
}

}  // namespace shell
