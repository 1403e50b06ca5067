// engine-cli: a developer harness that drives the engine's pieces from the command line.
//
//   engine-cli decode [--int | --f32] [--seek MS] INPUT -o OUT
//
// decode: opens INPUT (a path or a URL) with the engine's converter and writes its samples
// interleaved to OUT ("-" for standard output): --f32 (default) as float32, --int as
// little-endian signed integers of the source's bit depth right-justified in whole bytes.
// Failures end with one line on standard error and status 1.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DevicesCommand.h"
#include "PlayCommand.h"
#include "RenderCommand.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"

namespace {

constexpr uint32_t kBlockFrames = 4096;
constexpr uint32_t kWaitFrames = 65536;
constexpr auto kStallLimit = std::chrono::seconds(10);

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void usage() {
  std::fprintf(stderr,
               "usage: engine-cli decode [--int | --f32] [--seek MS] INPUT -o OUT\n"
               "       engine-cli render --offline [--rate-list R1,R2,...] [--max-rate M] [--upsampling 0|1|2]\n"
               "                  [--volume V] [--fade] [--eq F:GAIN:BW[,F:GAIN:BW...] [--eq-gain DB] [--balance B]]\n"
               "                  [--surround ROOM [--reverb-blend P]] [--spectrum] [--silent] INPUT...\n"
               "                  -o OUT.wav|OUT.f32\n"
               "       engine-cli devices\n"
               "       engine-cli monitor\n"
               "       engine-cli play [--device NAME] INPUT...\n");
}

platform::Url inputUrl(const std::string& input) {
  if (input.find("://") != std::string::npos) {
    platform::Url url = platform::Url::parse(input);
    if (!url.isValid()) throw Failure("not a valid URL: " + input);
    return url;
  }
  return platform::Url::fileUrl(input);
}

std::string lowercase(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Opens the converter for the URL's kind; libFLAC's own diagnostics are held back so that a
// failure is reported in one line.
std::unique_ptr<OvFlacAudioConverter> openConverter(const platform::Url& url, const std::string& input) {
  if (lowercase(url.pathExtension()) != "flac") throw Failure("no converter for this kind of file: " + input);
  auto converter = std::make_unique<OvFlacAudioConverter>();
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, 2);
  const int result = converter->open(url);
  std::fflush(stderr);
  if (savedStderr >= 0) ::dup2(savedStderr, 2);
  if (devNull >= 0) ::close(devNull);
  if (savedStderr >= 0) ::close(savedStderr);
  if (result != 0) throw Failure("cannot open or decode " + input + " (error " + std::to_string(result) + ")");
  return converter;
}

void putLittleEndian(std::vector<uint8_t>& out, int64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}

int decode(int argc, char** argv) {
  bool asInt = false;
  long long seekMs = -1;
  std::string input, output;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--int") asInt = true;
    else if (a == "--f32") asInt = false;
    else if (a == "--seek" && i + 1 < argc) {
      char* end = nullptr;
      seekMs = std::strtoll(argv[++i], &end, 10);
      if (!end || *end || seekMs < 0 || seekMs > 0xFFFFFFFFll) throw Failure(std::string("bad --seek value: ") + argv[i]);
    } else if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (!a.empty() && a[0] == '-' && a != "-") throw Failure("unknown option: " + a);
    else if (input.empty()) input = a;
    else throw Failure("more than one input: " + a);
  }
  if (input.empty() || output.empty()) {
    usage();
    return 2;
  }

  const platform::Url url = inputUrl(input);
  auto converter = openConverter(url, input);
  tagOvAudioFormat source;
  converter->getInputFormat(&source);
  const uint32_t channels = source.channels;
  const uint32_t bits = source.bitsPerSample;
  // Float carries up to 24 bits exactly; deeper integers are asked for as 32-bit words.
  const bool intWords = asInt && bits > 24;
  OvStreamDescription format;
  if (intWords) {
    OvDescriptionFromSampleFormat(format, source.sampleRate, kOvSampleFormatInt32 | kOvSampleFormatNonInterleavedFlag,
                                  channels);
  } else {
    OvMakeFloatPlanarDescription(&format, source.sampleRate, channels);
  }
  converter->setLooping(false);
  if (!converter->setOutputFormat(format)) throw Failure("cannot decode " + input + " into the engine's format");
  converter->start();
  if (seekMs >= 0) converter->seekTo(uint32_t(seekMs));

  std::FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (!out) throw Failure("cannot write " + output + ": " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(out == stdout ? nullptr : out, std::fclose);

  std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlockFrames));
  auto list = OvAllocateAudioBufferList(channels);
  if (!list) throw Failure("out of memory");
  const uint32_t outBytes = asInt ? (bits + 7) / 8 : 4;
  const double scale = std::ldexp(1.0, int(bits) - 1);
  const int64_t maxValue = (int64_t(1) << (bits - 1)) - 1, minValue = -(int64_t(1) << (bits - 1));
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(kBlockFrames) * channels * 4);
  uint32_t ready = 0;
  for (;;) {
    if (ready == 0) {
      // Wait for many frames at once; then read them in render-sized blocks.
      ready = kWaitFrames;
      if (!converter->waitUntilReadable(ready, kStallLimit)) throw Failure("decoding stalled: " + input);
      if (ready == 0) ready = kBlockFrames;  // at the end: the read reports it
    }
    const uint32_t ask = std::min(ready, kBlockFrames);
    for (uint32_t c = 0; c < channels; ++c) {
      list->mBuffers[c].mNumberChannels = 1;
      list->mBuffers[c].mData = planes[c].data();
      list->mBuffers[c].mDataByteSize = kBlockFrames * 4;
    }
    uint32_t endOfFile = 0;
    const uint32_t frames = converter->read(list.get(), ask, &endOfFile);
    ready -= std::min(ready, frames);
    bytes.clear();
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        if (intWords) {
          int32_t word;
          std::memcpy(&word, reinterpret_cast<const uint8_t*>(planes[c].data()) + size_t(i) * 4, 4);
          putLittleEndian(bytes, int64_t(word) >> (32 - bits), outBytes);
        } else if (asInt) {
          const int64_t v = std::clamp<int64_t>(std::llround(double(planes[c][i]) * scale), minValue, maxValue);
          putLittleEndian(bytes, v, outBytes);
        } else {
          uint32_t word;
          std::memcpy(&word, &planes[c][i], 4);
          putLittleEndian(bytes, word, 4);
        }
      }
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
      throw Failure("cannot write " + output + ": " + std::strerror(errno));
    if (endOfFile || frames == 0) break;
  }
  if (std::fflush(out) != 0) throw Failure("cannot write " + output + ": " + std::strerror(errno));
  converter->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  try {
    const std::string command = argv[1];
    if (command == "decode") return decode(argc, argv);
    if (command == "render") return runRenderCommand(argc, argv);
    if (command == "devices") return runDevicesCommand(argc, argv);
    if (command == "monitor") return runMonitorCommand(argc, argv);
    if (command == "play") return runPlayCommand(argc, argv);
    std::fprintf(stderr, "engine-cli: unknown command: %s\n", command.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine-cli: %s\n", e.what());
    return 1;
  }
}
