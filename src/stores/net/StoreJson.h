// The stores' JSON answers, read with a bound on their nesting (see platform/BoundedJson.h: a
// reply nested a few thousand levels deep would end the program on its first copy).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"

namespace StoreJson {

// Far beyond any store answer (they nest four or five levels), far below what a copy's
// recursion can bear.
inline constexpr int kMaxDepth = platform::BoundedJson::kMaxDepth;

// Whether no array or object of `text` lies deeper than `maxDepth` levels (the outermost is
// level 1); see platform::BoundedJson::nestingWithin.
inline bool nestingWithin(std::string_view text, int maxDepth = kMaxDepth) {
  return platform::BoundedJson::nestingWithin(text, maxDepth);
}

// The parsed answer; a discarded value when it is no JSON or nested deeper than kMaxDepth.
inline nlohmann::json parse(std::string_view text) { return platform::BoundedJson::parse(text); }

}  // namespace StoreJson
