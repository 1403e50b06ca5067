// Fuzz target: the timed-lyrics scanner (LRCParser) on any text. Any outcome but a crash, a
// hang or a sanitizer report is fine; a successful parse gives one entry per time tag, in
// time order (seconds may read up to 99, as the tag pattern allows), whose texts joined make
// the plain text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/metadata/LRCParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LRCParser parser(std::string(reinterpret_cast<const char*>(data), size));
  if (!parser.parse()) {
    if (!parser.text().empty() || !parser.entries().empty()) {
      std::fprintf(stderr, "LRCParserFuzz: a refused source left results\n");
      std::abort();
    }
    return 0;
  }
  std::string joined;
  int32_t last = -1;
  for (size_t i = 0; i < parser.entries().size(); ++i) {
    const LyricsData& entry = parser.entries()[i];
    if (entry.time() < last || entry.time() > 99 * 60000 + 99 * 1000 + 990) {
      std::fprintf(stderr, "LRCParserFuzz: entries out of order or out of range\n");
      std::abort();
    }
    last = entry.time();
    if (i > 0) joined += '\n';
    joined += entry.text();
  }
  if (joined != parser.text()) {
    std::fprintf(stderr, "LRCParserFuzz: plain text differs from the entries\n");
    std::abort();
  }
  return 0;
}
