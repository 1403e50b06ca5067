#include "platform/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/BinaryPropertyList.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Error;
using platform::PropertyList;
using platform::Value;
using Format = PropertyList::Format;
namespace fs = std::filesystem;

Data allBytes() {
  Data d;
  for (int i = 0; i < 256; ++i) d.push_back(static_cast<uint8_t>(i));
  return d;
}

// Values every form keeps exactly (dates in whole seconds: the XML form has no fraction).
std::vector<std::pair<const char*, Value>> exactValues() {
  return {
      {"true", Value(true)},
      {"false", Value(false)},
      {"zero", Value(0)},
      {"negative", Value(-1)},
      {"int64 min", Value(INT64_MIN)},
      {"int64 max", Value(INT64_MAX)},
      {"real", Value(0.1)},
      {"huge real", Value(-1.5e300)},
      {"whole real", Value(1.0)},
      {"empty string", Value("")},
      {"unicode", Value("café 🎵 日本語 ｶﾀｶﾅ")},
      {"markup", Value("<a href=\"x\">&amp;</a> ' ]]>")},
      {"empty data", Value(Data{})},
      {"all bytes", Value(allBytes())},
      {"epoch", Value(Date{0})},
      {"2009", Value(Date{1234567890})},
      {"1938", Value(Date{-1000000000})},
      {"empty array", Value(Array{})},
      {"empty dictionary", Value(Dictionary{})},
      {"nested", Value(Dictionary{
                     {"list", Value(Array{Value(1), Value("two"), Value(Array{Value(3.5)}),
                                          Value(Dictionary{{"k", Value(false)}})})},
                     {"日本語キー", Value(Dictionary{{"deeper", Value(Data{1, 2, 3})}})},
                     {"when", Value(Date{1700000000})}})},
      {"uid", PropertyList::uid(42)},
  };
}

TEST(PropertyListTest, RoundTripsEveryTypeInBothForms) {
  for (Format format : {Format::Xml, Format::Binary}) {
    for (const auto& [name, value] : exactValues()) {
      SCOPED_TRACE(std::string(name) + (format == Format::Xml ? " (xml)" : " (binary)"));
      Error error;
      auto bytes = PropertyList::serialize(value, format, &error);
      ASSERT_TRUE(bytes) << error.description;
      auto back = PropertyList::parse(*bytes, &error);
      ASSERT_TRUE(back) << error.description;
      EXPECT_TRUE(*back == value);
    }
  }
}

TEST(PropertyListTest, BinaryFormKeepsFractionalDates) {
  // Around both epochs, where the sign of the fraction matters.
  for (double seconds : {1234567890.25, -12345.75, 978307199.5, 978307200.5, 0.5}) {
    auto bytes = PropertyList::serialize(Value(Date{seconds}), Format::Binary);
    ASSERT_TRUE(bytes);
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->dateValue().secondsSince1970, seconds, 1e-6) << seconds;
  }
}

TEST(PropertyListTest, FormsAreRecognisedByTheirBytes) {
  auto xml = PropertyList::serialize(Value(Dictionary{{"a", Value(1)}}), Format::Xml);
  auto bin = PropertyList::serialize(Value(Dictionary{{"a", Value(1)}}), Format::Binary);
  ASSERT_TRUE(xml && bin);
  EXPECT_EQ(std::string(xml->begin(), xml->begin() + 5), "<?xml");
  EXPECT_EQ(std::string(bin->begin(), bin->begin() + 8), "bplist00");
}

TEST(PropertyListTest, RefusesValuesWithoutPropertyListForm) {
  const std::pair<const char*, Value> cases[] = {
      {"null", Value()},
      {"null in array", Value(Array{Value(1), Value()})},
      {"null in dictionary", Value(Dictionary{{"k", Value()}})},
      {"year 2100", Value(Date{4102444800.0})},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(PropertyList::isRepresentable(value));
    Error error;
    EXPECT_FALSE(PropertyList::serialize(value, Format::Binary, &error));
    EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
    EXPECT_EQ(error.code, PropertyList::kErrorNotRepresentable);
  }
}

