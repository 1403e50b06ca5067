/*
 * Reads and edits the variant behind a payload value. The converting reads switch on the held type
 * and hand back the caller's fallback for types they cannot convert, while the typed reads return
 * an empty value instead. Const reads leave the value as it is; the two mutable accessors may
 * replace what it holds.
 */
#include "platform/Value.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace platform {

Date Date::now() {
  using namespace std::chrono;
  return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

bool Value::toBool(bool fallback) const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    // NaN compares unequal to zero, so it reads as true.
    case Type::Real: return std::get<double>(v_) != 0;
    default: return fallback;
  }
}

int64_t Value::toInt(int64_t fallback) const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(v_);
    case Type::Real: {
      double d = std::get<double>(v_);
      // Out-of-range and NaN conversions are undefined in C++: clamp them.
      if (std::isnan(d)) return fallback;
      // The literal is 2^63, the first double above the int64_t range; INT64_MAX itself has no
      // exact double.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default: return fallback;
  }
}

double Value::toDouble(double fallback) const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    default: return fallback;
  }
}

std::string Value::toString(std::string_view fallback) const {
  switch (type()) {
    case Type::String: return std::get<std::string>(v_);
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<int64_t>(v_));
    case Type::Real: {
      char buf[32];
      // Seventeen significant digits let a double survive the round trip through text, so 0.1
      // becomes 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    }
    default: return std::string(fallback);
  }
}

const std::string& Value::stringValue() const {
  // Static, so the returned reference stays valid after the call when another type is held.
  static const std::string empty;
  const auto* p = std::get_if<std::string>(&v_);
  return p ? *p : empty;
}

const Data& Value::dataValue() const {
  static const Data empty;
  const auto* p = std::get_if<Data>(&v_);
  return p ? *p : empty;
}

Date Value::dateValue() const {
  const auto* p = std::get_if<Date>(&v_);
  return p ? *p : Date{};
}

const Array& Value::arrayValue() const {
  static const Array empty;
  const auto* p = std::get_if<Array>(&v_);
  return p ? *p : empty;
}

const Dictionary& Value::dictionaryValue() const {
  static const Dictionary empty;
  const auto* p = std::get_if<Dictionary>(&v_);
  return p ? *p : empty;
}

// Any other content is discarded first, so a string turned into an array is lost.
Array& Value::mutableArray() {
  if (!isArray()) v_ = Array{};
  return std::get<Array>(v_);
}

Dictionary& Value::mutableDictionary() {
  if (!isDictionary()) v_ = Dictionary{};
  return std::get<Dictionary>(v_);
}

// Absent keys are not inserted, and lookups can be chained: a missing outer key gives null, whose
// own lookup gives null again.
const Value& Value::operator[](const std::string& key) const {
  static const Value null;
  const auto* d = std::get_if<Dictionary>(&v_);
  if (!d) return null;
  auto it = d->find(key);
  return it == d->end() ? null : it->second;
}

bool Value::contains(const std::string& key) const {
  const auto* d = std::get_if<Dictionary>(&v_);
  return d && d->count(key);
}

}  // namespace platform
