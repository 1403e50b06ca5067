#include "platform/KeyedArchive.h"

#include <map>
#include <set>

namespace platform {
namespace {

constexpr const char* kArchiverName = "NSKeyedArchiver";
constexpr int64_t kArchiveVersion = 100000;
constexpr const char* kNullMarker = "$null";
constexpr double kSecondsFrom1970To2001 = 978307200.0;
// Bounds that keep a hostile archive from exhausting the stack or memory: nesting depth, and
// the number of values copied for repeated references to one collection (a chain of lists
// each holding the previous one twice would otherwise double at every link).
constexpr int kMaxDepth = 256;
constexpr size_t kMaxCopiedValues = 1'000'000;

bool isInlineScalar(const Value& v) { return v.isBool() || v.isInteger() || v.isReal(); }

class Encoder {
 public:
  Value encode(const Value& v) {
    switch (v.type()) {
      case Value::Type::Null: return PropertyList::uid(0);
      case Value::Type::String: {
        auto it = strings_.find(v.stringValue());
        if (it != strings_.end()) return PropertyList::uid(it->second);
        uint64_t index = append(v);
        strings_.emplace(v.stringValue(), index);
        return PropertyList::uid(index);
      }
      case Value::Type::Bool:
      case Value::Type::Integer:
      case Value::Type::Real:
      case Value::Type::Data: return PropertyList::uid(append(v));
      case Value::Type::Date:
        return PropertyList::uid(append(Value(Dictionary{
            {"NS.time", Value(v.dateValue().secondsSince1970 - kSecondsFrom1970To2001)},
            {KeyedArchive::kClassKey, classRef("NSDate")}})));
      case Value::Type::Array: {
        uint64_t index = append(Value());
        Array refs;
        for (const Value& item : v.arrayValue()) refs.push_back(encode(item));
        objects_[index] = Value(Dictionary{{"NS.objects", Value(std::move(refs))},
                                           {KeyedArchive::kClassKey, classRef("NSArray")}});
        return PropertyList::uid(index);
      }
      case Value::Type::Dictionary: {
        uint64_t index = append(Value());
        if (KeyedArchive::isObject(v)) {
          Dictionary entry;
          for (const auto& [key, item] : v.dictionaryValue()) {
            if (key == KeyedArchive::kClassKey) continue;
            entry[key] = isInlineScalar(item) ? item : encode(item);
          }
          entry[KeyedArchive::kClassKey] = classRef(v[KeyedArchive::kClassKey].stringValue());
          objects_[index] = Value(std::move(entry));
        } else {
          Array keys, values;
          for (const auto& [key, item] : v.dictionaryValue()) {
            keys.push_back(encode(Value(key)));
            values.push_back(encode(item));
          }
          objects_[index] = Value(Dictionary{{"NS.keys", Value(std::move(keys))},
                                             {"NS.objects", Value(std::move(values))},
                                             {KeyedArchive::kClassKey, classRef("NSDictionary")}});
        }
        return PropertyList::uid(index);
      }
    }
    return PropertyList::uid(0);
  }

  Value finish(const Value& rootRef) {
    return Value(Dictionary{{"$archiver", Value(kArchiverName)},
                            {"$version", Value(kArchiveVersion)},
                            {"$top", Value(Dictionary{{"root", rootRef}})},
                            {"$objects", Value(std::move(objects_))}});
  }

 private:
  uint64_t append(Value v) {
    objects_.push_back(std::move(v));
    return objects_.size() - 1;
  }

  Value classRef(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return PropertyList::uid(it->second);
    uint64_t index = append(Value(Dictionary{
        {"$classname", Value(name)},
        {"$classes", Value(Array{Value(name), Value("NSObject")})}}));
    classes_.emplace(name, index);
    return PropertyList::uid(index);
  }

  Array objects_{Value(kNullMarker)};
  std::map<std::string, uint64_t> strings_;
  std::map<std::string, uint64_t> classes_;
};

size_t countValues(const Value& v) {
  size_t n = 1;
  for (const Value& item : v.arrayValue()) n += countValues(item);
  for (const auto& [key, item] : v.dictionaryValue()) n += countValues(item);
  return n;
}

class Decoder {
 public:
  Decoder(const Array& objects, Error* error) : objects_(objects), error_(error) {}

  bool decodeRef(const Value& ref, int depth, Value* out) {
    if (!PropertyList::isUid(ref)) return fail("expected an object reference");
    return decode(PropertyList::uidValue(ref), depth, out);
  }

  bool decode(uint64_t index, int depth, Value* out) {
    if (index == 0) {
      *out = Value();
      return true;
    }
    if (index >= objects_.size()) return fail("reference out of range");
    if (depth > kMaxDepth) return fail("archive nested too deeply");
    if (auto it = done_.find(index); it != done_.end()) return reuse(it->second, out);
    if (!inProgress_.insert(index).second) return fail("archive refers to itself");
    Value result;
    bool ok = decodeEntry(objects_[index], depth, &result);
    inProgress_.erase(index);
    if (!ok) return false;
    size_t count = countValues(result);
    auto [it, inserted] = done_.emplace(index, Decoded{std::move(result), count});
    *out = it->second.value;
    return true;
  }

 private:
  struct Decoded {
    Value value;
    size_t count;  // values inside, itself included
  };

  // A second use of an item copies it; only shared collections can multiply the output.
  bool reuse(const Decoded& d, Value* out) {
    if (d.count > 1) {
      copiedValues_ += d.count;
      if (copiedValues_ > kMaxCopiedValues) return fail("archive expands too far");
    }
    *out = d.value;
    return true;
  }

  bool fail(const std::string& why) {
    return setError(error_, KeyedArchive::kErrorDomain, KeyedArchive::kErrorMalformed,
                    "malformed keyed archive: " + why);
  }

