// engine-cli: a developer harness that drives the engine's pieces from the command line.
//
//   engine-cli decode [--int | --f32 | --dop] [--dsd-quality 0|1] [--seek MS] INPUT -o OUT
//   engine-cli decode --info INPUT
//
// decode: opens INPUT (a path, a URL, or - for FLAC on standard input) with the engine's
// converter and writes its samples interleaved to OUT ("-" for standard output): --f32
// (default) as float32, --int as little-endian signed integers of the source's bit depth
// right-justified in whole bytes (deeper than 24 bits only from a decoder that gives integers:
// through float they would be rounded, so that is refused).
// Failures end with one line on standard error and status 1; a stream that ends in an error
// (damaged, cut, inconsistent) keeps what was decoded before it in OUT. FLAC files decode with
// the FLAC converter, every other kind (WAV, AIFF, ALAC, AAC, MP3) with the system-decoded file
// converter, DSD files (DSF, DSDIFF) with the DSD converter: --f32 as PCM at its PCM rate (352800
// Hz, 384000 Hz for the 48 kHz family; --dsd-quality 1 for the high-quality path), --dop as DoP
// frames, interleaved 24-bit little-endian samples of 3 bytes each (the later DSD byte, the earlier
// one, the marker), at DSD rate / 16 (one- and two-channel files only). --info prints what the
// converter reports: format, rate, bits, channels, total frames and duration (for DSD also its PCM
// and DoP rates).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DevicesCommand.h"
#include "PlayCommand.h"
#include "RenderCommand.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/convert/OvDSDAudioConverter.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/io/OvFileHandle.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"

namespace {

constexpr uint32_t kBlockFrames = 16384;
constexpr uint32_t kWaitFrames = 65536;
constexpr auto kStallLimit = std::chrono::seconds(10);

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void usage() {
  std::fprintf(stderr,
               "usage: engine-cli decode [--int | --f32 | --dop] [--dsd-quality 0|1] [--seek MS] INPUT -o OUT\n"
               "       engine-cli decode --info INPUT\n"
               "       engine-cli render --offline [--rate-list R1,R2,...] [--max-rate M] [--upsampling 0|1|2]\n"
               "                  [--volume V] [--fade] [--eq F:GAIN:BW[,F:GAIN:BW...] [--eq-gain DB] [--balance B]]\n"
               "                  [--surround ROOM [--reverb-blend P]] [--spectrum] [--silent]\n"
               "                  [--dsd-mode 0|1] [--dsd-quality 0|1] INPUT...\n"
               "                  -o OUT.wav|OUT.f32\n"
               "       engine-cli devices\n"
               "       engine-cli monitor\n"
               "       engine-cli play [--device NAME] [--dsd-mode 0|1] [--dsd-quality 0|1] INPUT...\n");
}

platform::Url inputUrl(const std::string& input) {
  if (input == "-") return platform::Url::fileUrl(OvFileHandle::kStandardInputPath);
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

// Opens the converter for the URL's kind (FLAC, DSD, or the system decoders for anything else);
// the decoders' own diagnostics are held back so that a failure is reported in one line.
std::unique_ptr<IOvAudioConverter> openConverter(const platform::Url& url, const std::string& input) {
  // Standard input carries FLAC.
  const std::string extension = input == "-" ? "flac" : lowercase(url.pathExtension());
  if (extension.empty()) throw Failure("no converter for this kind of file: " + input);
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, 2);
  int result;
  std::unique_ptr<IOvAudioConverter> converter;
  if (OvNetworkConverterFactory::handles(url) && extension != "dsf" && extension != "dff") {
    // FLAC and the system decoders' formats behind http(s): the network converter, in the
    // working format, once it is ready.
    auto network = OvNetworkConverterFactory::create(url);
    auto ready = std::make_shared<std::promise<bool>>();
    result = network->open(
        url, false,
        [](OvNetworkAudioConverter&, const tagOvAudioFormat*, const OvStreamDescription& source,
           OvStreamDescription* delivered) {
          return OvMakeFloatPlanarDescription(delivered, source.mSampleRate, source.mChannelsPerFrame);
        },
        [ready](OvNetworkAudioConverter&, bool ok) { ready->set_value(ok); });
    auto outcome = ready->get_future();
    if (result == 0 && (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready || !outcome.get()))
      result = kOvAudioConverterOpenFileFailed;
    converter = std::move(network);
  } else if (extension == "flac") {
    auto flac = std::make_unique<OvFlacAudioConverter>();
    result = flac->open(url);
    converter = std::move(flac);
  } else if (extension == "dsf" || extension == "dff") {
    auto dsd = std::make_unique<OvDSDAudioConverter>();
    result = dsd->open(url);
    converter = std::move(dsd);
  } else {
    auto system = std::make_unique<OvAppleAudioConverter>();
    result = system->open(url);
    converter = std::move(system);
  }
  std::fflush(stderr);
  if (savedStderr >= 0) ::dup2(savedStderr, 2);
  if (devNull >= 0) ::close(devNull);
  if (savedStderr >= 0) ::close(savedStderr);
  if (result != 0) throw Failure("cannot open or decode " + input + " (error " + std::to_string(result) + ")");
  return converter;
}

void putLittleEndian(uint8_t*& out, int64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) *out++ = uint8_t(uint64_t(value) >> (8 * i));
}

