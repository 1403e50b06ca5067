// The MPEGFileReader over hostile bytes: the rest of the input after its first byte is
// an MP3 file (ID3v2, APE and ID3v1 tags, frame headers, Xing/Info/VBRI records).
#include "ContainerTagsFuzz.h"
#include "library/metadata/MPEGFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return containertagsfuzz::run(data, size, [](TagSource& source, bool readPicture, ContainerTags& tags) {
    MPEGFileReader::read(source, readPicture, tags);
  });
}
