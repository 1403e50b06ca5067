// The PCMFileReader over hostile bytes: the rest of the input after its first byte is
// a WAV or AIFF file (chunks, fmt/COMM, LIST INFO, ID3 chunks).
#include "ContainerTagsFuzz.h"
#include "library/metadata/PCMFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return containertagsfuzz::run(data, size, [](TagSource& source, bool readPicture, ContainerTags& tags) {
    PCMFileReader::read(source, readPicture, tags);
  });
}
