// A list screen's own copy of a filter to narrow further, or an empty filter when it has none.
#pragma once

#include <memory>

#include "library/model/BaseMediaQueryFilter.h"

namespace screens {

inline std::shared_ptr<BaseMediaQueryFilter> copyOf(const std::shared_ptr<BaseMediaQueryFilter>& filter) {
  return filter ? BaseMediaQueryFilter::filterWithFilter(*filter) : BaseMediaQueryFilter::filter();
}

}  // namespace screens
