// Converts platform::Value to and from property lists, in the XML 1.0 form (written through
// libplist, read through pugixml) and the binary "bplist00" form (BinaryPropertyList). Reading
// detects the form by itself; either form nested deeper than kMaxPropertyListDepth is refused.
//
// Mapping: bool, integer (64-bit signed), real, string (UTF-8), data, date, array and
// dictionary map one to one. Null has no property-list form: a value holding null anywhere
// cannot be written. A dictionary whose only key is "CF$UID" with an integer is the keyed-archive
// reference (UID) and is written as one; UIDs read back as such dictionaries.
// Dates: the binary form keeps microseconds, the XML form whole seconds; both cover the years
// the format's 32-bit second count allows (about 1933 to 2069).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class PropertyList {
 public:
  enum class Format { Xml, Binary };

  static constexpr const char* kErrorDomain = "PropertyListErrorDomain";
  enum ErrorCode : long {
    kErrorNotRepresentable = 1,  // null, or a date out of range
    kErrorMalformed = 2,         // bytes that are no property list
    kErrorIO = 3,                // the file could not be read or written
  };

  static constexpr const char* kUidKey = "CF$UID";

  // Whether the value can be written (no null anywhere, dates in range).
  static bool isRepresentable(const Value& value);

  static std::optional<Data> serialize(const Value& value, Format format, Error* error = nullptr);
  static std::optional<Value> parse(std::span<const uint8_t> bytes, Error* error = nullptr);

  static std::optional<Value> readFile(const std::filesystem::path& path, Error* error = nullptr);
  // Written atomically: a temporary file beside the target, flushed to disk, then renamed over
  // it, so a failure leaves the previous file as it was. The file gets `mode`.
  static bool writeFile(const Value& value, const std::filesystem::path& path, Format format,
                        Error* error = nullptr, std::filesystem::perms mode =
                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // As writeFile(), for a list already serialized.
  static bool writeBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path, Error* error = nullptr,
                         std::filesystem::perms mode =
                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  static Value uid(uint64_t index);
  static bool isUid(const Value& value);
  static uint64_t uidValue(const Value& value);
};

}  // namespace platform
