// What the fuzz targets of the JSON readers share: the depth of the value the JSON parser read,
// held against the reader's bound on nesting.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsonfuzz {

// Without recursion: the value may be as deep as the input is long.
inline int depthOf(const nlohmann::json& root) {
  int deepest = 0;
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [value, above] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, above + 1);
    for (const nlohmann::json& child : *value) pending.emplace_back(&child, above + 1);
  }
  return deepest;
}

}  // namespace jsonfuzz