struct DecodeOptions {
  bool asInt = false;
  bool dop = false;
  bool info = false;
  OvDSDQualityMode dsdQuality = OvDSDQualityModeNormal;
  long long seekMs = -1;
  std::string input, output;
};

// Refuses a local input that is not a regular file before anything opens it: a FIFO would
// hold an open until a writer came.
void requireRegularFile(const platform::Url& url, const std::string& input) {
  if (!url.isFileUrl() || input == "-") return;
  std::error_code ec;
  const auto status = std::filesystem::status(url.filePath(), ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Failure("not a regular file: " + input);
}

// Planes to interleaved frames; stereo, the common case, in a loop the compiler vectorises.
void interleave(const std::vector<std::vector<float>>& planes, uint32_t frames, float* out) {
  const size_t channels = planes.size();
  if (channels == 2) {
    const float* left = planes[0].data();
    const float* right = planes[1].data();
    for (uint32_t i = 0; i < frames; ++i) {
      out[2 * size_t(i)] = left[i];
      out[2 * size_t(i) + 1] = right[i];
    }
    return;
  }
  for (uint32_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) out[size_t(i) * channels + c] = planes[c][i];
}

// Pulls the converter to its end in blocks and hands each block's frames to `write`, which
// gets the frames and returns nothing. Waits for many frames at once, so the decode thread
// and this one wake each other rarely.
template <typename Write>
void pullToEnd(IOvAudioConverter& converter, OvAudioBufferList& list, const std::string& input, Write write) {
  uint32_t ready = 0;
  for (;;) {
    if (ready == 0) {
      ready = kWaitFrames;
      if (!converter.waitUntilReadable(ready, kStallLimit)) throw Failure("decoding stalled: " + input);
      if (ready == 0) ready = kBlockFrames;  // at the end: the read reports it
    }
    uint32_t endOfFile = 0;
    const uint32_t frames = converter.read(&list, std::min(ready, kBlockFrames), &endOfFile);
    ready -= std::min(ready, frames);
    if (frames > 0) write(frames);
    if (endOfFile || frames == 0) return;
  }
}

std::FILE* openOutput(const std::string& output) {
  std::FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (!out) throw Failure("cannot write " + output + ": " + std::strerror(errno));
  // Every write is a whole block: unbuffered, each goes out in one system call, where a stdio
  // buffer would split it into a small write and the rest.
  std::setvbuf(out, nullptr, _IONBF, 0);
  return out;
}

// DSD: DoP frames as the converter packs them, or PCM at its PCM rate, interleaved float32.
int decodeDSD(OvDSDAudioConverter& converter, const DecodeOptions& o) {
  tagOvAudioFormat source;
  converter.getInputFormat(&source);
  const uint32_t channels = source.channels;
  if (o.asInt) throw Failure("DSD decodes with --f32 or --dop, not --int");
  converter.setLooping(false);
  converter.setDSDMode(o.dop ? OvDSDModeDoP : OvDSDModePCM);
  if (o.dop && converter.getDSDMode() != OvDSDModeDoP)
    throw Failure("DoP carries one or two channels; " + o.input + " has " + std::to_string(channels));
  converter.setDSDQualityMode(o.dsdQuality);
  converter.setOutputFormat({});
  converter.start();
  if (o.seekMs >= 0) converter.seekTo(uint32_t(o.seekMs));

  std::FILE* out = openOutput(o.output);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(out == stdout ? nullptr : out, std::fclose);
  auto writeBytes = [&](const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, out) != bytes) throw Failure("cannot write " + o.output + ": " + std::strerror(errno));
  };
  if (o.dop) {
    std::vector<uint8_t> block(size_t(kBlockFrames) * channels * 3);
    auto list = OvAllocateAudioBufferList(1);
    if (!list) throw Failure("out of memory");
    list->mBuffers[0] = {channels, uint32_t(block.size()), block.data()};
    pullToEnd(converter, *list, o.input, [&](uint32_t frames) { writeBytes(block.data(), size_t(frames) * channels * 3); });
  } else {
    std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlockFrames));
    auto list = OvAllocateAudioBufferList(channels);
    if (!list) throw Failure("out of memory");
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, kBlockFrames * 4, planes[c].data()};
    std::vector<float> block(size_t(kBlockFrames) * channels);
    pullToEnd(converter, *list, o.input, [&](uint32_t frames) {
      interleave(planes, frames, block.data());
      writeBytes(block.data(), size_t(frames) * channels * 4);
    });
  }
  if (std::fflush(out) != 0) throw Failure("cannot write " + o.output + ": " + std::strerror(errno));
  const bool failed = converter.hasFailed();
  converter.close();
  if (failed) throw Failure("cannot decode " + o.input + ": the stream is damaged or cut short");
  return 0;
}

