// Fuzz target: the DSD tag reader (DSDTagReader over the engine's DSF and DSDIFF readers and
// the ID3v2 reader) on any bytes served as a "storage" file, named .dff when they begin like
// a DSDIFF form and .dsf otherwise. Any outcome but a crash, a hang or a sanitizer report is
// fine; every text must be valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInputScheme.h"
#include "library/metadata/DSDTagReader.h"
#include "library/metadata/TagText.h"
#include "platform/Url.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::serve("storage", data, size);
  const bool dsdiff = size >= 4 && std::memcmp(data, "FRM8", 4) == 0;
  const auto reader =
      DSDTagReader::create(platform::Url::parse(dsdiff ? "storage:///input.dff" : "storage:///input.dsf"), true);
  if (!reader) return 0;
  for (const std::string* text : {&reader->album(), &reader->albumArtist(), &reader->artist(), &reader->year(),
                                  &reader->track(), &reader->genre(), &reader->title(), &reader->composer(),
                                  &reader->lyrics()}) {
    if (!TagText::isValidUTF8(*text)) {
      std::fprintf(stderr, "DSDTagReaderFuzz: a text is malformed UTF-8\n");
      std::abort();
    }
  }
  if (reader->picture() && reader->picture()->size() > size) {
    std::fprintf(stderr, "DSDTagReaderFuzz: a picture larger than the file\n");
    std::abort();
  }
  (void)reader->duration();
  return 0;
}