TEST(PropertyListTest, MalformedBytesFailCleanly) {
  auto valid = PropertyList::serialize(
      Value(Dictionary{{"list", Value(Array{Value("x"), Value(1), Value(Data{9, 9})})}}),
      Format::Binary);
  ASSERT_TRUE(valid);
  auto text = [](const std::string& s) { return Data(s.begin(), s.end()); };
  const std::pair<const char*, Data> cases[] = {
      {"empty", Data{}},
      {"garbage", text("definitely not a plist")},
      {"binary header only", text("bplist00")},
      {"binary cut in half", Data(valid->begin(), valid->begin() + valid->size() / 2)},
      {"binary header and junk", text("bplist00xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")},
      {"unclosed xml", text("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_FALSE(PropertyList::parse(bytes, &error));
    EXPECT_EQ(error.code, PropertyList::kErrorMalformed);
  }
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * size_t(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A user file nesting arrays or dictionaries hundreds of thousands deep is refused without
// running out of stack, whatever hides its closing tags from a reader that only scans for tags
// (a processing instruction, a document type's internal subset); nesting up to the bound still
// reads, and tags in comments, self-closed or in text do not count.
TEST(PropertyListTest, XmlNestedBeyondTheBoundIsRefusedWithoutRecursing) {
  const auto nested = [](const std::string& open, const std::string& close, int depth, const std::string& middle = "",
                         const std::string& prolog = "") {
    std::string xml = "<?xml version=\"1.0\"?>" + prolog + "<plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += open;
    xml += middle;
    for (int i = 0; i < depth; ++i) xml += close;
    xml += "</plist>";
    return Data(xml.begin(), xml.end());
  };
  const std::pair<const char*, Data> refused[] = {
      {"300,000 arrays", nested("<array>", "</array>", 300000)},
      {"300,000 dictionaries", nested("<dict><key>k</key>", "</dict>", 300000)},
      {"arrays with attributes and spaces", nested("<array >", "</array >", 300000)},
      {"unclosed", nested("<array>", "", 300000)},
      {"closing tags in a processing instruction",
       nested("<array>", "</array>", 300000, "", "<?hide " + repeated("</array>", 300000) + "?>")},
      {"closing tags in a document type",
       nested("<dict><key>k</key>", "</dict>", 300000, "", "<!DOCTYPE plist [" + repeated("</dict>", 300000) + "]>")},
  };
  for (const auto& [name, bytes] : refused) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_FALSE(PropertyList::parse(bytes, &error));
    EXPECT_EQ(error.code, PropertyList::kErrorMalformed);
  }
  const std::pair<const char*, Data> read[] = {
      {"as deep as allowed", nested("<array>", "</array>", platform::kMaxPropertyListDepth)},
      {"as deep as allowed after a processing instruction and a document type",
       nested("<array>", "</array>", platform::kMaxPropertyListDepth, "",
              "<?hide <array><array>?><!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"x.dtd\">")},
      {"tags in a comment, self-closed and in text", nested("<array>", "</array>", 10,
                                                          "<!--" + std::string(5000, 'x') + "<array><array>-->"
                                                          "<array/><string>&lt;array&gt;</string>")},
  };
  for (const auto& [name, bytes] : read) {
    SCOPED_TRACE(name);
    Error error;
    EXPECT_TRUE(PropertyList::parse(bytes, &error)) << error.description;
  }
}

// A one-entry dictionary written by hand in the binary form: {key: "v"}, the key object given as
// its marker and bytes.
Data binaryDictionary(const Data& keyObject) {
  Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02};
  const uint8_t keyAt = uint8_t(out.size());
  // Byte by byte: GCC 12 misreads a range insert into this short vector as a copy beyond it.
  for (uint8_t byte : keyObject) out.push_back(byte);
  const uint8_t valueAt = uint8_t(out.size());
  out.insert(out.end(), {0x51, 'v'});
  const uint8_t tableAt = uint8_t(out.size());
  out.insert(out.end(), {0x08, keyAt, valueAt});
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 1, 1});  // offsets and references one byte each
  for (uint64_t field : {uint64_t{3}, uint64_t{0}, uint64_t{tableAt}})
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(field >> shift));
  return out;
}

// A damaged binary list can hold a dictionary key with a NUL character, on which the library
// underneath aborts the process: it is refused as malformed instead.
TEST(PropertyListTest, DictionaryKeysHoldingNulAreRefusedNotFatal) {
  const auto parsed = PropertyList::parse(binaryDictionary({0x53, 'a', 'x', 'b'}));
  ASSERT_TRUE(parsed) << "the hand-written list itself is sound";
  EXPECT_EQ(parsed->dictionaryValue().at("axb").toString(), "v");
  for (const Data& key : {Data{0x53, 'a', 0, 'b'}, Data{0x63, 0, 'a', 0, 0, 0, 'b'}, Data{0x51, 0}}) {
    Error error;
    EXPECT_FALSE(PropertyList::parse(binaryDictionary(key), &error));
    EXPECT_EQ(error.code, PropertyList::kErrorMalformed);
  }
}

