/*
 * Holds BinaryPropertyList to libplist in both directions and then feeds its reader lists made by
 * hand. libplistNode and libplistBytes turn a Value into reference bytes: the write test compares
 * them with our own bytes, the read test parses them and compares the result with the Value it
 * started from. The helpers single and table put together small lists byte by byte, which gives
 * the last two tests exact control over markers, references and offsets. Those tests settle how
 * odd text is read and that damaged input ends in a malformed error.
 */
#include "platform/BinaryPropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/PropertyList.h"

namespace {

using platform::Array;
using platform::BinaryPropertyList;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::PropertyList;
using platform::Value;

// libplist is what earlier builds wrote and read these files with: it is the reference.
struct PlistFree {
  // plist_free releases a whole tree, so a Node must hold the root only; children belong to their
  // parent once they are appended or set.
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Builds the tree by recursion and returns a node that the caller owns. The append and set calls
// below take over each child, so nothing is freed on the way.
plist_t libplistNode(const Value& v) {
  switch (v.type()) {
    case Value::Type::Bool: return plist_new_bool(v.toBool());
    // A negative number passes as its two's complement bits: -1 goes in as 2^64 - 1.
    case Value::Type::Integer: return plist_new_uint(uint64_t(v.toInt()));
    case Value::Type::Real: return plist_new_real(v.toDouble());
    case Value::Type::String: return plist_new_string(v.stringValue().c_str());
    case Value::Type::Data:
      return plist_new_data(reinterpret_cast<const char*>(v.dataValue().data()), v.dataValue().size());
    case Value::Type::Date: {
      const double since2001 = v.dateValue().secondsSince1970 - 978307200.0;
      // floor rather than truncation keeps the microseconds from going negative before 2001:
      // 978307199.75 is -0.25 since 2001, which splits into -1 second and 750000 microseconds.
      const double whole = std::floor(since2001);
      return plist_new_date(int32_t(whole), int32_t(std::llround((since2001 - whole) * 1e6)));
    }
    case Value::Type::Array: {
      plist_t array = plist_new_array();
      for (const Value& item : v.arrayValue()) plist_array_append_item(array, libplistNode(item));
      return array;
    }
    case Value::Type::Dictionary: {
      // A UID is carried in a dictionary Value, so this check has to come before the plain
      // dictionary is built, or the reference would be written as a dictionary.
      if (PropertyList::isUid(v)) return plist_new_uid(PropertyList::uidValue(v));
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : v.dictionaryValue()) plist_dict_set_item(dict, key.c_str(), libplistNode(item));
      return dict;
    }
    default: return nullptr;
  }
}

// The buffer that plist_to_bin allocates belongs to libplist, so it is copied into out first and
// then released with plist_to_bin_free.
Data libplistBytes(const Value& v) {
  Node node(libplistNode(v));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(static_cast<plist_t>(node.get()), &bytes, &length);
  Data out(bytes, bytes + length);
  plist_to_bin_free(bytes);
  return out;
}

// With distinct set, each item is a new string, so 300 items and their array make 301 objects, too
// many for one-byte references; 70000 items outgrow two bytes as well. Otherwise the values 0, 1
// and 2 repeat, which gives a long array over very few different numbers.
Array many(size_t count, bool distinct) {
  Array items;
  // Appended, not "s" + ...: GCC 12 sees an overlapping copy in that which cannot happen (its bug 105651).
  for (size_t i = 0; i < count; ++i)
    items.push_back(distinct ? Value(std::string("s").append(std::to_string(i))) : Value(int(i % 3)));
  return items;
}

// Valid UTF-8 without NUL: what both libraries take as it is.
const std::pair<const char*, Value> kValues[] = {
    {"scalars", Value(Array{Value(true), Value(false), Value(true), Value(0), Value(255), Value(256),
                            Value(65535), Value(65536), Value(1 << 24), Value(int64_t(1) << 32),
                            Value(-1), Value(std::numeric_limits<int64_t>::min()), Value(255)})},
    {"reals", Value(Array{Value(2.5), Value(0.1), Value(-0.0), Value(0.0), Value(1e300), Value(2.5),
                          Value(std::numeric_limits<double>::infinity()), Value(1.0 / 3)})},
    {"dates", Value(Array{Value(Date{978307200.25}), Value(Date{978307199.75}), Value(Date{0}),
                          Value(Date{1700000000.123456}), Value(Date{978307200.25})})},
    {"texts", Value(Array{Value(""), Value("plain"), Value("é"), Value("夜の音楽"), Value("🎵 emoji"),
                          Value("a string longer than fifteen"), Value("plain"), Value("")})},
    {"keys shared apart from strings",
     Value(Dictionary{{"k", Value("k")}, {"v", Value(Dictionary{{"k", Value("v")}, {"v", Value("k")}})}})},
    {"data and empties", Value(Array{Value(Data{1, 2, 3}), Value(Data{}), Value(Data(40, 7)),
                                     Value(Array{}), Value(Dictionary{}), Value(Array{})})},
    {"references", Value(Array{PropertyList::uid(0), PropertyList::uid(255), PropertyList::uid(70000),
                               PropertyList::uid(1 << 24), PropertyList::uid(0), Value(0)})},
    {"long array, two-byte references", Value(many(300, true))},
    {"three-byte references and offsets", Value(many(70000, true))},
    {"long array of shared numbers", Value(many(5000, false))},
    {"root scalar", Value("just text")},
};

TEST(BinaryPropertyListTest, WritesTheBytesLibplistWrites) {
  for (const auto& [name, value] : kValues) {
    SCOPED_TRACE(name);
    auto ours = BinaryPropertyList::write(value);
    ASSERT_TRUE(ours);
    // Equality of the bytes also fixes what decoding would hide, such as the order of objects,
    // which equal values share one object, and the width of integers, references and offsets.
    EXPECT_TRUE(*ours == libplistBytes(value));
  }
}

TEST(BinaryPropertyListTest, ReadsWhatLibplistWrites) {
  for (const auto& [name, value] : kValues) {
    SCOPED_TRACE(name);
    Error error;
    auto back = BinaryPropertyList::read(libplistBytes(value), &error);
    ASSERT_TRUE(back) << error.description;
    EXPECT_TRUE(*back == value);
  }
}

// Declared ahead of its definition because StringsReadAsUnicode already needs it for its
// dictionary case.
Data table(const std::vector<Data>& objects);

// A one-object list written by hand: the object's bytes, then its one-byte offset.
Data single(Data object) {
  Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  // Byte by byte: GCC 12 misreads a range insert into this short vector as a copy beyond it.
  for (uint8_t byte : object) out.push_back(byte);
  // The offset table starts right after the object: a four-byte object gives 8 + 4 = 12. The
  // position is kept in one byte here, so the object has to stay short.
  const uint8_t table = uint8_t(out.size());
  out.push_back(8);
  // The trailer's last two bytes before its 64-bit numbers are the width of an offset and the
  // width of a reference, here one byte each.
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 1, 1});
  // Big-endian, in this order: the number of objects, the index of the root, the position of the
  // offset table.
  for (uint64_t v : {uint64_t(1), uint64_t(0), uint64_t(table)})
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

