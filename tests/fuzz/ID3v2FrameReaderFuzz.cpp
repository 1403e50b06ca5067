// The ID3v2FrameReader over hostile bytes: the rest of the input after its first byte is
// an ID3v2 tag of any version (2.2 to 2.4) at the start of the input.
#include "ContainerTagsFuzz.h"
#include "library/metadata/ID3v2FrameReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return containertagsfuzz::run(data, size, [](TagSource& source, bool readPicture, ContainerTags& tags) {
    ID3v2FrameReader::read(source, 0, readPicture, tags);
  });
}
