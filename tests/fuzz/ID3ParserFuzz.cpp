// Fuzz target: the ID3v2 reader (ID3Parser over ID3TagReader) on any bytes: parse, then every
// text getter and the picture. Any outcome but a crash or a sanitizer report is fine; every
// text must be valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/metadata/ID3Parser.h"
#include "library/metadata/TagText.h"

namespace {

void checkText(const std::string& text) {
  if (!TagText::isValidUTF8(text)) {
    std::fprintf(stderr, "ID3ParserFuzz: a getter gave malformed UTF-8\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's own bytes, so that a read past them is caught even where the fuzzer's buffer
  // would not show it.
  const std::vector<uint8_t> input(data, data + size);
  ID3Parser parser;
  if (!parser.parse(input.data(), input.size())) return 0;
  for (const std::string& text : {parser.title(), parser.artist(), parser.album(), parser.albumArtist(),
                                  parser.genre(), parser.track(), parser.year(), parser.composer(),
                                  parser.lyrics()}) {
    checkText(text);
  }
  std::vector<uint8_t> picture;
  if (parser.picture(picture) && (picture.empty() || picture.size() > size)) {
    std::fprintf(stderr, "ID3ParserFuzz: a picture larger than its tag\n");
    std::abort();
  }
  return 0;
}
