/*
 * Carries an earphone model between screens inside a query filter, and opens a slot editor as a
 * modal screen with such a filter.
 */
#include "earphones/ui/EarphoneScreenSupport.h"

#include <cstdint>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace earphonesui {

std::shared_ptr<BaseMediaQueryFilter> filterOfModel(const std::optional<std::string>& model) {
  auto filter = BaseMediaQueryFilter::filter();
  if (model) filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeParameter, platform::Value(*model)));
  return filter;
}

// Gives none for a null filter, for one without a parameter item and for a value that is not a
// string, so callers can pass on whatever filter they have.
std::optional<std::string> modelOfFilter(const BaseMediaQueryFilter* filter) {
  const auto item = filter ? filter->queryItemOfQueryType(QueryItemTypeParameter) : nullptr;
  if (!item || !item->value().isString()) return std::nullopt;
  return item->value().stringValue();
}

// Nothing is created until a presentation host is found among the parents, so without one the call
// has no effect.
void presentSlotEditor(QWidget& from, int64_t viewType, const char* titleKey, const std::optional<std::string>& model) {
  ui::PresentationHost* host = nullptr;
  for (QObject* p = from.parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  if (!host) return;
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(ui::Strings::ids(titleKey));
  container->setFilter(filterOfModel(model));
  host->present(new shell::RotateNavigationController(container), true);
}

}  // namespace earphonesui
