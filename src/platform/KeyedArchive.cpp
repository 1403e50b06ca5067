/*
 * Turns a tree of Values into a keyed archive and back. An archive is a property list whose
 * $objects table holds the items, which name one another by UID, an index into that table, with
 * $top giving the root's. Encoder flattens the tree into the table, and finish() wraps and
 * serializes it. Reading goes through the binary list's own objects: unarchive() checks the outer
 * structure, then Decoder follows references from the root, building values as it goes. An object
 * of a named class is an ordinary dictionary with its class name under kClassKey, and both
 * directions depend on that convention.
 */
#include "platform/KeyedArchive.h"

#include <deque>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/BinaryPropertyList.h"

namespace platform {
namespace {

constexpr const char* kArchiverName = "NSKeyedArchiver";
constexpr int64_t kArchiveVersion = 100000;
constexpr const char* kNullMarker = "$null";
// Bounds that keep a hostile archive from exhausting the stack or memory: nesting depth, and
// the number of values copied for repeated references to one collection (a chain of lists
// each holding the previous one twice would otherwise double at every link).
constexpr int kMaxArchiveDepth = 256;
constexpr size_t kMaxCopiedValues = 1'000'000;

// These are stored directly inside an object's properties. Elsewhere, as in a list or as a
// dictionary value, the same scalars get a table entry and a reference, because encode() is called
// for them there.
bool isInlineScalar(const Value& v) { return v.isBool() || v.isInteger() || v.isReal(); }

// A dictionary of the given keys and values, the values moved in (an initializer list would copy
// them, the whole object table among them).
void put(Dictionary&) {}
// Takes one key and value off the front and recurses with the rest until the empty overload above
// ends it. The arguments must therefore come in pairs; a key without a value does not compile.
template <class... Rest>
void put(Dictionary& d, const char* key, Value value, Rest&&... rest) {
  d.insert_or_assign(key, std::move(value));
  put(d, std::forward<Rest>(rest)...);
}
template <class... Entries>
Value dictionaryOf(Entries&&... entries) {
  Dictionary d;
  put(d, std::forward<Entries>(entries)...);
  return Value(std::move(d));
}

// Builds the object table for one archive. encode() appends what a value needs and returns the UID
// that refers to it; finish() moves the table out, so an Encoder serves a single archive.
class Encoder {
 public:
  // Returns a reference, not the encoded value. Recursion follows the nesting of the value. For
  // the list ["a", "a"] the table becomes 0 the null marker, 1 the list, 2 "a", 3 the NSArray
  // class record; entry 1 holds the references [2, 2] and class 3, and the result is UID 1.
  Value encode(const Value& v) {
    switch (v.type()) {
      // Null adds no entry: index 0 is the marker that objects_ starts with, and decode() turns
      // index 0 back into null.
      case Value::Type::Null: return PropertyList::uid(0);
      case Value::Type::String: {
        // Equal strings share one entry, whether they appear as values or as dictionary keys.
        // Numbers and data below are appended anew each time.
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
        // NS.time counts seconds from the start of 2001, while Date counts from 1970, so the
        // offset is subtracted here and added back in decodeEntry().
        return PropertyList::uid(append(dictionaryOf("NS.time", Value(v.dateValue().secondsSince1970 - kSecondsFrom1970To2001),
                                                     KeyedArchive::kClassKey, classRef("NSDate"))));
      case Value::Type::Array: {
        // Reserves the slot before the children are encoded, so a container comes ahead of its
        // contents in the table. The slot is kept as an index because append() may reallocate
        // objects_ and would invalidate a reference.
        uint64_t index = append(Value());
        Array refs;
        for (const Value& item : v.arrayValue()) refs.push_back(encode(item));
        // The right side of an assignment is evaluated first, so classRef() may still grow the
        // table here before objects_[index] is looked up.
        objects_[index] = dictionaryOf("NS.objects", Value(std::move(refs)), KeyedArchive::kClassKey, classRef("NSArray"));
        return PropertyList::uid(index);
      }
      case Value::Type::Dictionary: {
        uint64_t index = append(Value());
        // An object's properties become direct entries beside its class reference. A dictionary
        // whose kClassKey is missing, empty or not a string takes the other branch and is written
        // as a plain NSDictionary, that key included.
        if (KeyedArchive::isObject(v)) {
          // The properties come in key order: each goes at the end without a search.
          Dictionary entry;
          for (const auto& [key, item] : v.dictionaryValue()) {
            // Under kClassKey the value is the class name as text; the archive needs a reference
            // to a class record there instead, which is added after the loop.
            if (key == KeyedArchive::kClassKey) continue;
            entry.emplace_hint(entry.end(), key, isInlineScalar(item) ? item : encode(item));
          }
          entry.insert_or_assign(KeyedArchive::kClassKey, classRef(v[KeyedArchive::kClassKey].stringValue()));
          objects_[index] = Value(std::move(entry));
        } else {
          // Two parallel lists: the reference at position i of NS.keys belongs with the one at
          // position i of NS.objects.
          Array keys, values;
          for (const auto& [key, item] : v.dictionaryValue()) {
            keys.push_back(encode(Value(key)));
            values.push_back(encode(item));
          }
          objects_[index] = dictionaryOf("NS.keys", Value(std::move(keys)), "NS.objects", Value(std::move(values)),
                                         KeyedArchive::kClassKey, classRef("NSDictionary"));
        }
        return PropertyList::uid(index);
      }
    }
    return PropertyList::uid(0);
  }

  // A root given up by the caller gives up its data instead of having it copied (a list of
  // items' archives); the objects come out as from the other encode().
  Value encode(Value&& v) {
    if (v.isData()) return PropertyList::uid(append(std::move(v)));
    // Only data and lists gain from being moved. Other values, dictionaries among them, go through
    // the const overload, so data inside a dictionary is still copied. The cast is what selects
    // that overload; without it this would call itself forever.
    if (!v.isArray()) return encode(static_cast<const Value&>(v));
    uint64_t index = append(Value());
    Array refs;
    for (Value& item : v.mutableArray()) refs.push_back(encode(std::move(item)));
    objects_[index] = dictionaryOf("NS.objects", Value(std::move(refs)), KeyedArchive::kClassKey, classRef("NSArray"));
    return PropertyList::uid(index);
  }

  // Leaves objects_ moved from, so the root must already be encoded and nothing may be encoded
  // afterwards.
  Value finish(const Value& rootRef) {
    return dictionaryOf("$archiver", Value(kArchiverName), "$version", Value(kArchiveVersion), "$top",
                        dictionaryOf("root", rootRef), "$objects", Value(std::move(objects_)));
  }

 private:
  uint64_t append(Value v) {
    objects_.push_back(std::move(v));
    return objects_.size() - 1;
  }

  // Writes one record per class name and reuses it for later items of that class. The $classes
  // chain is the class itself followed by NSObject.
  Value classRef(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return PropertyList::uid(it->second);
    uint64_t index = append(dictionaryOf("$classname", Value(name), "$classes", Value(Array{Value(name), Value("NSObject")})));
    classes_.emplace(name, index);
    return PropertyList::uid(index);
  }

  // Starts with the null marker so that index 0 is taken before anything is appended. The marker
  // is not entered in strings_, so a caller's own "$null" text gets a separate entry and stays
  // text.
  Array objects_{Value(kNullMarker)};
  std::map<std::string, uint64_t> strings_;
  std::map<std::string, uint64_t> classes_;
};

// Reads the archive's items straight from the binary list's objects: an item is decoded when a
// reference reaches it, so no intermediate value of the whole object table is built.
class Decoder {
 public:
  using Objects = BinaryPropertyList::Objects;

