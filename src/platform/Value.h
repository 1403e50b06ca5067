// A dynamically typed payload value: null, bool, integer, real, string, data, date, array or
// dictionary. It carries notification user info, user defaults, property lists and JSON alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A point in time as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;

  static Date now();
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

using Data = std::vector<uint8_t>;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(const Value&) = default;
  Value& operator=(const Value&) = default;
  // GCC 12 warns, wherever a value is moved or destroyed, that the variant's inactive alternatives
  // may be read uninitialised; only the active one is touched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  Value(Value&&) = default;
  ~Value() = default;
#pragma GCC diagnostic pop
  Value& operator=(Value&&) = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned int i) : v_(int64_t{i}) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(unsigned long long i) : v_(int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(float d) : v_(double{d}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(platform::Data d) : v_(std::move(d)) {}
  Value(platform::Date d) : v_(d) {}
  Value(platform::Array a) : v_(std::move(a)) {}
  Value(platform::Dictionary d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isBool() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Numeric reads convert between bool, integer and real (as NSNumber does);
  // other types give the fallback.
  bool toBool(bool fallback = false) const;
  int64_t toInt(int64_t fallback = 0) const;
  double toDouble(double fallback = 0) const;
  // Strings give themselves; numbers give their decimal text; other types the fallback.
  std::string toString(std::string_view fallback = {}) const;

  // Typed access; the empty value of the type when the value holds another type.
  const std::string& stringValue() const;
  const platform::Data& dataValue() const;
  platform::Date dateValue() const;
  const platform::Array& arrayValue() const;
  const platform::Dictionary& dictionaryValue() const;
  platform::Array& mutableArray();            // turns a non-array into an empty array
  platform::Dictionary& mutableDictionary();  // turns a non-dictionary into an empty dictionary

  // Dictionary lookup: a null value when absent or when this is not a dictionary.
  const Value& operator[](const std::string& key) const;
  bool contains(const std::string& key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, platform::Data, platform::Date,
               platform::Array, platform::Dictionary>
      v_;
};

}  // namespace platform
