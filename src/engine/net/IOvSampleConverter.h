// Turns the packets a network converter has parsed into the PCM layout the engine asked for
// (the stand-in for the phone's audio converter with its magic cookie). Packets are pulled
// through an input function, as many as the converter wants, until the output is full or the
// input has none.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"

// Where a packet lies in the stream and how many frames and bytes it holds (frames 0 for
// formats of constant frames per packet).
struct OvPacketDescription {
  int64_t mStartOffset = 0;
  uint32_t mVariableFramesInPacket = 0;
  uint32_t mDataByteSize = 0;
};

// What the input function is asked for (packets) and hands over: one run of bytes holding
// `packets` packets, with their descriptions when the format has them (null otherwise).
struct OvSampleInput {
  uint32_t packets = 0;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  const OvPacketDescription* descriptions = nullptr;
};

// 0, or a status that ends the conversion call; no bytes with status 0 means "none now".
using OvSampleInputFunction = std::function<int32_t(OvSampleInput& input)>;

// Asked for 0 packets.
constexpr int32_t kOvSampleInputNoPackets = -39;

class IOvSampleConverter {
 public:
  IOvSampleConverter() = default;
  IOvSampleConverter(const IOvSampleConverter&) = delete;
  IOvSampleConverter& operator=(const IOvSampleConverter&) = delete;
  virtual ~IOvSampleConverter() = default;

  // 0, or a status when the conversion between the two descriptions cannot be made.
  virtual int32_t create(const OvStreamDescription& source, const OvStreamDescription& delivered) = 0;
  // Fills the buffers with up to *frames frames pulled through `input`; *frames and each
  // buffer's byte size become what was delivered. 0, or the status that ended it.
  virtual int32_t convert(const OvSampleInputFunction& input, uint32_t* frames, OvAudioBufferList* buffers) = 0;
  virtual void setMagicCookie(const uint8_t* bytes, size_t size) = 0;
  virtual void getMagicCookie(std::vector<uint8_t>& cookie) = 0;
};
