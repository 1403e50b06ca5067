// engine-cli over http: decode and render --offline of files served by the fake HTTP server
// give the same bytes as the same files on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/FlacTestSupport.h"
#include "engine/SystemAudioTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using namespace flactest;

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";
const std::string kTimeout = "timeout -k 5 120 ";

// A 16-bit stereo PCM WAV file of a few tones.
void writeWav(const std::filesystem::path& path, uint32_t rateHz, uint32_t frames) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const uint32_t dataBytes = frames * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(2);
  u32(rateHz);
  u32(rateHz * 4);
  u16(4);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    u16(uint16_t(int16_t(signalSample(16, 0, i))));
    u16(uint16_t(int16_t(signalSample(16, 1, i))));
  }
  writeFile(path, b);
}

class NetworkCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "the flac tool is not installed";
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("netcli");
  }
  int cli(const std::string& args, std::string* errors = nullptr, const std::string& environment = "") {
    const auto err = dir / "stderr.txt";
    const int status = run(environment + kTimeout + kCli + " " + args + " 2> '" + err.string() + "' > /dev/null");
    const auto text = testsupport::readBytes(err);
    if (errors) *errors = std::string(text.begin(), text.end());
    return status;
  }
  FakeHttpServer server;
  std::filesystem::path dir;
};

TEST_F(NetworkCli, DecodeOverHttpEqualsDecodeOfTheFile) {
  const auto flac = encodeFlac({"net24", 24, 2, 96000, 200000, ""}, dir);
  const auto wav = dir / "tones.wav";
  writeWav(wav, 44100, 100000);
  server.serveFile("net24.flac", flac.path);
  server.serveFile("tones.wav", wav);
  struct Case {
    std::string name, local, options;
  };
  std::vector<Case> cases = {
      {"net24.flac", flac.path.string(), "--int"},
      {"net24.flac", flac.path.string(), "--int --seek 1234"},
      {"tones.wav", wav.string(), "--f32"},
      {"tones.wav", wav.string(), "--f32 --seek 700"},
  };
  if (systemaudio::haveFfmpeg()) {
    const auto signal = systemaudio::signalInput(3.1);
    const std::pair<std::string, std::string> made[] = {
        {"cli.mp3", "-c:a libmp3lame -b:a 160k"},
        {"cli.aac", "-c:a aac -b:a 128k -f adts"},
        {"cli_alac.m4a", "-c:a alac -movflags +faststart"},
    };
    for (const auto& [name, output] : made) {
      const auto file = systemaudio::fixture(name, signal, output);
      server.serveFile(name, file);
      for (const char* seek : {"", " --seek 1", " --seek 1234", " --seek 2999"})
        cases.push_back({name, file.string(), std::string("--f32") + seek});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.options);
    const auto fromDisk = dir / "disk.out", fromHttp = dir / "http.out";
    ASSERT_EQ(cli("decode " + c.options + " '" + c.local + "' -o '" + fromDisk.string() + "'"), 0);
    std::string errors;
    ASSERT_EQ(cli("decode " + c.options + " '" + server.url(c.name) + "' -o '" + fromHttp.string() + "'", &errors), 0)
        << errors;
    EXPECT_GT(testsupport::readBytes(fromDisk).size(), 0u);
    EXPECT_TRUE(testsupport::readBytes(fromHttp) == testsupport::readBytes(fromDisk));
  }
}

TEST_F(NetworkCli, RenderOfAnHttpInputEqualsTheRenderOfTheFile) {
  const auto flac = encodeFlac({"net16", 16, 2, 44100, 100000, ""}, dir);
  server.serveFile("net16.flac", flac.path);
  const auto fromDisk = dir / "disk.wav", fromHttp = dir / "http.wav";
  ASSERT_EQ(cli("render --offline '" + flac.path.string() + "' -o '" + fromDisk.string() + "'"), 0);
  std::string errors;
  ASSERT_EQ(cli("render --offline '" + server.url("net16.flac") + "' -o '" + fromHttp.string() + "'", &errors), 0)
      << errors;
  EXPECT_GT(testsupport::readBytes(fromDisk).size(), 44u);
  EXPECT_TRUE(testsupport::readBytes(fromHttp) == testsupport::readBytes(fromDisk));
}