// A text read from a damaged file or a non-Unicode file name must not lose what follows its
// first malformed byte when written again: each malformed part becomes U+FFFD.
TEST(PropertyListTest, MalformedUtf8IsRepairedNotCutInBothForms) {
  Dictionary dictionary;
  dictionary["path"] = std::string("Alb\xF5m/b\xCA\x99\x93\x9E c.flac");
  dictionary[std::string("k\xAE")] = "v";
  for (const Format format : {Format::Binary, Format::Xml}) {
    const auto data = PropertyList::serialize(Value(dictionary), format);
    ASSERT_TRUE(data);
    const auto parsed = PropertyList::parse(*data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dictionaryValue().at("path").toString(),
              "Alb\xEF\xBF\xBDm/b\xCA\x99\xEF\xBF\xBD\xEF\xBF\xBD c.flac");
    EXPECT_EQ(parsed->dictionaryValue().at("k\xEF\xBF\xBD").toString(), "v");
  }
}

TEST(PropertyListTest, FileRoundTripWithOwnerOnlyMode) {
  fs::path file = testsupport::testHome() / "values.plist";
  Value value(Dictionary{{"name", Value("Orvalo")}, {"count", Value(3)}});
  Error error;
  ASSERT_TRUE(PropertyList::writeFile(value, file, Format::Binary, &error)) << error.description;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = PropertyList::readFile(file, &error);
  ASSERT_TRUE(back) << error.description;
  EXPECT_TRUE(*back == value);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(testsupport::testHome()), fs::directory_iterator()), 1);
}

// A blob whose every byte tells where it belongs, so a block copied to the wrong place shows.
Data patterned(size_t size) {
  Data data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 131 + (i >> 12));
  return data;
}

TEST(PropertyListTest, AFileThatTellsNoSizeIsReadWhole) {
  // A pipe's size reads as zero: the reader starts small and grows however much arrives, past
  // the size from which buffers get a mapping of their own.
  const fs::path pipe = testsupport::testHome() / "values.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (size_t blob : {size_t(10), size_t(64 * 1024), size_t(300 * 1024), size_t(9 << 20) + 7}) {
    SCOPED_TRACE(blob);
    const Value value(Dictionary{{"blob", Value(patterned(blob))}, {"name", Value("Orvalo")}});
    const auto bytes = PropertyList::serialize(value, Format::Binary);
    ASSERT_TRUE(bytes);
    std::thread writer([&] { std::ofstream(pipe, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size())); });
    Error error;
    const auto back = PropertyList::readFile(pipe, &error);
    writer.join();
    ASSERT_TRUE(back) << error.description;
    EXPECT_TRUE(*back == value);
  }
}

TEST(PropertyListTest, LargeBlobsInAFileComeBackByteForByte) {
  // The preferences carry the last-played list: megabytes in one value, read through a buffer
  // and into a value of their own whatever their alignment.
  const fs::path file = testsupport::testHome() / "large.plist";
  for (size_t blob : {(size_t(4) << 20) - 1, size_t(4) << 20, (size_t(18) << 20) + 4095}) {
    SCOPED_TRACE(blob);
    const Value value(Dictionary{{"a", Value("before")}, {"blob", Value(patterned(blob))}, {"z", Value(int64_t{42})}});
    for (Format format : {Format::Binary, Format::Xml}) {
      ASSERT_TRUE(PropertyList::writeFile(value, file, format));
      Error error;
      const auto back = PropertyList::readFile(file, &error);
      ASSERT_TRUE(back) << error.description;
      EXPECT_TRUE(*back == value);
    }
  }
}

TEST(PropertyListTest, FileErrorsAreReported) {
  Error error;
  EXPECT_FALSE(PropertyList::readFile(testsupport::testHome() / "absent.plist", &error));
  EXPECT_EQ(error.code, PropertyList::kErrorIO);
  EXPECT_FALSE(PropertyList::writeFile(Value(1), testsupport::testHome() / "no" / "such.plist",
                                       Format::Xml, &error));
  EXPECT_EQ(error.code, PropertyList::kErrorIO);
}

TEST(PropertyListTest, FailedWriteLeavesThePreviousFileWhole) {
  fs::path file = testsupport::testHome() / "values.plist";
  Value before(Dictionary{{"version", Value(1)}});
  ASSERT_TRUE(PropertyList::writeFile(before, file, Format::Binary));
  Value big(Dictionary{{"version", Value(2)}, {"blob", Value(Data(64 * 1024, 0xab))}});
  Error error;
  {
    ScopedFileSizeLimit limit(4096);
    EXPECT_FALSE(PropertyList::writeFile(big, file, Format::Binary, &error));
  }
  EXPECT_EQ(error.code, PropertyList::kErrorIO);
  auto back = PropertyList::readFile(file);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == before);
  EXPECT_EQ(std::distance(fs::directory_iterator(testsupport::testHome()), fs::directory_iterator()), 1)
      << "the temporary file was left behind";
}

}  // namespace
