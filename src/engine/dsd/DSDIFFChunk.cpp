/*
 * Parses a DSDIFF form into a tree of chunk objects in one recursive pass. Each container reads
 * its leading fields, if it has them, then gives walk a factory that maps sub-chunk ids to
 * classes; walk reads a header, builds the chunk, lets it read itself (which may walk again) and
 * stores it. A read expects the stream just past the chunk's 12-byte header. Failure travels
 * upward as false until it meets a descriptive chunk, which is dropped whole while its siblings
 * stay.
 */
#include "engine/dsd/DSDIFFChunk.h"

#include <algorithm>
#include <functional>

#include "engine/dsd/DSDByteOrder.h"

using dsdbytes::be16;
using dsdbytes::be32;
using dsdbytes::be64;
using dsdbytes::fourCC;

namespace {

using ChunkFactory = std::function<std::unique_ptr<IChunk>(uint32_t id, uint64_t size)>;

// Ids of chunks that only describe the sound: a damaged one is dropped, not fatal.
bool isDescriptive(uint32_t id) {
  // Ids not listed count as structural: a truncated FVER, ABSS or LSCO fails its container, and
  // with it the form.
  switch (id) {
    case fourCC("COMT"): case fourCC("DIIN"): case fourCC("EMID"): case fourCC("MARK"):
    case fourCC("DIAR"): case fourCC("DITI"): case fourCC("MANF"): case fourCC("ID3 "): return true;
    default: return false;
  }
}

// Reads the sub-chunks that lie in [start, end) one after another: known ids are read by their
// chunk (its failure fails the walk, unless the chunk is descriptive: then it is left out),
// unknown ones skipped. A sub-chunk whose data would run past the container fails the walk;
// room for less than a header, an unreadable header or an id of zero ends it.
bool walk(IDSDStream& stream, uint64_t start, uint64_t end, DSDIFFChunkMap& chunks, const ChunkFactory& make) {
  uint64_t position = start;
  while (position < end && end - position >= kChunkHeaderBytes) {
    uint32_t id = 0;
    uint64_t size = 0;
    if (!stream.seek(position) || !OvReadDSDIFFChunkHeader(stream, &id, &size)) break;
    // Written as a subtraction so that a huge size cannot wrap; the loop condition keeps the right
    // side from going below zero. The limit is the container's end, not the stream's, and it
    // applies to unknown and descriptive ids too. With 20 bytes left, a size of 8 passes and 9
    // fails.
    if (size > end - position - kChunkHeaderBytes) return false;
    if (auto chunk = make(id, size)) {
      if (chunk->read(stream))
        chunks.add(std::move(chunk));
      else if (!isDescriptive(id))
        return false;
    }
    // Steps from the header's position, so whatever the chunk left unread is skipped by the next
    // seek. A size of 5 advances 12 + 5 + 1 = 18. The pad can carry position one past end, which
    // is why the loop tests position < end before subtracting.
    position += kChunkHeaderBytes + size + (size & 1);
  }
  // Reached after a break as well, so a file cut short keeps the chunks read so far; the caller
  // must check that those it needs are present, as DSDIFFReader::open does.
  return true;
}

// The chunk's data end, which the caller's walk has checked to lie in its container.
uint64_t dataEnd(IDSDStream& stream, const IChunk& chunk) { return stream.tell() + chunk.getSize(); }

// Assigns text only once all bytes have arrived, so a failed read leaves it as it was. The bytes
// are stored unconverted, whatever their encoding.
bool readText(IDSDStream& stream, uint64_t length, std::string& text) {
  std::vector<uint8_t> bytes;
  if (!dsdbytes::readExactly(stream, length, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// A text after a 32-bit length, which must fit in what is left of the chunk.
bool readCountedText(IDSDStream& stream, uint64_t available, std::string& text) {
  uint8_t b[4];
  if (available < 4 || !dsdbytes::readInto(stream, b, 4)) return false;
  const uint32_t length = be32(b);
  return length <= available - 4 && readText(stream, length, text);
}

template <typename T>
std::unique_ptr<IChunk> make(uint32_t id, uint64_t size) {
  return std::make_unique<T>(id, size);
}

}  // namespace

// A short read leaves both outputs untouched, while a zero id still writes them before returning
// false.
bool OvReadDSDIFFChunkHeader(IDSDStream& stream, uint32_t* id, uint64_t* size) {
  uint8_t b[kChunkHeaderBytes];
  if (!dsdbytes::readInto(stream, b, sizeof b)) return false;
  *id = be32(b);
  *size = be64(b + 4);
  return *id != 0;
}

bool FormDSDChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 4) return false;
  // Must precede the read of the form type: with the header at 0 and a size of 100 the stream
  // stands at 12 and the end is 112; four bytes later it would come out as 116.
  const uint64_t end = dataEnd(stream, *this);
  if (!dsdbytes::readInto(stream, b, 4)) return false;
  formType = be32(b);
  if (formType != fourCC("DSD ")) return false;
  // The return type is spelled out because the cases return a unique_ptr and the default a
  // nullptr, which deduction would reject.
  return walk(stream, stream.tell(), end, chunks, [](uint32_t id, uint64_t size) -> std::unique_ptr<IChunk> {
    switch (id) {
      case fourCC("FVER"): return make<FormatVersionChunk>(id, size);
      case fourCC("PROP"): return make<PropertyChunk>(id, size);
      case fourCC("DSD "): return make<DSDSoundDataChunk>(id, size);
      case fourCC("COMT"): return make<CommentChunk>(id, size);
      case fourCC("DIIN"): return make<EditedMasterInformationChunk>(id, size);
      case fourCC("MANF"): return make<ManufacturerSpecificChunk>(id, size);
      case fourCC("ID3 "): return make<ID3Chunk>(id, size);
      default: return nullptr;
    }
  });
}

bool FormatVersionChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 4 || !dsdbytes::readInto(stream, b, 4)) return false;
  version = be32(b);
  return true;
}