// libcurl (with its thirty-odd libraries) is loaded once an input is read over http, not at
// start: a decode of a file on disk runs without it, the same decode over http loads it.
TEST_F(NetworkCli, LibcurlIsLoadedOnlyForAnHttpInput) {
  const auto flac = encodeFlac({"lazy16", 16, 2, 44100, 20000, ""}, dir);
  server.serveFile("lazy16.flac", flac.path);
  const auto fromDisk = dir / "disk.out", fromHttp = dir / "http.out";
  // The dynamic loader names every library it maps.
  const std::string traced = "LD_DEBUG=files ";
  std::string disk, http;
  ASSERT_EQ(cli("decode --int '" + flac.path.string() + "' -o '" + fromDisk.string() + "'", &disk, traced), 0) << disk;
  ASSERT_EQ(cli("decode --int '" + server.url("lazy16.flac") + "' -o '" + fromHttp.string() + "'", &http, traced), 0)
      << http;
  ASSERT_NE(disk.find("file=libFLAC"), std::string::npos) << "no loader trace";
  EXPECT_EQ(disk.find("libcurl"), std::string::npos);
  EXPECT_NE(http.find("libcurl.so"), std::string::npos);
  EXPECT_TRUE(testsupport::readBytes(fromHttp) == testsupport::readBytes(fromDisk));
}

// A queue of FLAC files over http renders as the same files on disk do: the second source is
// pre-opened through a network converter and joined to the first without a gap, sample for sample.
TEST_F(NetworkCli, AFlacQueueOverHttpRendersAsTheFilesOnDisk) {
  const auto first = encodeFlac({"first", 16, 2, 44100, 100000, ""}, dir);
  const auto second = encodeFlac({"second", 16, 2, 44100, 70001, "--blocksize=1152"}, dir);
  server.serveFile("first.flac", first.path);
  server.serveFile("second.flac", second.path);
  const auto fromDisk = dir / "disk.wav", fromHttp = dir / "http.wav";
  ASSERT_EQ(cli("render --offline '" + first.path.string() + "' '" + second.path.string() + "' -o '" +
                fromDisk.string() + "'"),
            0);
  std::string errors;
  ASSERT_EQ(cli("render --offline '" + server.url("first.flac") + "' '" + server.url("second.flac") + "' -o '" +
                    fromHttp.string() + "'",
                &errors),
            0)
      << errors;
  const auto disk = testsupport::readBytes(fromDisk);
  EXPECT_GT(disk.size(), 44u + 170001u * 4);
  EXPECT_TRUE(testsupport::readBytes(fromHttp) == disk);
}

// A queue of system-decoded files over http (MP3 with its encoder delay and padding, then AAC
// in MP4 with its edit list) renders as the same files on disk do: each is trimmed to its own
// samples and the second joins the first without a gap or an overlap.
TEST_F(NetworkCli, ASystemDecodedQueueOverHttpRendersAsTheFilesOnDisk) {
  if (!systemaudio::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  const auto first = systemaudio::fixture("queue1.mp3", systemaudio::signalInput(2.3), "-c:a libmp3lame -b:a 192k");
  const auto second =
      systemaudio::fixture("queue2.m4a", systemaudio::signalInput(1.7), "-c:a aac -b:a 160k -movflags +faststart");
  server.serveFile("first.mp3", first);
  server.serveFile("second.m4a", second);
  const auto fromDisk = dir / "disk.wav", fromHttp = dir / "http.wav";
  ASSERT_EQ(cli("render --offline '" + first.string() + "' '" + second.string() + "' -o '" + fromDisk.string() + "'"),
            0);
  std::string errors;
  ASSERT_EQ(cli("render --offline '" + server.url("first.mp3") + "' '" + server.url("second.m4a") + "' -o '" +
                    fromHttp.string() + "'",
                &errors),
            0)
      << errors;
  const auto disk = testsupport::readBytes(fromDisk);
  EXPECT_GT(disk.size(), 44u + 4 * 44100 * 4);
  EXPECT_TRUE(testsupport::readBytes(fromHttp) == disk);
}

TEST_F(NetworkCli, AnUnreachableOrMissingFileFailsInOneLine) {
  for (const std::string& url : {server.url("missing.flac"), std::string("http://127.0.0.1:1/none.flac")}) {
    SCOPED_TRACE(url);
    std::string errors;
    EXPECT_EQ(cli("decode --int '" + url + "' -o '" + (dir / "x.out").string() + "'", &errors), 1) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

}  // namespace
