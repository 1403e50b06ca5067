#include "platform/BoundedJson.h"

#include <string>
#include <utility>
#include <vector>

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

// Builds the value from the parser's events as its own parser does, counting what it builds, and
// stops the parser at the first value past the bound. (nlohmann's parser with a callback would
// build no more either, but it searches a container's members at the end of each member that is
// a container: a list of a hundred thousand objects took minutes.)
class BoundedBuilder {
 public:
  using json = nlohmann::json;

  explicit BoundedBuilder(size_t maxBytes) : maxBytes_(maxBytes) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
  bool string(json::string_t& value) { return charge(value.size()) && add(std::move(value)); }
  bool binary(json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return charge(kBytesPerNode + key_.size());
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  bool tooLarge() const { return tooLarge_; }
  json take() { return std::move(root_); }

 private:
  bool charge(size_t bytes) {
    cost_ += bytes;
    tooLarge_ = cost_ > maxBytes_;
    return !tooLarge_;
  }
  // The value in its place: the whole, the end of the open array, or the open object's member
  // under the last key (a repeated key keeps the last value, as the parser does).
  json* place(json value) {
    if (!charge(kBytesPerNode)) return nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool add(json value) { return place(std::move(value)) != nullptr; }
  // Only the innermost open container grows, so the places of those around it stay put.
  bool open(json container) {
    json* slot = place(std::move(container));
    if (!slot) return false;
    open_.push_back(slot);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const size_t maxBytes_;
  size_t cost_ = 0;
  bool tooLarge_ = false;
  json root_;
  std::vector<json*> open_;
  std::string key_;
};

}  // namespace

nlohmann::json parse(std::string_view text, size_t maxBytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  if (!nestingWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  BoundedBuilder builder(maxBytes);
  const bool parsed = nlohmann::json::sax_parse(text, &builder);
  if (tooLarge) *tooLarge = builder.tooLarge();
  if (!parsed) return nlohmann::json(nlohmann::json::value_t::discarded);
  return builder.take();
}

}  // namespace platform::BoundedJson
