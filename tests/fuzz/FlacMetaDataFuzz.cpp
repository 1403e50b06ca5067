// Fuzz target: the FLAC tag reader (OvFlacMetaData: libFLAC's stream decoder over the byte
// stream, Vorbis comments, timed lyrics, pictures) on any bytes served as a "storage" file.
// Any outcome but a crash, a hang or a sanitizer report is fine; every text must be valid
// UTF-8 and a picture no larger than the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInputScheme.h"
#include "library/metadata/OvFlacMetaData.h"
#include "library/metadata/TagText.h"
#include "platform/Url.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzinput::serve("storage", data, size);
  const auto flac = OvFlacMetaData::create(platform::Url::parse("storage:///input.flac"), true);
  if (!flac) return 0;
  for (const auto& [name, value] : flac->comments()) {
    if (!TagText::isValidUTF8(name) || !TagText::isValidUTF8(value)) {
      std::fprintf(stderr, "FlacMetaDataFuzz: a comment is malformed UTF-8\n");
      std::abort();
    }
  }
  if (flac->picture() && flac->picture()->size() > size) {
    std::fprintf(stderr, "FlacMetaDataFuzz: a picture larger than the file\n");
    std::abort();
  }
  (void)flac->duration();
  return 0;
}
