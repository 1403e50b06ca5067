// Names of an enumeration kept in value order (index = value), and moving one element of a
// list: the conversions between a stored name and its value, and the reorder of an edited list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace OVUtility {

// The name at index `value`; none when the value is negative or not below the count.
template <typename Names>
std::optional<std::string_view> stringFromEnum(const Names& names, int64_t value) {
  if (value < 0 || static_cast<uint64_t>(value) >= std::size(names)) return std::nullopt;
  return std::string_view(names[static_cast<size_t>(value)]);
}

// The index of the first name equal to `name`; `fallback` for no name or an unknown one.
template <typename Names>
int64_t enumFromString(const Names& names, std::optional<std::string_view> name,
                       int64_t fallback = 0) {
  if (!name) return fallback;
  for (size_t i = 0; i < std::size(names); ++i)
    if (std::string_view(names[i]) == *name) return static_cast<int64_t>(i);
  return fallback;
}

// Takes the element at `from` out and inserts it at `to` of the shortened list; nothing when
// either index is not below the count.
template <typename T>
void moveAtIndex(std::vector<T>& list, size_t from, size_t to) {
  if (from >= list.size() || to >= list.size()) return;
  T element = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(element));
}

}  // namespace OVUtility
