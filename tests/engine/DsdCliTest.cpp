// engine-cli with DSD files, driven as a developer would: decode --dop against an independent
// DoP packer, decode --f32 of sigma-delta tones, render with the DSD options, and play into an
// ALSA file PCM that stands in for a DoP DAC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using dsdtest::Bytes;

const std::string kCli = std::string(testsupport::binaryDir()) + "/tools/engine-cli/engine-cli";

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun cli(const std::string& args, const std::string& environment = "") {
  const auto out = testsupport::testHome() / "cli-stdout.txt";
  const auto err = testsupport::testHome() / "cli-stderr.txt";
  const int raw = std::system((environment + " '" + kCli + "' " + args + " > '" + out.string() + "' 2> '" +
                               err.string() + "'")
                                  .c_str());
  const Bytes o = testsupport::readBytes(out), e = testsupport::readBytes(err);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A capture mapped, not read: the play test's device capture runs to hundreds of megabytes,
// whose copy and zeroing cost most of that test's time under the sanitizers.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(mapped);
        size_ = size_t(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

Bytes randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

// DoP written out without the engine: per frame and channel the later DSD byte, the earlier one
// and the marker, markers alternating from 0x05; an odd last byte is dropped.
Bytes referenceDoP(const std::vector<Bytes>& channels, size_t fromByte = 0) {
  Bytes out;
  uint8_t marker = 0x05;
  for (size_t i = fromByte; i + 1 < channels[0].size(); i += 2) {
    for (const Bytes& channel : channels) {
      out.push_back(channel[i + 1]);
      out.push_back(channel[i]);
      out.push_back(marker);
    }
    marker = marker == 0x05 ? 0xFA : 0x05;
  }
  return out;
}

class DsdCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kCli)) << "build the engine-cli target first";
    dir = testsupport::makeTempDir("dsdcli");
  }
  std::filesystem::path dir;
};