// As earlier builds read them (a string ends at a NUL), but always as Unicode, so that a text
// read writes back unchanged.
TEST(BinaryPropertyListTest, StringsReadAsUnicode) {
  // The high half of a marker gives the kind, 5 for ASCII and 6 for big-endian UTF-16, and the low
  // half counts bytes or 16-bit units. The pair D83C DFB5 gives 0x10000 + 0x3C * 0x400 + 0x3B5 =
  // U+1F3B5. What cannot be decoded becomes U+FFFD, bytes EF BF BD. The literal before "b" is
  // split because b is a hex digit and would be taken into the escape.
  const std::pair<Data, std::string> cases[] = {
      {single({0x53, 'a', 0, 'b'}), "a"},                         // ASCII ends at a NUL
      {single({0x53, 'a', 0xBF, 'b'}), "a\xEF\xBF\xBD" "b"},      // a stray byte above 127
      {single({0x52, 0xC3, 0xA9}), "é"},                          // UTF-8 marked as ASCII
      {single({0x62, 0, 'a', 0, 0, 0, 'b'}), "a"},                // UTF-16 ends at a NUL too
      {single({0x62, 0xD8, 0x3C, 0xDF, 0xB5}), "🎵"},               // a surrogate pair
      {single({0x62, 0xDC, 0x00, 0, 'x'}), "\xEF\xBF\xBDx"},       // a lone trail surrogate
      {single({0x61, 0xD8, 0x3C}), "\xEF\xBF\xBD"},                // a lone lead surrogate
  };
  for (const auto& [bytes, text] : cases) {
    auto back = BinaryPropertyList::read(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stringValue(), text);
  }
  // A key too.
  auto dict = BinaryPropertyList::read(table({{0xD1, 1, 1}, {0x52, 0xFF, 'k'}}));
  // 0xD1 is a dictionary of one pair, and both of its references name object 1, so the same string
  // serves as key and value.
  ASSERT_TRUE(dict);
  EXPECT_TRUE(dict->contains("\xEF\xBF\xBDk"));
}

