// Keyed archives: an object graph kept as a property list in the keyed-archiver layout.
// The top dictionary holds "$archiver" ("NSKeyedArchiver"), "$version" (100000), "$top"
// ({"root": reference}) and "$objects", the flat list of archived items, where index 0 is
// "$null" and items refer to each other by UID references. Every compound item names its
// class through a "$class" reference to a {"$classname", "$classes"} entry. Strings, numbers
// and data are stored as themselves; arrays, dictionaries and dates in the standard
// NSArray ("NS.objects"), NSDictionary ("NS.keys", "NS.objects") and NSDate ("NS.time",
// seconds since 2001) shapes; any other class is an object whose properties are its keys:
// numbers inline, everything else by reference.
//
// In memory an archived object is a Value dictionary whose "$class" entry holds the class
// name and whose other entries are its properties (see object()); objects nest freely inside
// properties, arrays and dictionaries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace platform {

class KeyedArchive {
 public:
  static constexpr const char* kErrorDomain = "KeyedArchiveErrorDomain";
  enum ErrorCode : long {
    kErrorNotArchivable = 1,  // a value the property-list form cannot hold (a date out of range)
    kErrorMalformed = 2,      // not a keyed archive, dangling or cyclic references, bad shapes
    kErrorNotAnObject = 3,    // the root is no archived object
  };

  // The key of an object value that holds its class name.
  static constexpr const char* kClassKey = "$class";

  struct Object {
    std::string className;
    Dictionary properties;
  };

  // The in-memory form of an archived object.
  static Value object(std::string_view className, Dictionary properties);
  static bool isObject(const Value& value);
  // An archived object of that class, read in place (its properties are the value's entries
  // but kClassKey).
  static bool isObjectOf(const Value& value, std::string_view className);
  static std::optional<Object> asObject(const Value& value);
  static std::optional<Object> asObject(Value&& value);

  // Archives any value (null, scalars, collections, objects) as the root.
  static std::optional<Data> archive(const Value& root, Error* error = nullptr,
                                     PropertyList::Format format = PropertyList::Format::Binary);
  // As above; the root's data is moved into the archive rather than copied.
  static std::optional<Data> archive(Value&& root, Error* error = nullptr,
                                     PropertyList::Format format = PropertyList::Format::Binary);
  static std::optional<Data> archiveObject(std::string_view className, Dictionary properties,
                                           Error* error = nullptr);

  // Reads an archive of either property-list form. Malformed data fails with an error.
  static std::optional<Value> unarchive(std::span<const uint8_t> bytes, Error* error = nullptr);
  // As unarchive(), and the root must be an archived object.
  static std::optional<Object> unarchiveObject(std::span<const uint8_t> bytes,
                                               Error* error = nullptr);
};

}  // namespace platform
