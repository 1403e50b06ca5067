// The stores' JSON reader over arbitrary text: an answer nested within the bound is read exactly
// as the JSON parser reads it, a deeper one is refused whole, and what is read can be copied and
// written out (both recurse once per level) without running out of stack. Read entry by entry,
// it keeps exactly the selected part of what the whole value holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonFuzzSupport.h"
#include "platform/BoundedJson.h"
#include "stores/net/StoreJson.h"

namespace {

// What parseSelected keeps is what the whole value holds: the answer's selected texts, an empty
// list where the answer has one, and the list's objects in order, each with its selected texts,
// up to the reader's stop.
void checkSelected(std::string_view text, const nlohmann::json& read) {
  constexpr size_t kStop = 8;
  std::vector<nlohmann::json> entries;
  StoreJson::Selection selection;
  selection.texts = {"result", "token"};
  selection.list = "tracks";
  selection.fields = {"code", "title"};
  selection.entry = [&](const nlohmann::json& entry) {
    entries.push_back(entry);
    return entries.size() < kStop;
  };
  selection.restart = [&] { entries.clear(); };
  const nlohmann::json selected = StoreJson::parseSelected(text, selection);
  if (selected.is_discarded() != read.is_discarded()) std::abort();
  if (read.is_discarded()) return;
  if (!read.is_object()) {
    if (selected.is_object() || !entries.empty()) std::abort();
    return;
  }
  nlohmann::json answer = nlohmann::json::object();
  std::vector<nlohmann::json> expected;
  for (const auto& [key, value] : read.items()) {
    if (selection.texts.count(key) && value.is_string()) answer[key] = value;
    if (key != selection.list || !value.is_array()) continue;
    answer[key] = nlohmann::json::array();
    for (const nlohmann::json& entry : value) {
      if (!entry.is_object() || expected.size() == kStop) continue;
      nlohmann::json kept = nlohmann::json::object();
      for (const auto& [field, member] : entry.items())
        if (selection.fields.count(field) && member.is_string()) kept[field] = member;
      expected.push_back(std::move(kept));
    }
  }
  if (selected != answer || entries != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json read = StoreJson::parse(text);
  const bool within = !plain.is_discarded() && jsonfuzz::depthOf(plain) <= StoreJson::kMaxDepth;
  checkSelected(text, read);
  // Read with a small size bound: within it, the same value; past it, refused (a text that turns
  // out no JSON further on is refused at the bound all the same), and only a text that costs more
  // than the bound (each of its characters costs at most a node and itself).
  constexpr size_t kSmallBound = 2048;
  constexpr size_t kMostPerCharacter = platform::BoundedJson::kBytesPerNode + 1;
  bool tooLarge = false;
  const nlohmann::json bounded = StoreJson::parse(text, kSmallBound, &tooLarge);
  if (tooLarge) {
    if (!bounded.is_discarded() || text.size() * kMostPerCharacter <= kSmallBound ||
        (!read.is_discarded() && read.dump().size() * kMostPerCharacter <= kSmallBound))
      std::abort();
  } else if (bounded.is_discarded() != read.is_discarded() || (!read.is_discarded() && bounded != read)) {
    std::abort();
  }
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