  // `plistError` is where the list reports its own failures.
  Decoder(Objects& plist, const Error* plistError, std::vector<uint64_t> objects, Error* error)
      : plist_(plist), plistError_(plistError), objects_(std::move(objects)), state_(objects_.size(), kUnread),
        error_(error) {}

  // A reference object of the list (a UID) to the item it names.
  bool decodeRef(uint64_t ref, int depth, Value* out) {
    // Two numberings meet here: `ref` is an object number in the property list, while the UID
    // stored there is a position in $objects. decode() takes the second kind.
    Objects::Kind kind;
    uint64_t index = 0;
    if (!plist_.kind(ref, &kind)) return plistFailed();
    if (kind != Objects::Kind::Uid) return fail("expected an object reference");
    if (!plist_.uid(ref, &index)) return plistFailed();
    return decode(index, depth, out);
  }

  // Decodes the item at a position in $objects. The checks come before objects_ and state_ are
  // indexed and before any recursion, so a bad index, excess depth or a cycle ends in an error.
  // The root has depth 0, and an item at depth 256 is still accepted.
  bool decode(uint64_t index, int depth, Value* out) {
    if (index == 0) {
      *out = Value();
      return true;
    }
    if (index >= objects_.size()) return fail("reference out of range");
    if (depth > kMaxArchiveDepth) return fail("archive nested too deeply");
    // An item still being read can only be reached again from inside itself, which means a cycle.
    // One already finished may be read again, and its state returns to kReading meanwhile.
    if (state_[index] == kReading) return fail("archive refers to itself");
    const bool again = state_[index] == kRead;
    state_[index] = kReading;
    // The rise in produced_ across the call measures the item's size: a list of two strings adds
    // 3, the strings and the list.
    const size_t before = produced_;
    const bool ok = decodeEntry(objects_[index], depth, out);
    ++produced_;
    state_[index] = kRead;
    if (!ok) return false;
    // A second use of an item yields a copy; only shared collections can multiply the output.
    if (again && produced_ - before > 1) {
      // Take A = ["x"] and B = [A, A]. The second A adds 2 to the count, while the repeated "x"
      // inside adds nothing as it produced just 1. In [B, B] the second B adds its own 5, plus 2
      // for each A within it, so copies nested in copies count more than once and doubling chains
      // reach the limit quickly.
      copiedValues_ += produced_ - before;
      if (copiedValues_ > kMaxCopiedValues) return fail("archive expands too far");
    }
    return true;
  }

