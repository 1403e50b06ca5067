// A value built straight from nlohmann's parser events, counting what it builds, that stops the
// parser at the first value past a depth or a memory bound. nlohmann's own parser with a callback
// would build no more either, but it searches a container's members at the end of each member
// that is a container: a list of a hundred thousand objects took minutes.
//
// The value's type comes from Tree, which says how its values are made and grown:
//   using Value; using Json = nlohmann::json;
//   static Value null(), boolean(bool), integer(int64_t), whole(uint64_t), real(double),
//                string(std::string&&), object(), array();
//   static bool isArray(const Value&);
//   static Value& append(Value& array, Value&& value);   // the new last element
//   static Value& member(Value& object, const std::string& key);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"

namespace platform::BoundedJson {

template <class Tree>
class Builder {
 public:
  using Value = typename Tree::Value;
  using json = nlohmann::json;

  // A value is refused once `maxDepth` containers around it are open, or once what is built
  // costs more than `maxBytes` (each value, member and element at kBytesPerNode plus its text).
  Builder(size_t maxBytes, int maxDepth) : maxBytes_(maxBytes), maxDepth_(size_t(maxDepth)) {}

  bool null() { return add(Tree::null()); }
  bool boolean(bool value) { return add(Tree::boolean(value)); }
  bool number_integer(json::number_integer_t value) { return add(Tree::integer(int64_t(value))); }
  bool number_unsigned(json::number_unsigned_t value) { return add(Tree::whole(uint64_t(value))); }
  bool number_float(json::number_float_t value, const json::string_t&) { return add(Tree::real(double(value))); }
  bool string(json::string_t& value) { return charge(value.size()) && add(Tree::string(std::move(value))); }
  bool binary(json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(Tree::object()); }
  bool key(json::string_t& name) {
    key_ = std::move(name);
    return charge(kBytesPerNode + key_.size());
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Tree::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  bool tooLarge() const { return tooLarge_; }
  Value take() { return std::move(root_); }

 private:
  bool charge(size_t bytes) {
    cost_ += bytes;
    tooLarge_ = cost_ > maxBytes_;
    return !tooLarge_;
  }
  // The value in its place: the whole, the end of the open array, or the open object's member
  // under the last key (a repeated key keeps the last value, as the parser does); null when it
  // is too deep or too large.
  Value* place(Value value) {
    if (open_.size() > maxDepth_ || !charge(kBytesPerNode)) return nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Value& parent = *open_.back();
    if (Tree::isArray(parent)) return &Tree::append(parent, std::move(value));
    Value& member = Tree::member(parent, key_);
    member = std::move(value);
    return &member;
  }
  bool add(Value value) { return place(std::move(value)) != nullptr; }
  // Only the innermost open container grows, so the places of those around it stay put.
  bool open(Value container) {
    Value* slot = place(std::move(container));
    if (!slot) return false;
    open_.push_back(slot);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const size_t maxBytes_;
  const size_t maxDepth_;
  size_t cost_ = 0;
  bool tooLarge_ = false;
  Value root_;
  std::vector<Value*> open_;
  std::string key_;
};

}  // namespace platform::BoundedJson
