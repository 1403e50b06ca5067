// FLAC fixtures made by the tests themselves: a deterministic signal of any depth, channel
// count and rate, encoded with the `flac` tool (raw input for 8/16/24/32 bits, WAVE
// extensible input for other depths, or a pipe so that the stream carries no length), and
// helpers that decode through the engine and reconstruct the integer samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/convert/OvFlacDecoder.h"

namespace flactest {

struct FlacSpec {
  std::string name{};
  uint32_t bits = 16;
  uint32_t channels = 2;
  uint32_t rate = 44100;
  uint64_t frames = 44100;
  std::string flacOptions{};  // extra options for the flac tool
  bool pipe = false;         // encode from and to a pipe: no total sample count
};

struct EncodedFlac {
  std::filesystem::path path;
  FlacSpec spec;
  std::vector<int32_t> samples;  // interleaved

  // The samples as `flac -d --force-raw-format --endian=little --sign=signed` writes them:
  // right-justified in whole bytes.
  std::vector<uint8_t> rawBytes(uint64_t fromFrame = 0) const;
};

// Test names print the case's name.
inline void PrintTo(const FlacSpec& spec, std::ostream* os) { *os << spec.name; }

// Encodes the case's signal into `folder`; fails the running test when flac fails.
EncodedFlac encodeFlac(const FlacSpec& spec, const std::filesystem::path& folder);

// A stream of variable block sizes (the flac tool writes fixed ones only): the case's signal
// encoded with each block size in `blockSizes`, whose frames are spliced in turns of
// `segmentFrames` samples (a common multiple of the sizes) into one stream whose frame
// headers carry sample numbers, as variable-blocksize streams do.
EncodedFlac encodeVariableBlockFlac(const FlacSpec& spec, const std::vector<uint32_t>& blockSizes,
                                    uint64_t segmentFrames, const std::filesystem::path& folder);

// The signal's sample for a channel and frame (full-scale extremes included).
int32_t signalSample(uint32_t bits, uint32_t channel, uint64_t frame);

// Byte ranges of a file's frames, in order, from libFLAC's view of the stream.
struct FrameBytes {
  uint64_t begin = 0, end = 0;
};
std::vector<FrameBytes> frameBytes(const std::filesystem::path& path);

// A file's bytes, and writing them back.
std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Rewrites fields of the STREAMINFO block (the first metadata block) of a FLAC file's bytes;
// a field left at 0 is kept.
struct StreamInfoPatch {
  uint32_t maxBlockSize = 0;
  uint32_t channels = 0;
  uint32_t bits = 0;
};
void patchStreamInfo(std::vector<uint8_t>& flac, const StreamInfoPatch& patch);

// Runs a shell command; its exit status.
int run(const std::string& command);

// Integer samples read from a converter or decoder set up for the float working format (or
// 32-bit integer words when bits > 24), until the end or `maxFrames`.
struct Decoded {
  std::vector<int32_t> samples;
  bool reachedEnd = false;
  bool stalled = false;
};
Decoded readAll(OvFlacAudioConverter& converter, uint32_t bits, uint32_t channels, uint64_t maxFrames = UINT64_MAX);

// Sets up a converter over a file for integer reconstruction (float, or 32-bit words above 24 bits);
// with decodeInRead, its reads decode on the caller's thread instead of a decode thread.
bool openForInts(OvFlacAudioConverter& converter, const std::filesystem::path& path, bool decodeInRead = false);

}  // namespace flactest
