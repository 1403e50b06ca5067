// Fixtures of every format the metadata reader takes, made by the tests with the ffmpeg and
// flac tools (once per process) or written byte by byte, and ffprobe's view of a file as the
// reference for stream properties.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Url.h"

namespace metadatatest {

#define REQUIRE_FFMPEG_TOOLS()                                                          \
  if (!metadatatest::haveFfmpegTools()) GTEST_SKIP() << "ffmpeg/ffprobe are not installed"

bool haveFfmpegTools();

// `ffmpeg <args> <out>` into the process's fixture folder, made once per name; an empty path
// (and a test failure) when ffmpeg fails.
std::filesystem::path ffmpegFixture(const std::string& name, const std::string& args);

// A two-second (by default) stereo tone as ffmpeg input arguments.
std::string toneInput(uint32_t rate, double seconds = 2.0, uint32_t channels = 2);

// A small PNG picture of the given size, made with ffmpeg.
std::filesystem::path pngPicture(uint32_t width, uint32_t height);

// `ffprobe -show_streams -show_format` of the file as JSON.
nlohmann::json ffprobe(const std::filesystem::path& file);
// The first audio stream's object in it.
nlohmann::json audioStream(const nlohmann::json& probe);

platform::Url fileURL(const std::filesystem::path& path);

int run(const std::string& command);

}  // namespace metadatatest
