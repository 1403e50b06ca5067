// A DSD file reader: parses and checks the header of its format, then hands out the sound
// data one block at a time, either as DoP frames or as float PCM at DSD rate / 8 through one
// decimator per channel. It reads through an IDSDStream it does not own (the stream must
// outlive it) and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dsd/DSDDoPBlock.h"
#include "engine/dsd/DSDPCMBlock.h"
#include "engine/pcm/OvAudioFormat.h"

class IDSDReader {
 public:
  IDSDReader() = default;
  IDSDReader(const IDSDReader&) = delete;
  IDSDReader& operator=(const IDSDReader&) = delete;
  virtual ~IDSDReader() = default;

  // True when the stream holds a readable file of the reader's format whose header values
  // are all sound; never throws.
  virtual bool open() = 0;
  // A DoP block sized for this file; null when the file cannot be played as DoP (more than
  // two channels, see isDoPCapable) or is not open.
  virtual std::unique_ptr<DSDDoPBlock> createDoPBlock() = 0;
  virtual std::unique_ptr<DSDPCMBlock> createPCMBlock() = 0;
  // DoP frames written into the block; 0 at the end, and always 0 for a block that does not
  // fit this file (more than two channels, another channel count, too small). An odd byte
  // left at a block's end starts the next block's first frame; one left at the end of the
  // sound data is dropped.
  virtual uint32_t readDoP(DSDDoPBlock& block) = 0;
  // Samples per channel written into the block (resized to them); 0 at the end.
  virtual uint32_t readPCM(DSDPCMBlock& block) = 0;
  // DSD rate in Hz.
  virtual uint32_t getSamplingFrequency() = 0;
  virtual uint32_t getChannelCount() = 0;
  // DSD samples per channel.
  virtual uint64_t getSampleCount() = 0;
  // Bytes of sound data read so far, counted over all channels.
  virtual uint64_t getPosition() = 0;
  // To a byte offset into the sound data counted over all channels (clamped to the data);
  // false when the stream could not move. Decimator history is kept.
  virtual bool seek(uint64_t byteOffset) = 0;
  // OvDSDQualityModeHigh accumulates the decimators in double precision.
  virtual void setQualityMode(OvDSDQualityMode mode) = 0;
  // True when all sound data has been read.
  virtual bool isEOF() = 0;
  // True when the stream ended inside the sound data: the reads then ended early. A seek
  // clears it.
  virtual bool hasFailed() = 0;
  // Whether the file can be packed as DoP (one or two channels).
  virtual bool isDoPCapable() = 0;
};