  bool decodeList(const Value& refs, int depth, Array* out) {
    if (!refs.isArray()) return fail("expected a list of references");
    out->reserve(refs.arrayValue().size());
    for (const Value& ref : refs.arrayValue()) {
      Value item;
      if (!decodeRef(ref, depth + 1, &item)) return false;
      out->push_back(std::move(item));
    }
    return true;
  }

  bool decodeEntry(const Value& entry, int depth, Value* out) {
    if (!entry.isDictionary()) {
      if (entry.isArray() || PropertyList::isUid(entry)) return fail("unexpected item");
      *out = entry;  // strings, numbers, data
      return true;
    }
    const Value& classRef = entry[KeyedArchive::kClassKey];
    if (!PropertyList::isUid(classRef)) return fail("item without a class");
    uint64_t classIndex = PropertyList::uidValue(classRef);
    if (classIndex == 0 || classIndex >= objects_.size()) return fail("class out of range");
    const Value& className = objects_[classIndex]["$classname"];
    if (!className.isString() || className.stringValue().empty()) return fail("class without a name");
    const std::string& name = className.stringValue();

    if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" ||
        name == "NSMutableSet" || name == "NSOrderedSet" || name == "NSMutableOrderedSet") {
      Array items;
      if (!decodeList(entry["NS.objects"], depth, &items)) return false;
      *out = Value(std::move(items));
      return true;
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
      Array keys, values;
      if (!decodeList(entry["NS.keys"], depth, &keys) ||
          !decodeList(entry["NS.objects"], depth, &values))
        return false;
      if (keys.size() != values.size()) return fail("dictionary keys and values differ in count");
      Dictionary dict;
      for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].isString()) return fail("dictionary key is not a string");
        dict[keys[i].stringValue()] = std::move(values[i]);
      }
      *out = Value(std::move(dict));
      return true;
    }
    if (name == "NSDate") {
      const Value& time = entry["NS.time"];
      if (!time.isReal() && !time.isInteger()) return fail("date without a time");
      *out = Value(Date{time.toDouble() + kSecondsFrom1970To2001});
      return true;
    }
    if (name == "NSString" || name == "NSMutableString") {
      const Value& s = entry["NS.string"];
      if (!s.isString()) return fail("string without text");
      *out = s;
      return true;
    }
    if (name == "NSData" || name == "NSMutableData") {
      const Value& d = entry["NS.bytes"];
      if (!d.isData()) return fail("data without bytes");
      *out = d;
      return true;
    }

    Dictionary object;
    for (const auto& [key, item] : entry.dictionaryValue()) {
      if (key == KeyedArchive::kClassKey) continue;
      if (PropertyList::isUid(item)) {
        Value v;
        if (!decodeRef(item, depth + 1, &v)) return false;
        object[key] = std::move(v);
      } else {
        object[key] = item;
      }
    }
    object[KeyedArchive::kClassKey] = Value(name);
    *out = Value(std::move(object));
    return true;
  }

  const Array& objects_;
  Error* error_;
  std::set<uint64_t> inProgress_;
  std::map<uint64_t, Decoded> done_;
  size_t copiedValues_ = 0;
};

}  // namespace

Value KeyedArchive::object(std::string_view className, Dictionary properties) {
  properties[kClassKey] = Value(className);
  return Value(std::move(properties));
}

bool KeyedArchive::isObject(const Value& value) {
  const Value& name = value[kClassKey];
  return name.isString() && !name.stringValue().empty();
}

std::optional<KeyedArchive::Object> KeyedArchive::asObject(const Value& value) {
  if (!isObject(value)) return std::nullopt;
  Object object{value[kClassKey].stringValue(), value.dictionaryValue()};
  object.properties.erase(kClassKey);
  return object;
}

std::optional<Data> KeyedArchive::archive(const Value& root, Error* error,
                                          PropertyList::Format format) {
  Encoder encoder;
  Value rootRef = encoder.encode(root);
  Error plistError;
  std::optional<Data> bytes = PropertyList::serialize(encoder.finish(rootRef), format, &plistError);
  if (!bytes)
    setError(error, kErrorDomain, kErrorNotArchivable, "cannot archive: " + plistError.description);
  return bytes;
}

std::optional<Data> KeyedArchive::archiveObject(std::string_view className,
                                                Dictionary properties, Error* error) {
  return archive(object(className, std::move(properties)), error);
}

std::optional<Value> KeyedArchive::unarchive(std::span<const uint8_t> bytes, Error* error) {
  Error plistError;
  std::optional<Value> plist = PropertyList::parse(bytes, &plistError);
  if (!plist) {
    setError(error, kErrorDomain, kErrorMalformed, "not a keyed archive: " + plistError.description);
    return std::nullopt;
  }
  const Value& objects = (*plist)["$objects"];
  const Value& rootRef = (*plist)["$top"]["root"];
  if (!(*plist)["$archiver"].isString() || !objects.isArray() || objects.arrayValue().empty() ||
      !PropertyList::isUid(rootRef)) {
    setError(error, kErrorDomain, kErrorMalformed, "not a keyed archive");
    return std::nullopt;
  }
  Decoder decoder(objects.arrayValue(), error);
  Value root;
  if (!decoder.decodeRef(rootRef, 0, &root)) return std::nullopt;
  return root;
}

std::optional<KeyedArchive::Object> KeyedArchive::unarchiveObject(std::span<const uint8_t> bytes,
                                                                  Error* error) {
  std::optional<Value> root = unarchive(bytes, error);
  if (!root) return std::nullopt;
  std::optional<Object> object = asObject(*root);
  if (!object) setError(error, kErrorDomain, kErrorNotAnObject, "archive root is not an object");
  return object;
}

}  // namespace platform