bool PropertyChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 4) return false;
  const uint64_t end = dataEnd(stream, *this);
  if (!dsdbytes::readInto(stream, b, 4)) return false;
  // Stored without a check; DSDIFFReader::open refuses a type other than "SND ".
  propertyType = be32(b);
  return walk(stream, stream.tell(), end, chunks, [](uint32_t id, uint64_t size) -> std::unique_ptr<IChunk> {
    switch (id) {
      case fourCC("FS  "): return make<SampleRateChunk>(id, size);
      case fourCC("CHNL"): return make<ChannelsChunk>(id, size);
      case fourCC("CMPR"): return make<CompressionTypeChunk>(id, size);
      case fourCC("ABSS"): return make<AbsoluteStartTimeChunk>(id, size);
      case fourCC("LSCO"): return make<LoudspeakerConfigurationChunk>(id, size);
      default: return nullptr;
    }
  });
}

bool SampleRateChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 4 || !dsdbytes::readInto(stream, b, 4)) return false;
  sampleRate = be32(b);
  return true;
}

bool ChannelsChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 2 || !dsdbytes::readInto(stream, b, 2)) return false;
  channelCount = be16(b);
  // Checked before the resize, so the count cannot allocate more than the chunk could fill. A size
  // of 10 leaves 8 bytes: two ids fit, three fail. A count of zero passes here and is refused by
  // the reader.
  if (uint64_t(channelCount) * 4 > getSize() - 2) return false;
  channelIDs.resize(channelCount);
  for (auto& channelID : channelIDs) {
    if (!dsdbytes::readInto(stream, b, 4)) return false;
    channelID = be32(b);
  }
  return true;
}

bool CompressionTypeChunk::read(IDSDStream& stream) {
  uint8_t b[5];
  if (getSize() < 4 || !dsdbytes::readInto(stream, b, 4)) return false;
  compressionType = be32(b);
  // The name is informative; a length that says more than the chunk holds is cut to it.
  if (getSize() >= 5 && dsdbytes::readInto(stream, b + 4, 1)) {
    // With a size of 20 and a length byte of 40 the name gets 15 bytes. Once the length byte is
    // read, a name the stream cannot supply still fails the chunk.
    const uint64_t length = std::min<uint64_t>(b[4], getSize() - 5);
    if (!readText(stream, length, compressionName)) return false;
  }
  return true;
}

