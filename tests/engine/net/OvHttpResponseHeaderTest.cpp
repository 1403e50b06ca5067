/*
 * Feeds response header lines one at a time to the parser and compares all it then reports with a
 * table of expected values. Each case starts with a new header, so state carries over only from
 * line to line within a case. A field that is absent, malformed or contradictory must read as
 * kNone, never as zero or as the part that could be read.
 */
#include "engine/net/OvHttpResponseHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t kNone = OvHttpResponseHeader::kNone;

struct Parsed {
  int status;
  uint64_t length, first, last, total;
  bool location;
  int blockEnds;
};

Parsed parse(const std::vector<std::string>& lines) {
  OvHttpResponseHeader header;
  int ends = 0;
  // Counts the lines that complete a header block. A blank line counts only after a valid status
  // line, so "HTTP/1.1 2000 OK" gives 0, while a redirect followed by its target gives 2.
  for (const auto& line : lines) ends += header.addLine(line) ? 1 : 0;
  return {header.status(), header.contentLength(), header.rangeFirst(), header.rangeLast(), header.rangeTotal(),
          header.hasLocation(), ends};
}

TEST(HttpResponseHeader, ReadsStatusLengthAndRange) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Parsed want;
  } cases[] = {
      {"whole file", {"HTTP/1.1 200 OK\r\n", "Content-Length: 1234\r\n", "\r\n"}, {200, 1234, kNone, kNone, kNone, false, 1}},
      {"partial",
       {"HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 100-199/1000\r\n", "CONTENT-LENGTH:100\r\n", "\r\n"},
       {206, 100, 100, 199, 1000, false, 1}},
      {"unknown total", {"HTTP/1.1 206 x\r\n", "Content-Range: bytes 5-9/*\r\n", "\r\n"}, {206, kNone, 5, 9, kNone, false, 1}},
      {"unsatisfiable", {"HTTP/1.1 416 x\r\n", "Content-Range: bytes */1000\r\n", "\r\n"}, {416, kNone, kNone, kNone, 1000, false, 1}},
      {"http/2", {"HTTP/2 200\r\n", "content-length: 7\r\n", "\r\n"}, {200, 7, kNone, kNone, kNone, false, 1}},
      {"redirect then file",
       {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Length: 5\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 9\r\n", "\r\n"},
       {200, 9, kNone, kNone, kNone, false, 2}},
      {"redirect", {"HTTP/1.1 301 Moved\r\n", "Location: http://x/y\r\n", "\r\n"}, {301, kNone, kNone, kNone, kNone, true, 1}},
      {"bad numbers",
       {"HTTP/1.1 206 x\r\n", "Content-Length: 12a\r\n", "Content-Range: bytes 9-5/100\r\n", "\r\n"},
       {206, kNone, kNone, kNone, kNone, false, 1}},
      {"range past the total", {"HTTP/1.1 206 x\r\n", "Content-Range: bytes 0-100/100\r\n", "\r\n"}, {206, kNone, kNone, kNone, kNone, false, 1}},
      {"overflow", {"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999\r\n", "\r\n"}, {200, kNone, kNone, kNone, kNone, false, 1}},
      {"not a range unit", {"HTTP/1.1 206 x\r\n", "Content-Range: items 1-2/3\r\n", "\r\n"}, {206, kNone, kNone, kNone, kNone, false, 1}},
      {"garbled status", {"HTTP/1.1 2000 OK\r\n", "\r\n"}, {0, kNone, kNone, kNone, kNone, false, 0}},
      {"no status line", {"Content-Length: 3\r\n", "\r\n"}, {0, 3, kNone, kNone, kNone, false, 0}},
  };
  // In the redirect case the second status line must clear the first block: the length becomes 9
  // and the location is gone. Range ends are inclusive, so 0-100 needs a total of at least 101 and
  // is refused with 100. The overflow case has twenty nines, more than the 64-bit maximum of
  // 18446744073709551615, and must not wrap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed got = parse(c.lines);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.length, c.want.length);
    EXPECT_EQ(got.first, c.want.first);
    EXPECT_EQ(got.last, c.want.last);
    EXPECT_EQ(got.total, c.want.total);
    EXPECT_EQ(got.location, c.want.location);
    EXPECT_EQ(got.blockEnds, c.want.blockEnds);
  }
}

}  // namespace