 private:
  // kReading marks the items on the path from the root to the current one.
  enum State : uint8_t { kUnread, kReading, kRead };

  // A dictionary of the list as parallel keys and object numbers. The values are not decoded yet.
  struct Entry {
    std::vector<std::string_view> keys;
    std::vector<uint64_t> values;
    // The last of equal keys counts, as in a dictionary read whole.
    const uint64_t* find(std::string_view key) const {
      for (size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) return &values[i];
      return nullptr;
    }
  };

  bool fail(const std::string& why) {
    return setError(error_, KeyedArchive::kErrorDomain, KeyedArchive::kErrorMalformed,
                    "malformed keyed archive: " + why);
  }
  // Passes on the list's own description, so it is meant for use right after a plist_ call has
  // failed.
  bool plistFailed() { return fail(plistError_->description); }

  // The list of references under `key`, each decoded.
  bool decodeList(const Entry& entry, std::string_view key, int depth, Array* out) {
    const uint64_t* refs = entry.find(key);
    Objects::Kind kind;
    if (!refs || !plist_.kind(*refs, &kind) || kind != Objects::Kind::Array)
      return fail("expected a list of references");
    std::vector<uint64_t> items;
    if (!plist_.array(*refs, &items)) return plistFailed();
    out->reserve(items.size());
    for (uint64_t ref : items) {
      // A fresh value for each reference: an absent key in plainValue() leaves its output
      // untouched, and the type checks after it count on finding null then.
      Value item;
      if (!decodeRef(ref, depth + 1, &item)) return false;
      out->push_back(std::move(item));
    }
    return true;
  }

  // The value under `key` as the list holds it (references inside as UIDs); null when absent.
  bool plainValue(const Entry& entry, std::string_view key, Value* out) {
    const uint64_t* at = entry.find(key);
    if (!at) return true;
    return plist_.value(*at, out) || plistFailed();
  }

  // What a class's items are read as: the standard collections, dates, strings and data have
  // shapes of their own; any other class is an object.
  enum class Shape { Array, Dictionary, Date, String, Data, Object };
  struct Class {
    std::string name;
    Shape shape;
  };