// A list written by hand: each object a marker and its one-byte references; two-byte offsets.
Data table(const std::vector<Data>& objects) {
  Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  Data offsets;
  for (const Data& object : objects) {
    // The offset is noted before the object is appended, so it points at the object's marker. Two
    // bytes are needed for the bomb below, whose 200 arrays of three bytes run well past offset
    // 255.
    offsets.insert(offsets.end(), {uint8_t(out.size() >> 8), uint8_t(out.size())});
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t at = out.size();
  out.insert(out.end(), offsets.begin(), offsets.end());
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 2, 1});
  // The root index is 0, so the first object passed in is the root.
  for (uint64_t v : {uint64_t(objects.size()), uint64_t(0), uint64_t(at)})
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

TEST(BinaryPropertyListTest, DamagedListsFailCleanly) {
  // Arrays each holding the next one twice: 2^200 values if expanded.
  std::vector<Data> bomb;
  // 0xA2 is an array of two, and both references name the following object; the last array refers
  // to index 200, the boolean added next.
  for (uint8_t i = 0; i < 200; ++i) bomb.push_back({0xA2, uint8_t(i + 1), uint8_t(i + 1)});
  bomb.push_back({0x09});
  Data truncated = libplistBytes(Value(Array{Value("a"), Value(1)}));
  // One byte short, the last 32 bytes no longer line up with the trailer.
  truncated.resize(truncated.size() - 1);

  // Some markers by their numbers: 0xAF 0x10 0x7F claims 127 items where one reference follows;
  // 0x4F announces a length object but 0x50 is a string; 0x15 means an integer of 2^5 = 32 bytes
  // and 0x21 a real of two.
  const std::pair<const char*, Data> cases[] = {
      {"array holding itself", table({{0xA1, 0}})},
      {"arrays holding each other", table({{0xA1, 1}, {0xA1, 0}})},
      {"key no string", table({{0xD1, 1, 1}, {0x10, 1}})},
      {"key holding a NUL", table({{0xD1, 1, 1}, {0x52, 'a', 0}})},
      {"UTF-16 key holding a NUL", table({{0xD1, 1, 1}, {0x61, 0, 0}})},
      {"reference past the objects", table({{0xA1, 5}})},
      {"items past the table", table({{0xAF, 0x10, 0x7F, 1}})},
      {"length not an integer", table({{0x4F, 0x50, 1}})},
      {"bad integer size", table({{0x15, 1}})},
      {"bad real size", table({{0x21, 1, 2}})},
      {"null object", table({{0x00}})},
      {"fill object", table({{0x0F}})},
      {"exponential sharing", table(bomb)},
      {"truncated", truncated},
      {"header only", Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // A new Error for each case, so a domain or code left by an earlier one cannot satisfy the
    // checks.
    Error error;
    EXPECT_FALSE(BinaryPropertyList::read(bytes, &error));
    EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
    EXPECT_EQ(error.code, PropertyList::kErrorMalformed);
  }
}

}  // namespace
