/*
 * Checks that values survive a trip through a keyed archive, that the encoded bytes have the
 * expected object table, and that broken archives are refused with an error. The round-trip tests
 * encode values such as the one album builds and compare what comes back. The layout test parses
 * the bytes as a plain property list and follows the references by hand. The failure and sharing
 * tests go the other way: archiveWith, classEntry and ref put an object table together, and
 * plistBytes serializes it for the decoder.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include "platform/PropertyList.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::KeyedArchive;
using platform::PropertyList;
using platform::Value;

// Without lyrics the key is still there and holds an empty Value, so round trips also cover a
// property with nothing in it.
Value track(const char* title, int64_t durationMs, Value lyrics = Value()) {
  return KeyedArchive::object("TestTrack", Dictionary{{"title", Value(title)},
                                                       {"durationMs", Value(durationMs)},
                                                       {"lyrics", std::move(lyrics)}});
}

// Mixes the kinds of value an archive has to keep, among them text outside ASCII, data with a zero
// byte inside and objects nested in arrays and dictionaries. The fractions -3.25 and
// 1700000000.125 are exact in binary floating point, so comparing for equality does not hinge on
// rounding. Track "One" comes twice, so equal objects must come back as separate elements.
Value album() {
  return KeyedArchive::object(
      "TestAlbum",
      Dictionary{{"title", Value("夜の音楽 — Night Music 🎵")},
                 {"year", Value(1999)},
                 {"gainDb", Value(-3.25)},
                 {"favourite", Value(true)},
                 {"artwork", Value(Data{0x89, 'P', 'N', 'G', 0, 255})},
                 {"added", Value(Date{1700000000.125})},
                 {"empty", Value("")},
                 {"tracks", Value(Array{track("One", 180000), track("Two", 240500, Value("la la")),
                                        track("One", 180000)})},
                 {"tags", Value(Dictionary{{"mood", Value("calm")},
                                           {"best", track("Three", 1)},
                                           {"numbers", Value(Array{Value(1), Value(2.5)})}})},
                 {"nothing", Value()}});
}

TEST(KeyedArchiveTest, NestedObjectsRoundTripInBothForms) {
  for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
    Error error;
    auto bytes = KeyedArchive::archive(album(), &error, format);
    ASSERT_TRUE(bytes) << error.description;
    // The format is not passed in, so decoding has to tell binary from XML by the bytes alone.
    auto back = KeyedArchive::unarchive(*bytes, &error);
    ASSERT_TRUE(back) << error.description;
    EXPECT_TRUE(*back == album());
  }
}

TEST(KeyedArchiveTest, ObjectApiGivesClassAndProperties) {
  auto bytes = KeyedArchive::archiveObject("TestTrack", {{"title", Value("x")}, {"n", Value(7)}});
  ASSERT_TRUE(bytes);
  auto object = KeyedArchive::unarchiveObject(*bytes);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->className, "TestTrack");
  // The class name comes back in className and does not count as a third property.
  EXPECT_EQ(object->properties.size(), 2u);
  EXPECT_EQ(object->properties["title"].stringValue(), "x");
  EXPECT_EQ(object->properties["n"].toInt(), 7);
}

TEST(KeyedArchiveTest, UsesTheKeyedArchiverLayout) {
  auto bytes = KeyedArchive::archive(album());
  ASSERT_TRUE(bytes);
  auto plist = PropertyList::parse(*bytes);
  ASSERT_TRUE(plist);
  EXPECT_EQ((*plist)["$archiver"].stringValue(), "NSKeyedArchiver");
  EXPECT_EQ((*plist)["$version"].toInt(), 100000);
  const Array& objects = (*plist)["$objects"].arrayValue();
  ASSERT_FALSE(objects.empty());
  // Slot 0 is taken by the "$null" marker, so real objects start at index 1.
  EXPECT_EQ(objects[0].stringValue(), "$null");
  const Value& rootRef = (*plist)["$top"]["root"];
  ASSERT_TRUE(PropertyList::isUid(rootRef));
  const Value& root = objects.at(PropertyList::uidValue(rootRef));
  // An object names its class by reference too, so reaching the class name takes two steps through
  // the table: root, then its "$class".
  const Value& cls = objects.at(PropertyList::uidValue(root["$class"]));
  EXPECT_EQ(cls["$classname"].stringValue(), "TestAlbum");
  EXPECT_EQ(cls["$classes"].arrayValue().front().stringValue(), "TestAlbum");
  // Numbers inline, the rest by reference; arrays in the NSArray shape.
  EXPECT_EQ(root["year"].toInt(), 1999);
  ASSERT_TRUE(PropertyList::isUid(root["tracks"]));
  const Value& tracks = objects.at(PropertyList::uidValue(root["tracks"]));
  // Three entries although the first and third tracks are equal: each position in the array keeps
  // its own reference.
  EXPECT_EQ(tracks["NS.objects"].arrayValue().size(), 3u);
  EXPECT_EQ(objects.at(PropertyList::uidValue(tracks["$class"]))["$classname"].stringValue(), "NSArray");
}

TEST(KeyedArchiveTest, PlainRootsRoundTrip) {
  // The array ends in an empty Value, which must not be dropped: three elements go in and three
  // must come back.
  const Value roots[] = {
      Value(),
      Value("just text"),
      Value(42),
      Value(Array{Value(1), Value("a"), Value()}),
      Value(Dictionary{{"songs", Value(3)}, {"albums", Value(7)}}),
      Value(Dictionary{{"CF$UID", Value(5)}}),  // looks like a reference, is a dictionary
      Value(Date{-1e9}),
  };
  for (const Value& root : roots) {
    auto bytes = KeyedArchive::archive(root);
    ASSERT_TRUE(bytes);
    auto back = KeyedArchive::unarchive(*bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == root);
  }
  Error error;
  // This archive is well formed, but its root is a dictionary without a class. unarchiveObject
  // therefore reports its own code and not the one for malformed input.
  auto bytes = KeyedArchive::archive(Value(Dictionary{{"a", Value(1)}}));
  EXPECT_FALSE(KeyedArchive::unarchiveObject(*bytes, &error));
  EXPECT_EQ(error.code, KeyedArchive::kErrorNotAnObject);
}

// The result is dereferenced at once, so v must be something a binary property list can hold.
Data plistBytes(const Value& v) { return *PropertyList::serialize(v, PropertyList::Format::Binary); }

// root is an index into objects and defaults to 1, the slot after "$null". It is not checked
// against the table, which lets a case point at slot 5 of a table with one entry.
Value archiveWith(Array objects, uint64_t root = 1) {
  return Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                          {"$version", Value(100000)},
                          {"$top", Value(Dictionary{{"root", PropertyList::uid(root)}})},
                          {"$objects", Value(std::move(objects))}});
}

Value classEntry(const char* name) {
  return Value(Dictionary{{"$classname", Value(name)}, {"$classes", Value(Array{Value(name)})}});
}

Value ref(uint64_t i) { return PropertyList::uid(i); }

TEST(KeyedArchiveTest, MalformedArchivesFailCleanly) {
  // A chain of arrays each holding the previous one twice: 2^40 values if expanded.
  Array bomb{Value("$null"), classEntry("NSArray"), Value("leaf")};
  // The table starts with three entries, so the first level refers twice to slot 2, the leaf, and
  // lands in slot 3. After 40 levels there are just 43 entries and the root is slot 42.
  for (int level = 0; level < 40; ++level) {
    uint64_t previous = bomb.size() - 1;
    bomb.push_back(Value(Dictionary{{"NS.objects", Value(Array{ref(previous), ref(previous)})},
                                    {"$class", ref(1)}}));
  }
  uint64_t bombRoot = bomb.size() - 1;

  // References count from zero within each case's own table. In "keys and values differ", slot 1
  // lists one key, slot 3, against no values; in "class reference to no class", slot 2 holds the
  // number 3 where a class entry belongs.
  const std::pair<const char*, Data> cases[] = {
      {"garbage", Data{'n', 'o', 'p', 'e'}},
      {"not a dictionary", plistBytes(Value(Array{Value(1)}))},
      {"no objects", plistBytes(Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                                                 {"$top", Value(Dictionary{{"root", ref(1)}})}}))},
      {"root out of range", plistBytes(archiveWith({Value("$null")}, 5))},
      {"root not a reference",
       plistBytes(Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                                   {"$top", Value(Dictionary{{"root", Value(1)}})},
                                   {"$objects", Value(Array{Value("$null")})}}))},
      {"array that holds itself",
       plistBytes(archiveWith({Value("$null"),
                               Value(Dictionary{{"NS.objects", Value(Array{ref(1)})}, {"$class", ref(2)}}),
                               classEntry("NSArray")}))},
      {"object that holds itself",
       plistBytes(archiveWith({Value("$null"),
                               Value(Dictionary{{"me", ref(1)}, {"$class", ref(2)}}),
                               classEntry("Loop")}))},
      {"keys and values differ",
       plistBytes(archiveWith({Value("$null"),
                               Value(Dictionary{{"NS.keys", Value(Array{ref(3)})},
                                                {"NS.objects", Value(Array{})},
                                                {"$class", ref(2)}}),
                               classEntry("NSDictionary"), Value("k")}))},
      {"key not a string",
       plistBytes(archiveWith({Value("$null"),
                               Value(Dictionary{{"NS.keys", Value(Array{ref(3)})},
                                                {"NS.objects", Value(Array{ref(3)})},
                                                {"$class", ref(2)}}),
                               classEntry("NSDictionary"), Value(7)}))},
      {"class reference to no class",
       plistBytes(archiveWith({Value("$null"), Value(Dictionary{{"$class", ref(2)}}), Value(3)}))},
      {"item without class",
       plistBytes(archiveWith({Value("$null"), Value(Dictionary{{"a", Value(1)}})}))},
      {"date without time",
       plistBytes(archiveWith({Value("$null"), Value(Dictionary{{"$class", ref(2)}}),
                               classEntry("NSDate")}))},
      {"exponential sharing", plistBytes(archiveWith(bomb, bombRoot))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // A new Error for each case, so a code left by the previous one cannot satisfy the checks
    // below.
    Error error;
    EXPECT_FALSE(KeyedArchive::unarchive(bytes, &error));
    EXPECT_EQ(error.domain, KeyedArchive::kErrorDomain);
    // Bytes that do not parse and tables that parse but make no sense share this one code.
    EXPECT_EQ(error.code, KeyedArchive::kErrorMalformed);
  }
}

TEST(KeyedArchiveTest, SharedReferencesDecodeToEqualValues) {
  Value shared(Array{Value("x"), Value(1)});
  // Slot 1 refers to slot 3 under both "a" and "b". Sharing by itself is valid, unlike the cycles
  // and the exponential chain above. The array has the class NSMutableArray and must still decode
  // as a plain array, and its number is read through a reference although the archiver writes
  // numbers inline.
  auto bytes = plistBytes(archiveWith(
      {Value("$null"),
       Value(Dictionary{{"a", ref(3)}, {"b", ref(3)}, {"$class", ref(2)}}),
       classEntry("Pair"),
       Value(Dictionary{{"NS.objects", Value(Array{ref(5), ref(6)})}, {"$class", ref(4)}}),
       classEntry("NSMutableArray"), Value("x"), Value(1)}));
  auto back = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)["a"] == shared);
  EXPECT_TRUE((*back)["b"] == shared);
  // unarchive gives an object as a dictionary-like value with the class name under "$class".
  EXPECT_EQ((*back)["$class"].stringValue(), "Pair");
}

// A root handed over gives up its data; the archive is the one a copied root gives.
TEST(KeyedArchiveTest, RootHandedOverArchivesAsACopiedOne) {
  // Equal data and equal text appear more than once, at the top and inside a nested array. A later
  // duplicate must be encoded the same way even if the earlier one has already given up its
  // contents.
  const Value root(Array{Value(Data{1, 2, 3}), Value("text"), album(), Value(Array{Value(Data{4}), Value(Data{4})}),
                         Value(Data{1, 2, 3}), Value("text")});
  const auto copied = KeyedArchive::archive(root);
  // The copy is what gets moved from, so root stays whole for the last comparison.
  Value handed = root;
  const auto moved = KeyedArchive::archive(std::move(handed));
  ASSERT_TRUE(copied && moved);
  EXPECT_TRUE(*copied == *moved);
  EXPECT_TRUE(*KeyedArchive::unarchive(*moved) == root);
}

}  // namespace
