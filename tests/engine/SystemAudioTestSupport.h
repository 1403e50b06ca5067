// Fixtures for the system-decoded formats, made by the tests with the ffmpeg tool (kept in one
// folder per test process and made once each), the ffmpeg tool's own decode of a file as the
// reference, and a helper that decodes a file through OvAppleAudioConverter.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/convert/OvAppleAudioConverter.h"

namespace systemaudio {

// Skips the running test when a tool is missing.
#define REQUIRE_FFMPEG_TOOL() \
  if (!systemaudio::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed"

bool haveFfmpeg();

// Runs a shell command quietly; its exit status.
int run(const std::string& command);

// A file made once per process: `ffmpeg -v error <inputArgs> <outputArgs> <folder>/<name>`.
// The test fails (and the path is empty) when ffmpeg fails.
std::filesystem::path fixture(const std::string& name, const std::string& inputArgs, const std::string& outputArgs);

// The two-channel test signal of `seconds` at `rate` as ffmpeg input arguments: unrelated
// tones on each channel with a little noise, so that every bit of a 24-bit sample varies.
std::string signalInput(double seconds, uint32_t rate = 44100, uint32_t channels = 2);

// `ffmpeg -i file -f f32le`: interleaved float samples.
std::vector<float> reference(const std::filesystem::path& file);

// The length ffprobe gives the file's first audio stream (its duration in samples; an MP4 edit
// list ends it).
uint64_t probedFrames(const std::filesystem::path& file);

struct Decoded {
  std::vector<float> samples;  // interleaved
  uint32_t channels = 0;
  bool reachedEnd = false;
  bool failed = false;
  bool stalled = false;  // waitUntilReadable ran out of time: a hang
  uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Opens the file, asks for the working format at its rate and starts it; false (with the
// open result in *openResult) when any step fails.
bool openConverter(OvAppleAudioConverter& converter, const std::filesystem::path& file, int* openResult = nullptr);

// Reads until the end, `maxFrames` or a stall, in reads of `blockFrames`.
Decoded readFrames(IOvAudioConverter& converter, uint64_t maxFrames = UINT64_MAX, uint32_t blockFrames = 4096,
                   std::chrono::milliseconds stallLimit = std::chrono::seconds(20));

// Index of the first differing float (bit for bit), or the shorter size.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t bOffset = 0);

}  // namespace systemaudio
