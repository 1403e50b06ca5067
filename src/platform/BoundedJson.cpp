#include "platform/BoundedJson.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/BoundedJsonBuilder.h"

namespace platform::BoundedJson {

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    // The parser's input ends at a NUL byte (inside a string it is an error): what follows is
    // never read, so it is not judged either.
    if (c == '\0') break;
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

nlohmann::json parse(std::string_view text) {
  if (!nestingWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

namespace {

// nlohmann's own value, grown as its parser grows it.
struct JsonTree {
  using Value = nlohmann::json;
  static Value null() { return nullptr; }
  static Value boolean(bool value) { return value; }
  static Value integer(int64_t value) { return value; }
  static Value whole(uint64_t value) { return value; }
  static Value real(double value) { return value; }
  static Value string(std::string&& value) { return std::move(value); }
  static Value object() { return Value::object(); }
  static Value array() { return Value::array(); }
  static bool isArray(const Value& value) { return value.is_array(); }
  static Value& append(Value& array, Value&& value) {
    array.push_back(std::move(value));
    return array.back();
  }
  static Value& member(Value& object, const std::string& key) { return object[key]; }
};

}  // namespace

nlohmann::json parse(std::string_view text, size_t maxBytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  if (!nestingWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  // The scan above bounds the depth already.
  Builder<JsonTree> builder(maxBytes, kMaxDepth);
  const bool parsed = nlohmann::json::sax_parse(text, &builder);
  if (tooLarge) *tooLarge = builder.tooLarge();
  if (!parsed) return nlohmann::json(nlohmann::json::value_t::discarded);
  return builder.take();
}

}  // namespace platform::BoundedJson
