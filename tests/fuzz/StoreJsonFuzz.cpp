// The stores' JSON reader over arbitrary text: an answer nested within the bound is read exactly
// as the JSON parser reads it, a deeper one is refused whole, and what is read can be copied and
// written out (both recurse once per level) without running out of stack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "stores/net/StoreJson.h"

namespace {

// Without recursion: the value may be as deep as the input is long.
int depthOf(const nlohmann::json& root) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json read = StoreJson::parse(text);
  const bool within = !plain.is_discarded() && depthOf(plain) <= StoreJson::kMaxDepth;
  if (read.is_discarded()) {
    if (within) std::abort();  // an answer within the bound was refused
    return 0;
  }
  if (!within) std::abort();  // a deeper answer, or no JSON, got through
  const nlohmann::json copy = read;
  if (copy != plain) std::abort();
  (void)copy.dump();
  return 0;
}