  // Immutable and mutable classes read alike, and sets become lists. Archiving the result again
  // therefore writes NSArray for what was a set.
  static Shape shapeOf(std::string_view name) {
    if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet" ||
        name == "NSOrderedSet" || name == "NSMutableOrderedSet")
      return Shape::Array;
    if (name == "NSDictionary" || name == "NSMutableDictionary") return Shape::Dictionary;
    if (name == "NSDate") return Shape::Date;
    if (name == "NSString" || name == "NSMutableString") return Shape::String;
    if (name == "NSData" || name == "NSMutableData") return Shape::Data;
    return Shape::Object;
  }

  // Items of one depth share their scratch lists, so decoding allocates them once per depth.
  Entry& scratch(int depth) {
    while (scratch_.size() <= size_t(depth)) scratch_.emplace_back();
    return scratch_[size_t(depth)];
  }

  // Finds the class record at a position in $objects and remembers it, so each record is parsed
  // once. Only $classname decides the shape; the $classes chain is not consulted, so a subclass of
  // NSArray under another name is read as an object.
  bool classOf(uint64_t classIndex, const Class** found) {
    if (auto it = classes_.find(classIndex); it != classes_.end()) {
      *found = &it->second;
      return true;
    }
    Objects::Kind kind;
    // A local entry, not scratch(): the caller is still using the scratch entry of its depth.
    Entry entry;
    if (!plist_.kind(objects_[classIndex], &kind)) return plistFailed();
    if (kind != Objects::Kind::Dictionary) return fail("class without a name");
    if (!plist_.dictionary(objects_[classIndex], &entry.keys, &entry.values)) return plistFailed();
    const uint64_t* at = entry.find("$classname");
    std::string text;
    if (!at || !plist_.kind(*at, &kind) || kind != Objects::Kind::Scalar || !plist_.string(*at, &text) ||
        text.empty())
      return fail("class without a name");
    // Worked out before `text` is moved into the new Class.
    const Shape shape = shapeOf(text);
    *found = &classes_.emplace(classIndex, Class{std::move(text), shape}).first->second;
    return true;
  }

  bool decodeEntry(uint64_t at, int depth, Value* out) {
    Objects::Kind kind;
    if (!plist_.kind(at, &kind)) return plistFailed();
    // Table entries must be scalars or dictionaries with a class. A bare list or reference is
    // refused here, though a bare list may appear as a property of an object.
    if (kind == Objects::Kind::Array || kind == Objects::Kind::Uid) return fail("unexpected item");
    if (kind == Objects::Kind::Scalar) return plist_.value(at, out) || plistFailed();  // strings, numbers, data

    Entry& entry = scratch(depth);
    if (!plist_.dictionary(at, &entry.keys, &entry.values)) return plistFailed();
    const uint64_t* classRef = entry.find(KeyedArchive::kClassKey);
    uint64_t classIndex = 0;
    if (!classRef || !plist_.kind(*classRef, &kind) || kind != Objects::Kind::Uid) return fail("item without a class");
    if (!plist_.uid(*classRef, &classIndex)) return plistFailed();
    // Position 0 is the null marker, so it cannot name a class.
    if (classIndex == 0 || classIndex >= objects_.size()) return fail("class out of range");
    const Class* cls = nullptr;
    if (!classOf(classIndex, &cls)) return false;

    switch (cls->shape) {
      case Shape::Array: {
        Array items;
        if (!decodeList(entry, "NS.objects", depth, &items)) return false;
        *out = Value(std::move(items));
        return true;
      }
      case Shape::Dictionary: {
        Array keys, values;
        if (!decodeList(entry, "NS.keys", depth, &keys) || !decodeList(entry, "NS.objects", depth, &values))
          return false;
        // Checked before pairing, since values[i] is indexed by the number of keys. When a key
        // text repeats, the later pair wins.
        if (keys.size() != values.size()) return fail("dictionary keys and values differ in count");
        Dictionary dict;
        for (size_t i = 0; i < keys.size(); ++i) {
          if (!keys[i].isString()) return fail("dictionary key is not a string");
          dict.insert_or_assign(keys[i].stringValue(), std::move(values[i]));
        }
        *out = Value(std::move(dict));
        return true;
      }
      case Shape::Date: {
        Value time;
        if (!plainValue(entry, "NS.time", &time)) return false;
        // Whole numbers are accepted as well as reals. A missing NS.time leaves `time` null and
        // fails here.
        if (!time.isReal() && !time.isInteger()) return fail("date without a time");
        *out = Value(Date{time.toDouble() + kSecondsFrom1970To2001});
        return true;
      }
      case Shape::String:
        if (!plainValue(entry, "NS.string", out)) return false;
        return out->isString() || fail("string without text");
      case Shape::Data:
        if (!plainValue(entry, "NS.bytes", out)) return false;
        return out->isData() || fail("data without bytes");
      case Shape::Object: break;
    }

    Dictionary object;
    for (size_t i = 0; i < entry.keys.size(); ++i) {
      if (entry.keys[i] == KeyedArchive::kClassKey) continue;
      Value v;
      if (!plist_.kind(entry.values[i], &kind)) return plistFailed();
      // References are followed one level deeper, while anything else, such as the scalars
      // encode() stores inline, is taken as the list holds it.
      if (kind == Objects::Kind::Uid) {
        if (!decodeRef(entry.values[i], depth + 1, &v)) return false;
      } else if (!plist_.value(entry.values[i], &v)) {
        return plistFailed();
      }
      // The end position is only a hint that saves a search when keys arrive sorted. Any order
      // gives the same dictionary, with the last of equal keys kept.
      object.insert_or_assign(object.end(), std::string(entry.keys[i]), std::move(v));
    }
    // Puts the class back as plain text, the form isObject() and encode() expect.
    object.insert_or_assign(KeyedArchive::kClassKey, Value(cls->name));
    *out = Value(std::move(object));
    return true;
  }

