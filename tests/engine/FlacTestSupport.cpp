/*
 * Makes FLAC files with known samples by running the flac command-line tool, and decodes them
 * through OvFlacAudioConverter back to integers that can be compared exactly. encodeFlac computes
 * the signal, writes it as raw or WAVE input and keeps the samples beside the path of the result.
 * openForInts chooses the output format by bit depth, and readAll must be given the same depth
 * because it reverses that choice. For variable block sizes, the same signal is encoded once per
 * size, libFLAC locates the frames, and chosen frames are joined under rewritten headers and
 * checksums.
 */
#include "engine/FlacTestSupport.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/pcm/OvAudioBufferList.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace flactest {

// Depends on nothing but its arguments, so separate encodings of one spec hold identical audio. At
// 16 bits the range is -32768 to 32767. On frame 7 channel 0 gets the maximum and channel 1 the
// minimum, and frame 8 swaps them, so a stereo difference reaches 65535, which needs 17 bits.
int32_t signalSample(uint32_t bits, uint32_t channel, uint64_t frame) {
  const int64_t maxValue = (int64_t(1) << (bits - 1)) - 1;
  const int64_t minValue = -(int64_t(1) << (bits - 1));
  // Extremes now and then, so every bit of the range is exercised.
  if (frame % 4999 == 7) return int32_t(channel % 2 ? minValue : maxValue);
  if (frame % 4999 == 8) return int32_t(channel % 2 ? maxValue : minValue);
  const double tone = 0.6 * std::sin(double(frame) * (0.01 + 0.003 * channel));
  // The noise is a hash of frame and channel, so any sample can be computed without the ones
  // before it; the unsigned products wrap by design. Noise stays within 0.3 and the tone within
  // 0.6, so their sum never exceeds 0.9 of full scale.
  uint64_t x = (frame + 1) * 6364136223846793005ull + (channel + 1) * 1442695040888963407ull;
  x ^= x >> 29;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 32;
  const double noise = (double(x % 2001) - 1000.0) / 1000.0 * 0.3;
  const int64_t v = std::llround((tone + noise) * double(maxValue));
  return int32_t(std::clamp(v, minValue, maxValue));
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // The exit code has meaning only after a normal exit; a command ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives interleaved little-endian samples in the fewest whole bytes: -2 at 24 bits becomes FE FF
// FF. A start frame past the end gives an empty result.
std::vector<uint8_t> EncodedFlac::rawBytes(uint64_t fromFrame) const {
  const uint32_t bytes = (spec.bits + 7) / 8;
  const size_t first = std::min<size_t>(samples.size(), size_t(fromFrame) * spec.channels);
  // Through plain pointers: per-byte push_back was a good part of the FLAC tests' time in the
  // unoptimised test build.
  std::vector<uint8_t> out((samples.size() - first) * bytes);
  uint8_t* to = out.data();
  const int32_t* from = samples.data();
  for (size_t i = first; i < samples.size(); ++i)
    for (uint32_t b = 0; b < bytes; ++b) *to++ = uint8_t(uint32_t(from[i]) >> (8 * b));
  return out;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of this statement, so the data is flushed before a
  // command opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) { return testsupport::readBytes(path); }

// A zero field in the patch leaves that property alone. The failed assertion returns from this
// function only, so a caller carries on with an unchanged buffer.
void patchStreamInfo(std::vector<uint8_t>& flac, const StreamInfoPatch& patch) {
  // "fLaC", a 4-byte block header, then STREAMINFO: min and max block size (16 bits each) at
  // 8 and 10, frame sizes, then rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits).
  ASSERT_GE(flac.size(), 42u);
  if (patch.maxBlockSize) {
    flac[8] = flac[10] = uint8_t(patch.maxBlockSize >> 8);
    flac[9] = flac[11] = uint8_t(patch.maxBlockSize);
  }
  // This byte also holds the low four bits of the rate and the top bit of the depth; mask 0xF1
  // keeps both. Two channels store 1, shifted to 0x02.
  if (patch.channels) flac[20] = uint8_t((flac[20] & 0xF1) | ((patch.channels - 1) << 1));
  if (patch.bits) {
    // The five bits straddle two bytes. For 24 bits, 23 is binary 10111: the leading 1 ends byte
    // 20 and 0111 becomes the high half of byte 21, whose low half belongs to the sample count.
    const uint32_t b = patch.bits - 1;
    flac[20] = uint8_t((flac[20] & 0xFE) | (b >> 4));
    flac[21] = uint8_t((flac[21] & 0x0F) | ((b & 0x0F) << 4));
  }
}

namespace {

void put(std::vector<uint8_t>& v, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(value >> (8 * i)));
}

// WAVE_FORMAT_EXTENSIBLE with valid bits below the container: flac encodes the true depth.
std::vector<uint8_t> waveExtensible(const EncodedFlac& f) {
  const uint32_t container = (f.spec.bits + 7) / 8;
  // Valid bits sit at the top of the container: 20-bit samples take 3 bytes and move up by 4.
  const uint32_t shift = container * 8 - f.spec.bits;
  std::vector<uint8_t> data;
  for (int32_t s : f.samples) {
    uint32_t v = uint32_t(s) << shift;
    if (container == 1) v ^= 0x80;  // 8-bit WAVE data is unsigned
    put(data, v, int(container));
  }
  const uint32_t channels = f.spec.channels, rate = f.spec.rate;
  std::vector<uint8_t> w;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(uint8_t(t[i]));
  };
  tag("RIFF");
  // Counts what follows this field: the WAVE tag, the fmt header and its 40 bytes, the data header
  // and the samples.
  put(w, uint32_t(4 + 8 + 40 + 8 + data.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(w, 40, 4);
  put(w, 0xFFFE, 2);
  put(w, channels, 2);
  put(w, rate, 4);
  put(w, rate * channels * container, 4);
  put(w, channels * container, 2);
  put(w, container * 8, 2);
  // The extension is 22 bytes: 2 for valid bits, 4 for the speaker mask and 16 for the GUID. With
  // the 18 before it, that makes the 40 declared above.
  put(w, 22, 2);
  put(w, f.spec.bits, 2);
  put(w, 0, 4);  // no speaker positions
  const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  w.insert(w.end(), pcmGuid, pcmGuid + 16);
  tag("data");
  put(w, uint32_t(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

}  // namespace

// The paths are wrapped in single quotes for the shell, so neither folder nor name may contain
// one; flacOptions goes in unquoted so that it splits into separate options. A failed command
// fails the test, but the result is still returned.
EncodedFlac encodeFlac(const FlacSpec& spec, const std::filesystem::path& folder) {
  EncodedFlac f;
  f.spec = spec;
  f.path = folder / (spec.name + ".flac");
  f.samples.resize(size_t(spec.frames) * spec.channels);
  for (uint64_t i = 0; i < spec.frames; ++i)
    for (uint32_t c = 0; c < spec.channels; ++c) f.samples[size_t(i) * spec.channels + c] = signalSample(spec.bits, c, i);

  // Raw input gets its format from the command line. Other depths, such as 20 bits, need a WAVE
  // header to state the valid bits.
  const bool rawInput = spec.bits % 8 == 0;
  std::string command;
  if (rawInput) {
    const auto raw = folder / (spec.name + ".raw");
    writeFile(raw, f.rawBytes());
    const std::string format = " --force-raw-format --endian=little --sign=signed --channels=" +
                               std::to_string(spec.channels) + " --bps=" + std::to_string(spec.bits) +
                               " --sample-rate=" + std::to_string(spec.rate) + " ";
    // Here flac reads a pipe and cannot learn the length in advance. The status checked below is
    // that of flac, the last command in the pipe.
    if (spec.pipe)
      command = "cat '" + raw.string() + "' | flac -s" + format + spec.flacOptions + " - -c > '" + f.path.string() + "' 2>/dev/null";
    else
      command = "flac -s -f" + format + spec.flacOptions + " -o '" + f.path.string() + "' '" + raw.string() + "'";
  } else {
    EXPECT_FALSE(spec.pipe) << "pipes carry raw input only";
    const auto wav = folder / (spec.name + ".wav");
    writeFile(wav, waveExtensible(f));
    command = "flac -s -f --channel-map=none " + spec.flacOptions + " -o '" + f.path.string() + "' '" + wav.string() + "'";
  }
  EXPECT_EQ(run(command), 0) << command;
  return f;
}

bool openForInts(OvFlacAudioConverter& converter, const std::filesystem::path& path, bool decodeInRead) {
  if (converter.open(platform::Url::fileUrl(path)) != 0) return false;
  converter.setDecodeInRead(decodeInRead);
  tagOvAudioFormat source;
  converter.getInputFormat(&source);
  OvStreamDescription format;
  // A float has 24 significant bits, so it carries samples up to that depth exactly; deeper ones
  // must come out as integers.
  if (source.bitsPerSample > 24)
    OvDescriptionFromSampleFormat(format, source.sampleRate, kOvSampleFormatInt32 | kOvSampleFormatNonInterleavedFlag,
                                  source.channels);
  else
    OvMakeFloatPlanarDescription(&format, source.sampleRate, source.channels);
  return converter.setOutputFormat(format);
}

Decoded readAll(OvFlacAudioConverter& converter, uint32_t bits, uint32_t channels, uint64_t maxFrames) {
  constexpr uint32_t kBlock = 4096;
  Decoded out;
  std::vector<std::vector<float>> planes(channels, std::vector<float>(kBlock));
  auto list = OvAllocateAudioBufferList(channels);
  const double scale = std::ldexp(1.0, int(bits) - 1);
  uint64_t frames = 0;
  while (frames < maxFrames) {
    uint32_t ask = uint32_t(std::min<uint64_t>(kBlock, maxFrames - frames));
    if (!converter.waitUntilReadable(ask, std::chrono::seconds(20))) {
      out.stalled = true;
      break;
    }
    if (ask == 0) ask = kBlock;
    // Set afresh for each block, in case the previous read left its delivered size in the list.
    for (uint32_t c = 0; c < channels; ++c) {
      list->mBuffers[c].mNumberChannels = 1;
      list->mBuffers[c].mData = planes[c].data();
      list->mBuffers[c].mDataByteSize = kBlock * 4;
    }
    uint32_t endOfFile = 0;
    const uint32_t got = converter.read(list.get(), ask, &endOfFile);
    // Interleaved through plain pointers (per-sample push_back was slow unoptimised).
    const size_t had = out.samples.size();
    out.samples.resize(had + size_t(got) * channels);
    int32_t* to = out.samples.data() + had;
    for (uint32_t c = 0; c < channels; ++c) {
      const float* plane = planes[c].data();
      for (uint32_t i = 0; i < got; ++i) {
        int32_t& sample = to[size_t(i) * channels + c];
        if (bits > 24) {
          // The plane holds an int32 in float storage here, so the bits are copied without
          // conversion.
          std::memcpy(&sample, plane + i, 4);
        } else {
          // At 16 bits, 0.25 times 32768 gives 8192. A product of 100.5 becomes INT32_MIN, which
          // lies outside any range of 24 bits or fewer and so cannot match.
          const double v = double(plane[i]) * scale;
          // Exactness is the point: a value off the integer grid is kept visibly wrong.
          sample = v == std::floor(v) ? int32_t(v) : INT32_MIN;
        }
      }
    }
    frames += got;
    if (endOfFile) {
      out.reachedEnd = true;
      break;
    }
    // No frames and no end flag: stop rather than loop forever, leaving reachedEnd unset.
    if (got == 0) break;
  }
  return out;
}

namespace {

struct FrameSpan {
  uint64_t firstSample;
  uint32_t blockSize;
  uint64_t begin, end;  // byte offsets in the file
};

struct FrameScan {
  FLAC__StreamDecoder* decoder;
  std::vector<FrameSpan> frames;
  uint64_t previousEnd = 0;
  uint64_t samples = 0;
};

// libFLAC calls this once a frame is decoded, when the decode position is just past it. Frames
// adjoin, so each begins where the previous one ended. The first sample comes from a running
// total, not from the frame header.
FLAC__StreamDecoderWriteStatus recordFrame(const FLAC__StreamDecoder* d, const FLAC__Frame* frame,
                                           const FLAC__int32* const[], void* client) noexcept {
  auto* scan = static_cast<FrameScan*>(client);
  FLAC__uint64 end = 0;
  FLAC__stream_decoder_get_decode_position(d, &end);
  scan->frames.push_back({scan->samples, frame->header.blocksize, scan->previousEnd, end});
  scan->previousEnd = end;
  scan->samples += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC refuses to initialise a decoder without an error callback.
void ignoreErrors(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) noexcept {}

// Where each frame of a file lies, and where its metadata ends.
FrameScan scanFrames(const std::filesystem::path& path) {
  FrameScan scan;
  scan.decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_init_file(scan.decoder, path.c_str(), recordFrame, nullptr, ignoreErrors, &scan);
  // Metadata is processed separately so that previousEnd is set before the first frame callback;
  // otherwise that frame would appear to start at byte 0.
  FLAC__stream_decoder_process_until_end_of_metadata(scan.decoder);
  FLAC__uint64 metadataEnd = 0;
  FLAC__stream_decoder_get_decode_position(scan.decoder, &metadataEnd);
  scan.previousEnd = metadataEnd;
  FLAC__stream_decoder_process_until_end_of_stream(scan.decoder);
  FLAC__stream_decoder_delete(scan.decoder);
  scan.decoder = nullptr;
  return scan;
}

uint8_t crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// FLAC's UTF-8-like coding of frame and sample numbers.
void putCodedNumber(std::vector<uint8_t>& out, uint64_t v) {
  if (v < 0x80) {
    out.push_back(uint8_t(v));
    return;
  }
  // Picks the shortest form that fits. 4608 needs two extra bytes and becomes E1 88 80: 1 in the
  // lead byte, then 8 and 0 in six-bit groups. With six extra bytes the lead holds no value bits,
  // which limits v to 36 bits.
  int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : v < 0x80000000 ? 5 : 6;
  const uint8_t lead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  out.push_back(uint8_t(lead[extra] | (extra == 6 ? 0 : (v >> (6 * extra)))));
  for (int i = extra - 1; i >= 0; --i) out.push_back(uint8_t(0x80 | ((v >> (6 * i)) & 0x3F)));
}

// The leading one bits give the total length: E1 has three, so 3 bytes. A first byte below 0x80
// has none and stands alone.
size_t codedNumberLength(uint8_t first) {
  size_t n = 0;
  while (n < 8 && (first & (0x80 >> n))) ++n;
  return n == 0 ? 1 : n;
}

// The frame at `bytes` rewritten with the variable blocking strategy and a sample number.
std::vector<uint8_t> asVariableFrame(const std::vector<uint8_t>& file, const FrameSpan& f) {
  const uint8_t* p = file.data() + f.begin;
  const uint8_t blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  size_t at = 4 + codedNumberLength(p[4]);
  // Some codes put the real block size or rate in one or two bytes after the coded number; these
  // must be carried over too.
  const size_t extras = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode >= 13 && rateCode <= 14 ? 2 : 0);
  std::vector<uint8_t> out = {0xFF, 0xF9, p[2], p[3]};
  putCodedNumber(out, f.firstSample);
  out.insert(out.end(), p + at, p + at + extras);
  at += extras + 1;  // past the old header CRC
  out.push_back(crc8(out.data(), out.size()));
  // The header is whole bytes, so the subframes can be copied without shifting bits. The old
  // two-byte CRC is left off, as the new one must cover the changed header.
  out.insert(out.end(), p + at, file.data() + f.end - 2);
  const uint16_t crc = crc16(out.data(), out.size());
  out.push_back(uint8_t(crc >> 8));
  out.push_back(uint8_t(crc));
  return out;
}

}  // namespace

std::vector<FrameBytes> frameBytes(const std::filesystem::path& path) {
  std::vector<FrameBytes> out;
  for (const FrameSpan& f : scanFrames(path).frames) out.push_back({f.begin, f.end});
  return out;
}

// blockSizes must not be empty nor segmentFrames zero, and each change of encoding must fall on a
// frame start in the next one. With sizes 1024 and 4096 and segments of 8192, eight small frames
// alternate with two large ones. Segments of 6000 would switch at sample 6144, where no 4096 frame
// starts, and fail the test.
EncodedFlac encodeVariableBlockFlac(const FlacSpec& spec, const std::vector<uint32_t>& blockSizes,
                                    uint64_t segmentFrames, const std::filesystem::path& folder) {
  std::vector<std::vector<uint8_t>> files;
  std::vector<FrameScan> scans;
  EncodedFlac result;
  for (uint32_t size : blockSizes) {
    FlacSpec one = spec;
    one.name = spec.name + "_b" + std::to_string(size);
    // A seek table would hold offsets that the joining makes wrong.
    one.flacOptions += " --no-seektable --lax -b " + std::to_string(size);
    result = encodeFlac(one, folder);
    files.push_back(testsupport::readBytes(result.path));
    scans.push_back(scanFrames(result.path));
  }
  // Metadata of the first file, with its STREAMINFO block sizes widened to the range used.
  std::vector<uint8_t> out(files[0].begin(), files[0].begin() + std::ptrdiff_t(scans[0].frames.front().begin));
  uint32_t minBlock = UINT32_MAX, maxBlock = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    for (const FrameSpan& f : scans[k].frames) {
      // The same turn rule as in the joining loop below, so only frames eligible for the output
      // widen the range.
      const size_t turn = size_t(f.firstSample / segmentFrames) % files.size();
      if (turn != k) continue;
      minBlock = std::min(minBlock, f.blockSize);
      maxBlock = std::max(maxBlock, f.blockSize);
    }
  }
  out[8] = uint8_t(std::min(minBlock, 65535u) >> 8);
  out[9] = uint8_t(std::min(minBlock, 65535u));
  out[10] = uint8_t(maxBlock >> 8);
  out[11] = uint8_t(maxBlock);
  // Frames in sample order, taken in turns from each encoding.
  for (uint64_t sample = 0; sample < spec.frames;) {
    const size_t turn = size_t(sample / segmentFrames) % files.size();
    const auto& frames = scans[turn].frames;
    auto it = std::find_if(frames.begin(), frames.end(), [&](const FrameSpan& f) { return f.firstSample == sample; });
    if (it == frames.end()) {
      ADD_FAILURE() << "no frame of block size " << blockSizes[turn] << " starts at sample " << sample;
      break;
    }
    auto frame = asVariableFrame(files[turn], *it);
    out.insert(out.end(), frame.begin(), frame.end());
    sample += it->blockSize;
  }
  // The loop left the name and options of the last encoding here; its samples stay valid, since
  // all encodings share them.
  result.path = folder / (spec.name + ".flac");
  result.spec = spec;
  writeFile(result.path, out);
  return result;
}

}  // namespace flactest
