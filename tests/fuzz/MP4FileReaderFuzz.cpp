// The MP4FileReader over hostile bytes: the rest of the input after its first byte is
// an MP4 file (atoms, sample description, edit list, iTunes item list).
#include "ContainerTagsFuzz.h"
#include "library/metadata/MP4FileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return containertagsfuzz::run(data, size, [](TagSource& source, bool readPicture, ContainerTags& tags) {
    MP4FileReader::read(source, readPicture, tags);
  });
}