  Objects& plist_;
  const Error* plistError_;
  std::vector<uint64_t> objects_;  // the list's object for each archive item
  // Sized from objects_ in the constructor, so it must stay declared after it.
  std::vector<State> state_;
  // Growing an unordered_map does not move its elements, so the Class pointer held in
  // decodeEntry() stays valid while nested items add more classes.
  std::unordered_map<uint64_t, Class> classes_;
  // A deque keeps references to its elements valid as it grows at the end. decodeEntry() relies on
  // this, holding the entry of its depth while deeper items add theirs.
  std::deque<Entry> scratch_;
  Error* error_;
  size_t produced_ = 0;
  size_t copiedValues_ = 0;
};

// The root reference is an argument, so encoding is complete before this body empties the
// encoder's table.
std::optional<Data> finish(Encoder& encoder, const Value& rootRef, Error* error, PropertyList::Format format) {
  Error plistError;
  std::optional<Data> bytes = PropertyList::serialize(encoder.finish(rootRef), format, &plistError);
  if (!bytes)
    setError(error, KeyedArchive::kErrorDomain, KeyedArchive::kErrorNotArchivable,
             "cannot archive: " + plistError.description);
  return bytes;
}

}  // namespace

// Any kClassKey already among the properties is replaced by `className`.
Value KeyedArchive::object(std::string_view className, Dictionary properties) {
  properties[kClassKey] = Value(className);
  return Value(std::move(properties));
}

bool KeyedArchive::isObject(const Value& value) {
  const Value& name = value[kClassKey];
  return name.isString() && !name.stringValue().empty();
}

bool KeyedArchive::isObjectOf(const Value& value, std::string_view className) {
  // An empty name never matches, in line with isObject(), which does not accept one.
  return !className.empty() && value[kClassKey].isString() && value[kClassKey].stringValue() == className;
}

std::optional<KeyedArchive::Object> KeyedArchive::asObject(const Value& value) {
  return asObject(Value(value));
}

std::optional<KeyedArchive::Object> KeyedArchive::asObject(Value&& value) {
  // Returns before anything is moved, so a value that is not an object keeps its contents. It also
  // guarantees that the key is present, which the use of the extracted node below depends on.
  if (!isObject(value)) return std::nullopt;
  Object object;
  object.properties = std::move(value.mutableDictionary());
  auto name = object.properties.extract(kClassKey);
  object.className = name.mapped().stringValue();
  return object;
}

std::optional<Data> KeyedArchive::archive(const Value& root, Error* error,
                                          PropertyList::Format format) {
  Encoder encoder;
  return finish(encoder, encoder.encode(root), error, format);
}

std::optional<Data> KeyedArchive::archive(Value&& root, Error* error, PropertyList::Format format) {
  Encoder encoder;
  return finish(encoder, encoder.encode(std::move(root)), error, format);
}

std::optional<Data> KeyedArchive::archiveObject(std::string_view className,
                                                Dictionary properties, Error* error) {
  // The temporary selects the moving overload of archive(), but its dictionary is then encoded
  // through the const path.
  return archive(object(className, std::move(properties)), error);
}

std::optional<Value> KeyedArchive::unarchive(std::span<const uint8_t> bytes, Error* error) {
  auto notAnArchive = [&](const std::string& why) {
    setError(error, kErrorDomain, kErrorMalformed, "not a keyed archive" + why);
    return std::nullopt;
  };
  // The XML form is rare: it is read through the binary form, so one decoder serves both.
  Error plistError;
  // Declared outside the branch because `bytes` becomes a view of it and is read after the branch
  // ends.
  std::optional<Data> converted;
  if (!BinaryPropertyList::isBinary(bytes)) {
    std::optional<Value> plist = PropertyList::parse(bytes, &plistError);
    if (!plist) return notAnArchive(": " + plistError.description);
    converted = BinaryPropertyList::write(*plist, &plistError);
    if (!converted) return notAnArchive(": " + plistError.description);
    bytes = *converted;
  }
  BinaryPropertyList::Objects plist;
  if (!plist.open(bytes, &plistError)) return notAnArchive(": " + plistError.description);

  using Kind = BinaryPropertyList::Objects::Kind;
  Kind kind;
  std::vector<std::string_view> keys;
  std::vector<uint64_t> values;
  if (!plist.kind(plist.root(), &kind) || kind != Kind::Dictionary || !plist.dictionary(plist.root(), &keys, &values))
    return notAnArchive("");
  // Searches whatever `keys` and `values` hold at the time of the call: first the outer
  // dictionary, later $top. It scans from the back so that the last of equal keys counts.
  auto find = [&](std::string_view key) -> std::optional<uint64_t> {
    for (size_t i = keys.size(); i-- > 0;)
      if (keys[i] == key) return values[i];
    return std::nullopt;
  };
  // All three are looked up now, because the check below reloads `keys` and `values` with the
  // entries of $top.
  const auto archiver = find("$archiver"), objectsAt = find("$objects"), top = find("$top");
  std::string text;
  std::vector<uint64_t> objects;
  // $archiver must be text, but which text is not compared, and $version is not read. The kind of
  // each object is tested before it is opened as that kind.
  if (!archiver || !plist.kind(*archiver, &kind) || kind != Kind::Scalar || !plist.string(*archiver, &text) ||
      !objectsAt || !plist.kind(*objectsAt, &kind) || kind != Kind::Array || !plist.array(*objectsAt, &objects) ||
      objects.empty() || !top || !plist.kind(*top, &kind) || kind != Kind::Dictionary ||
      !plist.dictionary(*top, &keys, &values))
    return notAnArchive("");
  // Searches $top now. Only an entry named "root" is accepted, and it must be a reference.
  const auto rootRef = find("root");
  if (!rootRef || !plist.kind(*rootRef, &kind) || kind != Kind::Uid) return notAnArchive("");
  Decoder decoder(plist, &plistError, std::move(objects), error);
  Value root;
  // The decoder was given `error` and has already filled it in, so no message is added here.
  if (!decoder.decodeRef(*rootRef, 0, &root)) return std::nullopt;
  return root;
}

std::optional<KeyedArchive::Object> KeyedArchive::unarchiveObject(std::span<const uint8_t> bytes,
                                                                  Error* error) {
  std::optional<Value> root = unarchive(bytes, error);
  if (!root) return std::nullopt;
  std::optional<Object> object = asObject(std::move(*root));
  // Reached when the archive is readable but its root is, say, a list or a string. Failures of
  // unarchive() have reported themselves above.
  if (!object) setError(error, kErrorDomain, kErrorNotAnObject, "archive root is not an object");
  return object;
}

}  // namespace platform
