// The system decoders live in a module loaded when the first such file opens. Each case runs in
// a fresh process (a death test re-running this executable), since the module is looked for
// once per process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A short 16-bit stereo WAV file of silence, written by hand so no tool is needed.
fs::path writeWave(const fs::path& dir) {
  const uint32_t frames = 4410, rate = 44100, channels = 2, bytesPerFrame = 4;
  const uint32_t dataBytes = frames * bytesPerFrame;
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
  };
  auto tag = [&bytes](const char* fourcc) { bytes.insert(bytes.end(), fourcc, fourcc + 4); };
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * bytesPerFrame, 4);
  put(bytesPerFrame, 2);
  put(16, 2);
  tag("data");
  put(dataBytes, 4);
  bytes.resize(bytes.size() + dataBytes, 0);
  const fs::path file = dir / "silence.wav";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file;
}

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

class OvSystemDecoderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child starts this executable anew, so nothing it loaded before the case leaks in.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = testsupport::makeTempDir("system-decoder-module");
    wave_ = writeWave(dir_);
  }

  fs::path dir_;
  fs::path wave_;
};

struct ModuleCase {
  const char* name;
  const char* folder;  // ORVALO_MODULE_DIR under the test's folder; the build's lib folder when null
  const char* moduleFile;  // written into that folder when not null (something that is no module)
  bool opens;
  const char* stderrPattern;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class OvSystemDecoderModuleCases : public OvSystemDecoderModuleTest,
                                   public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(OvSystemDecoderModuleCases, OpensOnlyWithTheModuleAndSaysWhyNot) {
  const ModuleCase& c = GetParam();
  fs::path folder = fs::path(testsupport::binaryDir()) / "lib";
  if (c.folder) {
    folder = dir_ / c.folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.moduleFile) std::ofstream(folder / c.moduleFile) << "not a shared object\n";
  }
  EXPECT_EXIT(
      {
        setenv("ORVALO_MODULE_DIR", folder.c_str(), 1);
        int failures = 0;
        // Twice: a module that failed to load fails every open the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
          OvAppleAudioConverter converter;
          const int result = converter.open(platform::Url::fileUrl(wave_.string()));
          if (c.opens) {
            tagOvAudioFormat format{};
            converter.getInputFormat(&format);
            if (result != kOvAudioConverterOpenOK || !converter.isOpened() || format.sampleRate != 44100 ||
                format.channels != 2 || converter.getTotalFrames() != 4410)
              ++failures;
          } else if (result != kOvAudioConverterOpenFileFailed || converter.isOpened()) {
            ++failures;
          }
        }
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), c.stderrPattern);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OvSystemDecoderModuleCases,
    ::testing::Values(
        ModuleCase{"empty_folder", "empty", nullptr, false,
                   "cannot load the system decoders: .*liborvalo_system_decoder\\.so"},
        ModuleCase{"not_a_module", "bogus", "liborvalo_system_decoder.so", false,
                   "cannot load the system decoders: .*liborvalo_system_decoder\\.so"},
        ModuleCase{"build_folder", nullptr, nullptr, true, "^$"}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

// The point of the module: a program linking the engine starts without FFmpeg, which comes in
// with the first system-decoded file.
TEST_F(OvSystemDecoderModuleTest, FfmpegLoadsWithTheFirstSystemDecodedFile) {
  EXPECT_EXIT(
      {
        unsetenv("ORVALO_MODULE_DIR");
        const bool before = mapped("libavformat");
        OvAppleAudioConverter converter;
        const int result = converter.open(platform::Url::fileUrl(wave_.string()));
        std::exit((before ? 1 : 0) | (result == kOvAudioConverterOpenOK ? 0 : 2) | (mapped("libavformat") ? 0 : 4));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
