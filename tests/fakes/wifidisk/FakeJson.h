// The fake device's own small JSON: a value tree, a strict reader and a compact writer. It shares
// nothing with the client's json-c code, so a mistake on one side cannot hide one on the other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fakejson {

struct Value;
using Object = std::vector<std::pair<std::string, Value>>;  // members in the order written
using Array = std::vector<Value>;

struct Value {
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object> data = nullptr;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  Value(int i) : data(int64_t(i)) {}
  Value(int64_t i) : data(i) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}

  const Value* member(std::string_view key) const;
  std::optional<int64_t> integer() const;
  const std::string* string() const;
  const Array* array() const;
  const Object* object() const;
};

std::optional<Value> parse(std::string_view text);
std::string write(const Value& value);

}  // namespace fakejson
