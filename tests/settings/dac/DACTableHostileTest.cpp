// The DAC model table replaced by something hostile: a row that hides a number behind an empty
// key, a FIFO or folder in the table's place, a table far larger than any real one, and nesting
// as deep as the size the reader accepts allows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "settings/dac/DACInfo.h"
#include "support/TestSupport.h"

namespace {

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string xmlTable(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n" + body +
         "</array>\n</plist>\n";
}

// A binary property list of arrays each holding the next, as many as fit in the size limit
// (two-byte references and offsets).
std::string nestedBinaryArrays() {
  constexpr size_t kTrailer = 32, kPerLevel = 5;
  const size_t count = (DACInfo::kMaxTableBytes - 8 - kTrailer) / kPerLevel;
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  auto be = [&out](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
  };
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(out.size());
    if (i + 1 < count) {
      out += char(0xA1);
      be(i + 1, 2);
    } else {
      out += char(0xA0);
    }
  }
  const size_t table = out.size();
  for (size_t offset : offsets) be(offset, 2);
  out += std::string(6, '\0');
  out += char(2);  // offset size
  out += char(2);  // reference size
  be(count, 8);
  be(0, 8);
  be(table, 8);
  return out;
}

TEST(DACTableHostile, ARowWithAnEmptyKeyHoldingANumberIsLeftOut) {
  // libplist reads a key of a NUL byte as the empty key; the row must not pass as all text.
  const std::string table = xmlTable(
      "<dict><key>Model</key><string>VX-A</string><key></key><integer>7</integer></dict>\n"
      "<dict><key>Model</key><string>VX-B</string><key></key><string>fine</string></dict>\n");
  const auto read = DACInfo::parseTable(bytesOf(table));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->rows.size(), 1u);
  EXPECT_EQ(DACInfo(read->rows[0]).modelName(), "VX-B");
  EXPECT_EQ(read->rejectedRows, std::vector<std::string>{"row 0: \"\" is not a string"});
}

TEST(DACTableHostile, ATableThatIsNoRegularFileIsUnreadableWithoutWaiting) {
  const auto dir = testsupport::makeTempDir("dac-special");
  const auto fifo = dir / "fifo.plist";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::filesystem::path path;
  } cases[] = {{"a FIFO nobody writes to", fifo}, {"a folder", dir}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A FIFO held the reader until someone wrote to it; the lookup runs on the main thread.
    platform::Error error;
    EXPECT_FALSE(DACInfo::readTable(c.path, &error).has_value());
    EXPECT_EQ(error.domain, DACInfo::kErrorDomain);
    EXPECT_EQ(error.code, DACInfo::kErrorUnreadable);
    EXPECT_EQ(DACInfo::DACInfoWithModelName("VX-C58", c.path), nullptr);
  }
}

TEST(DACTableHostile, ATableBeyondTheSizeLimitIsRefusedAndDeepNestingWithinItIsRead) {
  const auto dir = testsupport::makeTempDir("dac-size");
  // A well-formed table, padded with rows until it is one byte over the limit.
  const std::string row = "<dict><key>Model</key><string>VX-PAD</string></dict>\n";
  const std::string match = "<dict><key>Model</key><string>VX-C58</string></dict>\n";
  std::string body = match;
  while (xmlTable(body + row).size() <= DACInfo::kMaxTableBytes + 1) body += row;
  std::string large = xmlTable(body);
  large.insert(large.size() - std::string("</array>\n</plist>\n").size(), std::string(DACInfo::kMaxTableBytes + 1 - large.size(), '\n'));
  ASSERT_EQ(large.size(), DACInfo::kMaxTableBytes + 1);
  const auto tooLarge = dir / "large.plist";
  std::ofstream(tooLarge, std::ios::binary) << large;
  platform::Error error;
  EXPECT_FALSE(DACInfo::readTable(tooLarge, &error).has_value());
  EXPECT_EQ(error.code, DACInfo::kErrorUnreadable);
  EXPECT_EQ(DACInfo::DACInfoWithModelName("VX-C58", tooLarge), nullptr);

  // One byte less is still a table.
  large.erase(large.size() - std::string("</array>\n</plist>\n").size() - 1, 1);
  const auto atLimit = dir / "limit.plist";
  std::ofstream(atLimit, std::ios::binary) << large;
  EXPECT_NE(DACInfo::DACInfoWithModelName("VX-C58", atLimit), nullptr);

  // Arrays nested as deep as the limit allows: a row left out, not a stack overflow.
  const std::string open = "<array>", close = "</array>";
  const size_t depth = (DACInfo::kMaxTableBytes - 200) / (open.size() + close.size());
  std::string nested;
  nested.reserve(DACInfo::kMaxTableBytes);
  for (size_t i = 0; i < depth; ++i) nested += open;
  for (size_t i = 0; i < depth; ++i) nested += close;
  const auto deepXml = DACInfo::parseTable(bytesOf(xmlTable(nested)), &error);
  EXPECT_TRUE(!deepXml || deepXml->rows.empty());
  const auto deepBinary = DACInfo::parseTable(bytesOf(nestedBinaryArrays()), &error);
  EXPECT_TRUE(!deepBinary || deepBinary->rows.empty());
}

}  // namespace
