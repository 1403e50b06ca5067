/*
 * Reads typed values back out of the variant and converts them for printing. The numeric and
 * boolean readers answer nullopt for a wrong type, and integers change width only where the number
 * fits. The text, data, array and dictionary readers return references instead, falling back to a
 * shared empty object.
 */
#include "extras/watch/WatchValue.h"

#include <limits>

std::optional<int32_t> WatchValue::readInt32() const {
  if (auto* v = std::get_if<int32_t>(&v_)) return *v;
  if (auto* v = std::get_if<int64_t>(&v_)) {
    // The range check comes before the cast: a stored int64 of 2147483647 is returned, while
    // 2147483648 gives nullopt instead of wrapping.
    if (*v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max()) return int32_t(*v);
  }
  return std::nullopt;
}

std::optional<int64_t> WatchValue::readInt64() const {
  if (auto* v = std::get_if<int32_t>(&v_)) return *v;
  if (auto* v = std::get_if<int64_t>(&v_)) return *v;
  return std::nullopt;
}

std::optional<double> WatchValue::readDouble() const {
  if (auto* v = std::get_if<double>(&v_)) return *v;
  // Going through readInt64 accepts both integer widths; beyond 2^53 the double may be rounded.
  if (auto i = readInt64()) return double(*i);
  return std::nullopt;
}

std::optional<bool> WatchValue::readBool() const {
  if (auto* v = std::get_if<bool>(&v_)) return *v;
  return std::nullopt;
}

// A wrong type looks the same as an empty string here, so check type() where that matters.
// Otherwise the reference points into this value and must not outlive it.
const std::string& WatchValue::stringValue() const {
  static const std::string empty;
  auto* v = std::get_if<std::string>(&v_);
  return v ? *v : empty;
}

const platform::Data& WatchValue::dataValue() const {
  static const platform::Data empty;
  auto* v = std::get_if<platform::Data>(&v_);
  return v ? *v : empty;
}

const WatchArray& WatchValue::arrayValue() const {
  static const WatchArray empty;
  auto* v = std::get_if<WatchArray>(&v_);
  return v ? *v : empty;
}

const WatchDictionary& WatchValue::dictionaryValue() const {
  static const WatchDictionary empty;
  auto* v = std::get_if<WatchDictionary>(&v_);
  return v ? *v : empty;
}

platform::Value WatchValue::toValue() const {
  switch (type()) {
    case Type::Int32: return platform::Value(int64_t{std::get<int32_t>(v_)});
    case Type::Int64: return platform::Value(static_cast<long long>(std::get<int64_t>(v_)));
    case Type::Double: return platform::Value(std::get<double>(v_));
    case Type::Bool: return platform::Value(std::get<bool>(v_));
    case Type::String: return platform::Value(std::get<std::string>(v_));
    case Type::Data: return platform::Value(std::get<platform::Data>(v_));
    case Type::Array: {
      platform::Array out;
      for (const auto& e : std::get<WatchArray>(v_)) out.push_back(e.toValue());
      return platform::Value(std::move(out));
    }
    case Type::Dictionary: {
      platform::Dictionary out;
      for (const auto& [k, e] : std::get<WatchDictionary>(v_)) out.emplace(k, e.toValue());
      return platform::Value(std::move(out));
    }
  }
  return {};
}

// The variant compares which alternative is held as well as its content, so int32(5) and int64(5)
// are unequal.
bool operator==(const WatchValue& a, const WatchValue& b) { return a.v_ == b.v_; }

// The pointer leads into the dictionary and is valid only while that entry exists.
const WatchValue* findWatchValue(const WatchDictionary& dictionary, const std::string& key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &it->second;
}
