// Fuzz target: the DSDIFF reader over any bytes, from a stream that knows its length and
// from one that does not (a network stream): open, the texts and the ID3 chunk, PCM in both
// qualities, DoP, seeks to places the input chooses, and the header probe. Any outcome but a
// crash, a hang or a sanitizer report is fine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/MemoryDSDStream.h"
#include "engine/dsd/OvDSDHeaderProbe.h"

namespace {

// The same bytes without a known length.
class UnknownLengthStream : public MemoryDSDStream {
 public:
  using MemoryDSDStream::MemoryDSDStream;
  uint64_t getSize() override { return kDSDStreamSizeUnknown; }
};

// Bounds the work per input: long streams are not findings.
constexpr int kMaxBlocks = 64;

void readSome(IDSDReader& reader) {
  auto pcm = reader.createPCMBlock();
  for (int i = 0; i < kMaxBlocks && reader.readPCM(*pcm); ++i) {
  }
  if (auto dop = reader.createDoPBlock()) {
    reader.seek(0);
    for (int i = 0; i < kMaxBlocks && reader.readDoP(*dop); ++i) {
    }
  }
}

void fuzz(IDSDStream& stream, const uint8_t* data, size_t size) {
  DSDIFFReader reader(&stream);
  if (!reader.open()) return;
  std::vector<uint8_t> id3;
  reader.readID3Data(id3);
  (void)reader.artist().size();
  (void)reader.title().size();
  (void)reader.getSampleCount();
  readSome(reader);
  reader.setQualityMode(OvDSDQualityModeHigh);
  for (size_t i = 0; i < 3 && i < size; ++i) {
    reader.seek(reader.getSampleCount() / 8 * reader.getChannelCount() * data[i] / 255);
    readSome(reader);
    (void)reader.isEOF();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t headerSize = 0;
  OvProbeDSDIFFHeader(data, size, &headerSize);
  (void)OvIsDSDIFFHeader(data, size);
  MemoryDSDStream known(data, size);
  fuzz(known, data, size);
  UnknownLengthStream unknown(data, size);
  fuzz(unknown, data, size);
  return 0;
}
