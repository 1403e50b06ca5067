// The stores' JSON answers, read with a bound on their nesting (see platform/BoundedJson.h: a
// reply nested a few thousand levels deep would end the program on its first copy).
//
// A parsed value costs tens of times its text when it is made of small objects: a long list is
// best read entry by entry (parseSelected), keeping only what its reader takes.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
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
// The same, refused (*tooLarge set) once the parsed value would cost more than `maxBytes`; see
// platform::BoundedJson.
inline nlohmann::json parse(std::string_view text, size_t maxBytes, bool* tooLarge) {
  return platform::BoundedJson::parse(text, maxBytes, tooLarge);
}

// What parseSelected keeps of an answer object.
struct Selection {
  // Members of the answer kept when their values are texts.
  std::set<std::string, std::less<>> texts;
  // The member whose array is read entry by entry (none when empty). Its objects go to `entry`
  // one at a time as each ends, holding only their text members named in `fields`, and are not
  // kept; its other entries are skipped. A repeated member starts the list again (`restart`),
  // as the parser keeps the last one. `entry` answering false skips the rest of the list.
  std::string list;
  std::set<std::string, std::less<>> fields;
  std::function<bool(const nlohmann::json& entry)> entry;
  std::function<void()> restart;
};

// The answer as parse() reads it (refused alike), keeping only `selection`: an object with the
// selected texts and an empty list, whatever else the answer holds. An answer that is no object
// gives a value that is none either. The entries read before a fault of the text further on
// have gone to the selection all the same: its reader keeps them aside until the answer is whole.
nlohmann::json parseSelected(std::string_view text, const Selection& selection);

}  // namespace StoreJson
