// The binary property-list form ("bplist00") read and written straight from and to
// platform::Value, without an intermediate node tree: large lists (a last-played record of
// thousands of archived items) are read and written in one pass over their bytes.
//
// Writing gives the bytes libplist gives for the same value, so files written here read the
// same in builds that still use it: objects in pre-order, equal strings, keys, numbers, dates
// and references stored once (keys apart from strings), data and collections never shared,
// integers in 1, 2, 4 or 8 bytes, reals that a float holds exactly as floats, strings with a
// byte above 127 as UTF-16, reference and offset sizes of 1 to 4 or 8 bytes.
//
// Reading accepts any well-formed list, refuses with an error what is not (bounds, cycles,
// nesting deeper than PropertyList allows, a key that is no string or holds a NUL, shared
// collections that would expand beyond reason), and reads strings as libplist did: an ASCII
// string ends at its first NUL, a UTF-16 string is converted to UTF-8; what is no Unicode (bytes
// above 127 that are no UTF-8 in an ASCII string, lone surrogates) reads as U+FFFD, as writing
// would make it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

// Seconds from 1970-01-01 to 2001-01-01, the property-list epoch.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;
// Property lists nested deeper than this are refused when read, so hostile input cannot exhaust
// the stack.
inline constexpr int kMaxPropertyListDepth = 512;

class BinaryPropertyList {
 public:
  static bool isBinary(std::span<const uint8_t> bytes);
  // Errors in PropertyList's domain and codes.
  static std::optional<Data> write(const Value& value, Error* error = nullptr);
  static std::optional<Value> read(std::span<const uint8_t> bytes, Error* error = nullptr);

  // The objects of a list by index, for readers that follow its references themselves (keyed
  // archives) instead of taking it as one value. The bytes must outlive it; every failure
  // goes to the error given to open().
  class Objects {
   public:
    enum class Kind { Scalar, Uid, Array, Dictionary };
    Objects();
    ~Objects();
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    bool open(std::span<const uint8_t> bytes, Error* error);
    uint64_t root() const;
    bool kind(uint64_t index, Kind* kind);
    // The object as one value (references inside as PropertyList::uid()).
    bool value(uint64_t index, Value* out);
    bool uid(uint64_t index, uint64_t* out);
    bool string(uint64_t index, std::string* out);
    bool array(uint64_t index, std::vector<uint64_t>* items);
    // The keys stay valid while this object and the bytes live.
    bool dictionary(uint64_t index, std::vector<std::string_view>* keys, std::vector<uint64_t>* values);

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
};

}  // namespace platform