TEST_F(DsdCli, DecodeDopEqualsTheReferencePacker) {
  for (uint32_t rate : {2822400u, 5644800u, 11289600u}) {
    for (uint32_t channels : {1u, 2u}) {
      std::vector<Bytes> data;
      for (uint32_t c = 0; c < channels; ++c) data.push_back(randomBytes(2 * 4096 + 777, rate / 1000 + c));
      const auto dsf = dir / "a.dsf", dff = dir / "a.DFF", out = dir / "out.dop";
      dsdtest::writeFile(dff, dsdtest::makeDSDIFF(data, {.samplingFrequency = rate}));
      dsdtest::DsfOptions options;
      options.samplingFrequency = rate;
      dsdtest::writeFile(dsf, dsdtest::makeDSF(data, options));
      for (const auto& file : {dsf, dff}) {
        SCOPED_TRACE(file.string() + " " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
        const CliRun r = cli("decode --dop " + quoted(file) + " -o " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(testsupport::readBytes(out) == referenceDoP(data));
      }
      // A seek lands on the exact byte (DSDIFF) or on the start of its block (DSF, read in
      // whole blocks).
      const uint32_t seekMs = 10 * 2822400 / rate;
      for (const auto& file : {dsf, dff}) {
        SCOPED_TRACE(file.string() + " seek " + std::to_string(seekMs));
        const CliRun r = cli("decode --dop --seek " + std::to_string(seekMs) + " " + quoted(file) + " -o " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t exact = size_t(uint64_t(seekMs) * rate / 8000);
        EXPECT_TRUE(testsupport::readBytes(out) == referenceDoP(data, file == dsf ? exact - exact % 4096 : exact));
      }
    }
  }
}

// DSF block sizes DoP cannot split evenly (odd, down to one byte) carry the odd byte into the
// next frame: every byte reaches the output in order, as the reference packer has them.
TEST_F(DsdCli, DecodeDopOfOddBlockSizesKeepsEveryByte) {
  const std::vector<Bytes> data = {randomBytes(3 * 4096 + 333, 21), randomBytes(3 * 4096 + 333, 22)};
  for (const uint32_t blockSize : {4095u, 1u, 7u}) {
    SCOPED_TRACE(blockSize);
    dsdtest::DsfOptions options;
    options.blockSize = blockSize;
    const auto dsf = dir / "odd.dsf", out = dir / "odd.dop";
    dsdtest::writeFile(dsf, dsdtest::makeDSF(data, options));
    const CliRun r = cli("decode --dop " + quoted(dsf) + " -o " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testsupport::readBytes(out) == referenceDoP(data));
  }
}

// A download of a DSD file that ends inside its sound data (the connection dropped, or the body
// ended early without a length) fails with status 1, and nothing in what was written is
// made-up: the file is all DSD silence (0x69), so a zero byte could only be padding, which
// in DoP would reach the DAC as full-scale DC.
TEST_F(DsdCli, DecodeOfACutDownloadFailsWithoutZeroPadding) {
  const std::vector<Bytes> data = {Bytes(6 * 4096 + 10, 0x69), Bytes(6 * 4096 + 10, 0x69)};
  const Bytes dsf = dsdtest::makeDSF(data), dff = dsdtest::makeDSDIFF(data);
  struct Case {
    std::string name;
    bool dropped;  // else: the body ends early, without a length
  };
  for (const auto& [name, file] : {std::pair{std::string("a.dsf"), dsf}, std::pair{std::string("a.dff"), dff}}) {
    for (const Case& c : {Case{"dropped", true}, Case{"ended without a length", false}}) {
      for (const char* mode : {"--dop", "--f32"}) {
        SCOPED_TRACE(name + ", " + c.name + ", " + mode);
        FakeHttpServer server;
        FakeHttpServer::Faults faults;
        const uint64_t cut = file.size() / 2 + 5;
        if (c.dropped) {
          server.serve(name, file);
          faults.dropAt = cut;
        } else {
          server.serve(name, Bytes(file.begin(), file.begin() + ptrdiff_t(cut)));
          faults.noLength = true;
        }
        server.setFaults(faults);
        const auto out = dir / "cut.out";
        std::filesystem::remove(out);
        const CliRun r = cli(std::string("decode ") + mode + " '" + server.url(name) + "' -o " + quoted(out));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
        const Bytes written = testsupport::readBytes(out);
        if (std::string(mode) == "--dop") {
          EXPECT_LT(written.size(), (data[0].size() / 2) * 6);
          for (size_t i = 0; i < written.size(); ++i)
            if (written[i] == 0x00) {
              ADD_FAILURE() << "zero byte at " << i;
              break;
            }
        }
      }
    }
  }
}

TEST_F(DsdCli, DecodeF32GivesTheToneAtThePcmRate) {
  struct Case {
    uint32_t dsdRate;
    uint32_t pcmRate;
    const char* quality;
  };
  for (const Case& c : {Case{2822400, 352800, "0"}, Case{5644800, 352800, "1"}, Case{6144000, 384000, "0"}}) {
    SCOPED_TRACE(c.dsdRate);
    const Bytes tone = dsdtest::sineDSD(1000.0, 0.5, c.dsdRate, c.dsdRate / 8 / 3);
    const auto file = dir / "tone.dff", out = dir / "tone.f32";
    dsdtest::writeFile(file, dsdtest::makeDSDIFF({tone}, {.samplingFrequency = c.dsdRate}));
    const CliRun info = cli("decode --info " + quoted(file));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("format: DSD"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("pcm rate: " + std::to_string(c.pcmRate)), std::string::npos) << info.out;
    const CliRun r = cli("decode --f32 --dsd-quality " + std::string(c.quality) + " " + quoted(file) + " -o " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes bytes = testsupport::readBytes(out);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    ASSERT_EQ(samples.size(), size_t(c.pcmRate / 3));
    const auto result = dsdtest::analyseTone(std::span<const float>(samples).subspan(4096), c.pcmRate);
    EXPECT_NEAR(20 * std::log10(result.amplitude / 0.5), 0.0, 0.01);
    EXPECT_NEAR(result.frequencyHz, 1000.0, 0.5);
    EXPECT_GT(result.snrDb, 100.0);
  }
}

TEST_F(DsdCli, BadDsdRequestsFailInOneLine) {
  std::vector<Bytes> six(6, Bytes(4096, 0x69));
  const auto file = dir / "six.dsf", out = dir / "x";
  dsdtest::writeFile(file, dsdtest::makeDSF(six));
  struct Case {
    std::string args;
    std::string says;
  };
  for (const Case& c : {Case{"decode --dop " + quoted(file) + " -o " + quoted(out), "one or two channels"},
                        Case{"decode --int " + quoted(file) + " -o " + quoted(out), "--f32 or --dop"},
                        Case{"decode --dsd-quality 2 " + quoted(file) + " -o " + quoted(out), "0 or 1"},
                        Case{"play --device null --dsd-mode 3 " + quoted(file), "0 or 1"},
                        Case{"render --offline --dsd-quality x " + quoted(file) + " -o " + quoted(dir / "o.wav"),
                             "0 or 1"}}) {
    SCOPED_TRACE(c.args);
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Render takes the DSD options: a DSD128 tone renders as PCM through either quality, at the PCM
// rate, or at a listed rate when DoP was asked for but its rate (352800) is not listed.
TEST_F(DsdCli, RenderPlaysDsdAsPcm) {
  const Bytes tone = dsdtest::sineDSD(1000.0, 0.5, 5644800, 5644800 / 8 / 4);
  const auto file = dir / "tone.dsf", out = dir / "tone.f32";
  dsdtest::DsfOptions options;
  options.samplingFrequency = 5644800;
  dsdtest::writeFile(file, dsdtest::makeDSF({tone, tone}, options));
  struct Case {
    std::string options;
    uint32_t rate;
  };
  for (const Case& c : {Case{"--dsd-mode 0 --dsd-quality 0", 352800}, Case{"--dsd-mode 0 --dsd-quality 1", 352800},
                        Case{"--dsd-mode 1 --rate-list 176400", 176400}}) {
    SCOPED_TRACE(c.options);
    const CliRun r = cli("render --offline " + c.options + " " + quoted(file) + " -o " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("at " + std::to_string(c.rate) + " Hz"), std::string::npos) << r.err;
    const Bytes bytes = testsupport::readBytes(out);
    std::vector<float> left(bytes.size() / 8);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + i * 8, 4);
    ASSERT_GE(left.size(), size_t(c.rate / 8));
    const auto result = dsdtest::analyseTone(std::span<const float>(left).subspan(4096), c.rate);
    EXPECT_NEAR(result.frequencyHz, 1000.0, 0.5);
    EXPECT_NEAR(20 * std::log10(result.amplitude / 0.5), 0.0, 0.05);
  }
  // The 48 kHz family renders from 384000 Hz: the tone keeps its pitch.
  const Bytes tone48 = dsdtest::sineDSD(1000.0, 0.5, 6144000, 6144000 / 8 / 4);
  const auto file48 = dir / "tone48.dff";
  dsdtest::writeFile(file48, dsdtest::makeDSDIFF({tone48}, {.samplingFrequency = 6144000}));
  {
    const CliRun r = cli("render --offline " + quoted(file48) + " -o " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("at 384000 Hz"), std::string::npos) << r.err;
    const Bytes bytes = testsupport::readBytes(out);
    std::vector<float> left(bytes.size() / 8);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + i * 8, 4);
    ASSERT_GE(left.size(), 384000u / 8);
    EXPECT_NEAR(dsdtest::analyseTone(std::span<const float>(left).subspan(4096), 384000).frequencyHz, 1000.0, 0.5);
  }
  // DoP goes to a device, never into a PCM file.
  const CliRun r = cli("render --offline --dsd-mode 1 " + quoted(file) + " -o " + quoted(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DoP output goes to a device"), std::string::npos) << r.err;
}

// Through play into an ALSA file PCM (a DAC that takes DoP at DSD rate / 16): the device gets
// idle frames, then exactly the reference packer's frames, then idle frames, with markers
// alternating over the whole capture.
TEST_F(DsdCli, PlayDeliversTheDopFramesToTheDevice) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    std::vector<Bytes> data;
    for (uint32_t c = 0; c < channels; ++c) data.push_back(randomBytes(5 * 4096 + 1001, 40 + c));
    const auto file = dir / "play.dff", capture = dir / "device.raw", config = dir / "asoundrc";
    std::filesystem::remove(capture);
    dsdtest::writeFile(file, dsdtest::makeDSDIFF(data));
    std::ofstream(config) << "pcm.dac { type file slave.pcm { type null } file \"" << capture.string()
                          << "\" format raw }\n";
    const CliRun r = cli("play --device dac --dsd-mode 1 " + quoted(file), "ALSA_CONFIG_PATH=" + quoted(config));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("176400 Hz"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("direct"), std::string::npos) << r.out;
    // The device's container: 3 bytes, or 4 with the DoP word in the top 24 bits.
    const uint32_t sampleBytes = r.out.find("S24_3LE") != std::string::npos ? 3 : 4;
    const MappedFile raw(capture);
    ASSERT_TRUE(raw.data() != nullptr || raw.size() == 0) << capture;
    const size_t frameBytes = size_t(sampleBytes) * channels;
    ASSERT_EQ(raw.size() % frameBytes, 0u);
    const size_t frames = raw.size() / frameBytes;
    // This file device takes periods as fast as they come, so the idle tail after the file's
    // frames runs to hundreds of megabytes: frames are checked one by one up to the file's last,
    // and the tail as a repeat of its first two frames.
    const uint8_t* const base = raw.data() + (sampleBytes - 3);
    auto sample = [base, frameBytes, sampleBytes](size_t frame, uint32_t c, uint32_t byte) {
      return base[frame * frameBytes + c * sampleBytes + byte];
    };
    auto idle = [&](size_t f) {
      for (uint32_t c = 0; c < channels; ++c)
        if (sample(f, c, 0) != 0xAA || sample(f, c, 1) != 0xAA) return false;
      return true;
    };
    const Bytes expected = referenceDoP(data);
    const size_t expectedFrames = expected.size() / (3 * channels);
    auto isNext = [&](size_t f, size_t next) {
      for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t b = 0; b < 2; ++b)
          if (sample(f, c, b) != expected[(next * channels + c) * 3 + b]) return false;
      return true;
    };
    // Markers alternate over the whole capture and agree across channels; every frame of the
    // file arrives, in order, with only idle frames before, between and after them.
    size_t next = 0, f = 0;
    uint8_t previous = 0;
    const size_t checkedUpTo = [&] {
      for (; f < frames; ++f) {
        if (next == expectedFrames && f >= 2 && frames - f >= 2 && idle(f - 1) && idle(f - 2)) return f;
        const uint8_t marker = sample(f, 0, 2);
        if ((marker != 0x05 && marker != 0xFA) || marker == previous) return f;
        for (uint32_t c = 1; c < channels; ++c)
          if (sample(f, c, 2) != marker) return f;
        previous = marker;
        if (next < expectedFrames && isNext(f, next))
          ++next;
        else if (!idle(f))
          return f;
      }
      return f;
    }();
    ASSERT_EQ(next, expectedFrames) << "frames of the file that never arrived; frame " << checkedUpTo
                                    << " is neither idle nor the file's frame " << next
                                    << ", or breaks the markers";
    // The rest repeats the last two idle frames, whose markers alternate.
    const size_t tailStart = checkedUpTo - std::min<size_t>(checkedUpTo, 2);
    const size_t patternBytes = 2 * frameBytes;
    Bytes block;
    for (int i = 0; i < 4096; ++i)
      block.insert(block.end(), raw.data() + tailStart * frameBytes, raw.data() + tailStart * frameBytes + patternBytes);
    for (size_t at = checkedUpTo * frameBytes; at < raw.size(); at += block.size()) {
      const size_t length = std::min(block.size(), raw.size() - at);
      ASSERT_EQ(std::memcmp(raw.data() + at, block.data(), length), 0)
          << "the idle tail from frame " << at / frameBytes << " is not idle or breaks the markers";
    }
  }
}

}  // namespace
