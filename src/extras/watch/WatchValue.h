// The typed values that the watch companion's messages carry: the property-list types with the
// width of every integer kept (a 32-bit "errorCode" and a 64-bit "AlbumId" are different things
// on the wire), which platform::Value does not keep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Value.h"

class WatchValue;
using WatchArray = std::vector<WatchValue>;
using WatchDictionary = std::map<std::string, WatchValue>;

class WatchValue {
 public:
  enum class Type : uint8_t { Int32, Int64, Double, Bool, String, Data, Array, Dictionary };

  WatchValue() : v_(std::string()) {}
  static WatchValue int32(int32_t v) { return WatchValue(Tag{}, v); }
  static WatchValue int64(int64_t v) { return WatchValue(Tag{}, v); }
  WatchValue(double v) : v_(v) {}
  WatchValue(bool v) : v_(v) {}
  WatchValue(std::string v) : v_(std::move(v)) {}
  WatchValue(const char* v) : v_(std::string(v)) {}
  WatchValue(platform::Data v) : v_(std::move(v)) {}
  WatchValue(WatchArray v) : v_(std::move(v)) {}
  WatchValue(WatchDictionary v) : v_(std::move(v)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Integers of either width whose value fits; booleans and reals are not integers here, so a
  // value of the wrong type is refused rather than guessed at.
  std::optional<int32_t> readInt32() const;
  std::optional<int64_t> readInt64() const;
  std::optional<double> readDouble() const;  // reals and integers
  std::optional<bool> readBool() const;

  const std::string& stringValue() const;
  const platform::Data& dataValue() const;
  const WatchArray& arrayValue() const;
  const WatchDictionary& dictionaryValue() const;

  // For printing (watch-cli) and tests: integers of either width become integers.
  platform::Value toValue() const;

  friend bool operator==(const WatchValue&, const WatchValue&);

 private:
  struct Tag {};
  WatchValue(Tag, int32_t v) : v_(v) {}
  WatchValue(Tag, int64_t v) : v_(v) {}

  std::variant<int32_t, int64_t, double, bool, std::string, platform::Data, WatchArray, WatchDictionary> v_;
};

// The value under `key`, or nullptr.
const WatchValue* findWatchValue(const WatchDictionary& dictionary, const std::string& key);
