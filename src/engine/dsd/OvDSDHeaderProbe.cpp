/*
 * Judges from a stream's first bytes whether it can be DSF or DSDIFF and where its sound data
 * starts. A probe that returns true with the size still unknown means that the bytes fit so far.
 * The DSF size is fixed, while the DSDIFF one comes from walking the chunk headers through a
 * MemoryDSDStream.
 */
#include "engine/dsd/OvDSDHeaderProbe.h"

#include <cstring>

#include "engine/dsd/DSDByteOrder.h"
#include "engine/dsd/DSDIFFChunk.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/MemoryDSDStream.h"

using dsdbytes::fourCC;

bool OvIsDSFHeader(const uint8_t* bytes, size_t length) {
  return bytes && length >= 4 && std::memcmp(bytes, "DSD ", 4) == 0;
}

bool OvProbeDSFHeader(const uint8_t* bytes, size_t length, uint64_t* headerSize) {
  if (headerSize) *headerSize = kOvDSDHeaderSizeUnknown;
  if (!bytes || length == 0) return false;
  // Nothing is compared below four bytes, so even a wrong start passes until more have arrived.
  if (length < 4) return true;
  if (!OvIsDSFHeader(bytes, length)) return false;
  if (length > DSFReader::kHeaderBytes && headerSize) *headerSize = DSFReader::kHeaderBytes;
  return true;
}

bool OvIsDSDIFFHeader(const uint8_t* bytes, size_t length) {
  return bytes && length > 3 && std::memcmp(bytes, "FRM8", 4) == 0;
}

bool OvProbeDSDIFFHeader(const uint8_t* bytes, size_t length, uint64_t* headerSize) {
  if (headerSize) *headerSize = kOvDSDHeaderSizeUnknown;
  if (!bytes || length == 0) return false;
  if (length < 4) return true;
  MemoryDSDStream stream(bytes, length);
  uint32_t id = 0;
  uint64_t size = 0;
  if (!OvReadDSDIFFChunkHeader(stream, &id, &size)) return std::memcmp(bytes, "FRM8", 4) == 0;
  if (id != fourCC("FRM8")) return false;
  if (length >= 16 && std::memcmp(bytes + 12, "DSD ", 4) != 0) return false;
  // The form's sub-chunks, stepped over by their sizes without reading them, until the sound
  // data's header is among the bytes.
  const uint64_t formEnd = size > ~uint64_t{0} - 12 ? ~uint64_t{0} : 12 + size;
  uint64_t position = 16;
  // Each subtraction follows the comparison that keeps it from wrapping below zero.
  while (position <= formEnd && formEnd - position >= 12 && length >= 12 && position <= length - 12) {
    stream.seek(position);
    if (!OvReadDSDIFFChunkHeader(stream, &id, &size)) break;
    if (id == fourCC("DSD ")) {
      if (headerSize) *headerSize = position + 12;
      break;
    }
    if (size > formEnd - position - 12) break;
    // An odd size brings a pad byte: a chunk at 16 with 5 bytes of data puts the next one at 16 +
    // 12 + 5 + 1 = 34.
    position += 12 + size + (size & 1);
  }
  return true;
}