int decode(int argc, char** argv) {
  DecodeOptions o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--int") o.asInt = true, o.dop = false;
    else if (a == "--info") o.info = true;
    else if (a == "--f32") o.asInt = false, o.dop = false;
    else if (a == "--dop") o.dop = true, o.asInt = false;
    else if (a == "--dsd-quality" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value != "0" && value != "1") throw Failure("--dsd-quality takes 0 or 1, not " + value);
      o.dsdQuality = value == "1" ? OvDSDQualityModeHigh : OvDSDQualityModeNormal;
    }
    else if (a == "--seek" && i + 1 < argc) {
      char* end = nullptr;
      o.seekMs = std::strtoll(argv[++i], &end, 10);
      if (!end || *end || o.seekMs < 0 || o.seekMs > 0xFFFFFFFFll) throw Failure(std::string("bad --seek value: ") + argv[i]);
    } else if (a == "-o" && i + 1 < argc) o.output = argv[++i];
    else if (!a.empty() && a[0] == '-' && a != "-") throw Failure("unknown option: " + a);
    else if (o.input.empty()) o.input = a;
    else throw Failure("more than one input: " + a);
  }
  if (o.input.empty() || (o.output.empty() && !o.info)) {
    usage();
    return 2;
  }

  // A pipe cannot seek.
  if (o.input == "-" && o.seekMs >= 0) throw Failure("--seek needs a file, not standard input");
  const platform::Url url = inputUrl(o.input);
  requireRegularFile(url, o.input);
  auto converter = openConverter(url, o.input);
  tagOvAudioFormat source;
  converter->getInputFormat(&source);
  const uint32_t channels = source.channels;
  const uint32_t bits = source.bitsPerSample;
  auto* dsd = dynamic_cast<OvDSDAudioConverter*>(converter.get());
  if (o.info) {
    const char* names[] = {"unknown", "PCM", "ALAC", "AAC", "MP3", "FLAC", "DSD"};
    const int type = converter->getAudioFileFormatType();
    const uint64_t frames = converter->getTotalFrames();
    std::printf("format: %s\nrate: %u\nbits: %u\nchannels: %u\ntotal frames: %llu\nduration: %.3f s\n",
                type >= 0 && type <= 6 ? names[type] : names[0], source.sampleRate, bits, channels,
                static_cast<unsigned long long>(frames),
                source.sampleRate ? double(frames) / source.sampleRate : 0.0);
    if (dsd) std::printf("pcm rate: %u\ndop rate: %u\n", dsd->getPCMRate(), dsd->getDoPRate());
    converter->close();
    return 0;
  }
  if (o.dop && !dsd) throw Failure("--dop needs a DSD file (dsf, dff)");
  if (dsd) return decodeDSD(*dsd, o);
  // Output is written as the converter lays it out (interleaved, little-endian, as this
  // machine stores it).
  static_assert(std::endian::native == std::endian::little);
  if (o.asInt && (bits == 0 || bits > 32)) throw Failure("--int needs samples of a bit depth; " + o.input + " has none");
  converter->setLooping(false);
  // Nothing here plays while decoding: FLAC decodes in the reads on this thread, with no
  // thread to hand frames over.
  if (auto* flac = dynamic_cast<OvFlacAudioConverter*>(converter.get())) flac->setDecodeInRead(true);
  // Integers come straight from a decoder that gives them: 16, 24 and 32 bits in their own
  // width, ready to write; other depths (8-bit words are unsigned) as 32-bit words to shift
  // down. Only a decoder that gives float goes through float, exact up to 24 bits.
  const bool wholeBytes = bits == 16 || bits == 24 || bits == 32;
  OvStreamDescription format;
  bool intDirect = false;
  if (o.asInt) {
    OvDescriptionFromSampleFormat(format, source.sampleRate,
                                  wholeBytes ? OvIntegerSampleFormat(bits) : kOvSampleFormatInt32, channels);
    intDirect = converter->setOutputFormat(format);
  } else {
    OvDescriptionFromSampleFormat(format, source.sampleRate, kOvSampleFormatFloat32Planar & ~kOvSampleFormatNonInterleavedFlag,
                                  channels);
  }
  // The system-decoded file converter delivers only the working format: other layouts are made
  // here from it.
  const bool planarFallback = !intDirect && (o.asInt || !converter->setOutputFormat(format));
  if (planarFallback && o.asInt && bits > 24)
    throw Failure("--int cannot deliver the " + std::to_string(bits) + "-bit integers of " + o.input +
                  ": its decoder gives float, exact to 24 bits; use --f32");
  if (planarFallback) {
    OvMakeFloatPlanarDescription(&format, source.sampleRate, channels);
    if (!converter->setOutputFormat(format)) throw Failure("cannot decode " + o.input + " into the engine's format");
  }
  converter->start();
  if (o.seekMs >= 0) converter->seekTo(uint32_t(o.seekMs));

  std::FILE* out = openOutput(o.output);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(out == stdout ? nullptr : out, std::fclose);
  auto writeBytes = [&](const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, out) != bytes) throw Failure("cannot write " + o.output + ": " + std::strerror(errno));
  };

  if (!o.asInt && planarFallback) {
    std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlockFrames));
    auto list = OvAllocateAudioBufferList(channels);
    if (!list) throw Failure("out of memory");
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, kBlockFrames * 4, planes[c].data()};
    std::vector<float> block(size_t(kBlockFrames) * channels);
    pullToEnd(*converter, *list, o.input, [&](uint32_t frames) {
      interleave(planes, frames, block.data());
      writeBytes(block.data(), size_t(frames) * channels * 4);
    });
  } else if (!o.asInt) {
    std::vector<float> block(size_t(kBlockFrames) * channels);
    auto list = OvAllocateAudioBufferList(1);
    if (!list) throw Failure("out of memory");
    list->mBuffers[0] = {channels, uint32_t(block.size() * sizeof(float)), block.data()};
    pullToEnd(*converter, *list, o.input, [&](uint32_t frames) { writeBytes(block.data(), size_t(frames) * channels * 4); });
  } else if (intDirect) {
    const uint32_t outBytes = (bits + 7) / 8;
    const uint32_t wordBytes = wholeBytes ? outBytes : 4;
    std::vector<uint8_t> words(size_t(kBlockFrames) * channels * wordBytes);
    auto list = OvAllocateAudioBufferList(1);
    if (!list) throw Failure("out of memory");
    list->mBuffers[0] = {channels, uint32_t(words.size()), words.data()};
    pullToEnd(*converter, *list, o.input, [&](uint32_t frames) {
      const size_t samples = size_t(frames) * channels;
      if (wholeBytes) return writeBytes(words.data(), samples * outBytes);
      // Left-justified words to right-justified samples, packed in place.
      uint8_t* p = words.data();
      for (size_t i = 0; i < samples; ++i) {
        int32_t word;
        std::memcpy(&word, words.data() + i * 4, 4);
        putLittleEndian(p, int64_t(word) >> (32 - bits), outBytes);
      }
      writeBytes(words.data(), samples * outBytes);
    });
  } else {
    std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlockFrames));
    auto list = OvAllocateAudioBufferList(channels);
    if (!list) throw Failure("out of memory");
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, kBlockFrames * 4, planes[c].data()};
    const uint32_t outBytes = (bits + 7) / 8;
    const double scale = std::ldexp(1.0, int(std::max<uint32_t>(bits, 1)) - 1);
    const int64_t maxValue = (int64_t(1) << (bits - 1)) - 1, minValue = -(int64_t(1) << (bits - 1));
    std::vector<uint8_t> bytes(size_t(kBlockFrames) * channels * 4);
    pullToEnd(*converter, *list, o.input, [&](uint32_t frames) {
      uint8_t* p = bytes.data();
      for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
          putLittleEndian(p, std::clamp<int64_t>(std::llround(double(planes[c][i]) * scale), minValue, maxValue),
                          outBytes);
      writeBytes(bytes.data(), size_t(p - bytes.data()));
    });
  }
  if (std::fflush(out) != 0) throw Failure("cannot write " + o.output + ": " + std::strerror(errno));
  // What was decoded before the error stays written.
  const bool failed = converter->hasFailed();
  converter->close();
  if (failed) throw Failure("cannot decode " + o.input + ": the stream is damaged or cut short");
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
