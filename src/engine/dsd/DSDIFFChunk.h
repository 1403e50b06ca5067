// The chunks of a DSDIFF file as the reader keeps them: every chunk is an IChunk (id, data
// size) that reads its own data from the stream; containers ("FRM8", "PROP", "DIIN") own their
// sub-chunks by id. Each chunk class derives from Chunk<Tag>, the tag naming the chunk kind.
// A read fails when the chunk's fields do not fit in its data size or the stream ends early.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsd/IDSDStream.h"

// Every DSDIFF chunk starts with its four-character id and a 64-bit big-endian size.
inline constexpr uint64_t kChunkHeaderBytes = 12;

class IChunk {
 public:
  IChunk(uint32_t id, uint64_t size) : id_(id), size_(size) {}
  IChunk(const IChunk&) = delete;
  IChunk& operator=(const IChunk&) = delete;
  virtual ~IChunk() = default;

  // The four characters, the first most significant.
  uint32_t getID() const { return id_; }
  // Bytes of data after the 12-byte header, without the pad byte of an odd size.
  uint64_t getSize() const { return size_; }
  // Reads the data that follows the header; the stream stands at its start.
  virtual bool read(IDSDStream& stream) = 0;

 private:
  uint32_t id_;
  uint64_t size_;
};

template <typename Tag>
class Chunk : public IChunk {
 public:
  using IChunk::IChunk;
};

struct DSDIFFFormDSDChunk {};
struct DSDIFFFormatVersionChunk {};
struct DSDIFFPropertyChunk {};
struct DSDIFFSampleRateChunk {};
struct DSDIFFChannelsChunk {};
struct DSDIFFCompressionTypeChunk {};
struct DSDIFFAbsoluteStartTimeChunk {};
struct DSDIFFLoudspeakerConfigurationChunk {};
struct DSDIFFDSDSoundDataChunk {};
struct DSDIFFCommentsChunk {};
struct DSDIFFEditedMasterInformationChunk {};
struct DSDIFFEditedMasterIDChunk {};
struct DSDIFFMarkerChunk {};
struct DSDIFFArtistChunk {};
struct DSDIFFTitleChunk {};
struct DSDIFFManufacturerSpecificChunk {};
struct DSDIFFID3Chunk {};

// Sub-chunks by id; the first chunk of an id is kept.
class DSDIFFChunkMap {
 public:
  void add(std::unique_ptr<IChunk> chunk) { chunks_.emplace(chunk->getID(), std::move(chunk)); }
  template <typename T>
  const T* find(uint32_t id) const {
    const auto it = chunks_.find(id);
    return it == chunks_.end() ? nullptr : dynamic_cast<const T*>(it->second.get());
  }

 private:
  std::map<uint32_t, std::unique_ptr<IChunk>> chunks_;
};

class FormDSDChunk : public Chunk<DSDIFFFormDSDChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t formType = 0;
  DSDIFFChunkMap chunks;
};

class FormatVersionChunk : public Chunk<DSDIFFFormatVersionChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t version = 0;
};

class PropertyChunk : public Chunk<DSDIFFPropertyChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t propertyType = 0;
  DSDIFFChunkMap chunks;
};

class SampleRateChunk : public Chunk<DSDIFFSampleRateChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t sampleRate = 0;
};

class ChannelsChunk : public Chunk<DSDIFFChannelsChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint16_t channelCount = 0;
  std::vector<uint32_t> channelIDs;
};

class CompressionTypeChunk : public Chunk<DSDIFFCompressionTypeChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t compressionType = 0;
  std::string compressionName;
};

class AbsoluteStartTimeChunk : public Chunk<DSDIFFAbsoluteStartTimeChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint16_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint32_t samples = 0;
};

class LoudspeakerConfigurationChunk : public Chunk<DSDIFFLoudspeakerConfigurationChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint16_t configuration = 0;
};

// The sound data is not read here: the chunk notes where it starts.
class DSDSoundDataChunk : public Chunk<DSDIFFDSDSoundDataChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint64_t dataStart = 0;
};

struct DSDIFFComment {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minutes = 0;
  uint16_t type = 0, reference = 0;
  std::string text;
};

class CommentChunk : public Chunk<DSDIFFCommentsChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  std::vector<DSDIFFComment> comments;
};

class EditedMasterInformationChunk : public Chunk<DSDIFFEditedMasterInformationChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  DSDIFFChunkMap chunks;
};

class EditedMasterIDChunk : public Chunk<DSDIFFEditedMasterIDChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  std::string text;
};

class MarkerChunk : public Chunk<DSDIFFMarkerChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint16_t hours = 0;
  uint8_t minutes = 0, seconds = 0;
  uint32_t samples = 0;
  int32_t offset = 0;
  uint16_t markType = 0, markChannel = 0, trackFlags = 0;
  std::string text;
};

class ArtistChunk : public Chunk<DSDIFFArtistChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  std::string text;
};

class TitleChunk : public Chunk<DSDIFFTitleChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  std::string text;
};

// The manufacturer's data stays in the file; the chunk notes where it starts.
class ManufacturerSpecificChunk : public Chunk<DSDIFFManufacturerSpecificChunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint32_t manufacturerID = 0;
  uint64_t dataStart = 0;
};

// The ID3v2 data stays in the file until asked for (it may hold large pictures).
class ID3Chunk : public Chunk<DSDIFFID3Chunk> {
 public:
  using Chunk::Chunk;
  bool read(IDSDStream& stream) override;
  uint64_t dataStart = 0;
};

// Reads a chunk header (id, size, big-endian) at the stream's position; false when it cannot
// be read or its id is zero.
bool OvReadDSDIFFChunkHeader(IDSDStream& stream, uint32_t* id, uint64_t* size);