bool AbsoluteStartTimeChunk::read(IDSDStream& stream) {
  uint8_t b[8];
  if (getSize() < 8 || !dsdbytes::readInto(stream, b, 8)) return false;
  hours = be16(b);
  minutes = b[2];
  seconds = b[3];
  samples = be32(b + 4);
  return true;
}

bool LoudspeakerConfigurationChunk::read(IDSDStream& stream) {
  uint8_t b[2];
  if (getSize() < 2 || !dsdbytes::readInto(stream, b, 2)) return false;
  configuration = be16(b);
  return true;
}

// Succeeds without touching the data, so sound that the stream cuts short does not stop the form
// from opening.
bool DSDSoundDataChunk::read(IDSDStream& stream) {
  dataStart = stream.tell();
  return true;
}

bool CommentChunk::read(IDSDStream& stream) {
  uint8_t b[14];
  if (getSize() < 2 || !dsdbytes::readInto(stream, b, 2)) return false;
  const uint16_t count = be16(b);
  // Counts down the unread data so that no comment reaches past the chunk. A size of 22 holding
  // one 5-byte text goes 20, 6, 1 and, after the pad, 0.
  uint64_t left = getSize() - 2;
  for (uint16_t i = 0; i < count; ++i) {
    if (left < 14 || !dsdbytes::readInto(stream, b, 14)) return false;
    left -= 14;
    DSDIFFComment comment;
    comment.year = be16(b);
    comment.month = b[2];
    comment.day = b[3];
    comment.hour = b[4];
    comment.minutes = b[5];
    comment.type = be16(b + 6);
    comment.reference = be16(b + 8);
    const uint64_t length = be32(b + 10);
    if (length > left || !readText(stream, length, comment.text)) return false;
    left -= length;
    // The pad byte after an odd text, unless the chunk ends right there.
    if (length & 1 && left > 0) {
      if (!dsdbytes::readInto(stream, b, 1)) return false;
      --left;
    }
    comments.push_back(std::move(comment));
  }
  return true;
}

// There is no leading field here, so the walk starts at the data itself, and an empty chunk gives
// an empty map.
bool EditedMasterInformationChunk::read(IDSDStream& stream) {
  const uint64_t end = dataEnd(stream, *this);
  return walk(stream, stream.tell(), end, chunks, [](uint32_t id, uint64_t size) -> std::unique_ptr<IChunk> {
    switch (id) {
      case fourCC("EMID"): return make<EditedMasterIDChunk>(id, size);
      case fourCC("MARK"): return make<MarkerChunk>(id, size);
      case fourCC("DIAR"): return make<ArtistChunk>(id, size);
      case fourCC("DITI"): return make<TitleChunk>(id, size);
      default: return nullptr;
    }
  });
}

// The text has no length in front of it: the whole data is the text.
bool EditedMasterIDChunk::read(IDSDStream& stream) { return readText(stream, getSize(), text); }

bool MarkerChunk::read(IDSDStream& stream) {
  uint8_t b[18];
  if (getSize() < 18 || !dsdbytes::readInto(stream, b, 18)) return false;
  hours = be16(b);
  minutes = b[2];
  seconds = b[3];
  samples = be32(b + 4);
  // The offset is signed: 0xFFFFFFFF becomes -1.
  offset = int32_t(be32(b + 8));
  markType = be16(b + 12);
  markChannel = be16(b + 14);
  trackFlags = be16(b + 16);
  // The text's length field is required, so a marker needs at least 18 + 4 = 22 bytes even when
  // its text is empty.
  return readCountedText(stream, getSize() - 18, text);
}

bool ArtistChunk::read(IDSDStream& stream) { return readCountedText(stream, getSize(), text); }

bool TitleChunk::read(IDSDStream& stream) { return readCountedText(stream, getSize(), text); }

bool ManufacturerSpecificChunk::read(IDSDStream& stream) {
  uint8_t b[4];
  if (getSize() < 4 || !dsdbytes::readInto(stream, b, 4)) return false;
  manufacturerID = be32(b);
  // Lies after the four id bytes, so the data from here on is getSize() - 4 bytes long.
  dataStart = stream.tell();
  return true;
}

// DSDIFFReader::readID3Data later seeks to this position and reads getSize() bytes.
bool ID3Chunk::read(IDSDStream& stream) {
  dataStart = stream.tell();
  return true;
}
