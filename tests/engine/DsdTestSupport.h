// DSD fixtures made by the tests themselves: writers of DSF and DSDIFF files from given DSD
// bytes per channel (with the layout variations readers must cope with), a fifth-order
// sigma-delta modulator that turns a PCM signal at the DSD rate into DSD bits, and a tone
// analysis (level, frequency, SNR in the audio band) for decimated output.
//
// Channel bytes are always given in time order with the earliest DSD sample in the most
// significant bit (as DSDIFF stores them); the DSF writer reverses the bits for bits per
// sample 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace dsdtest {

using Bytes = std::vector<uint8_t>;

struct DsfOptions {
  uint32_t samplingFrequency = 2822400;
  uint32_t bitsPerSample = 1;   // 1: least significant bit first in the file; 8: most significant first
  uint32_t blockSize = 4096;    // bytes per channel per block
  uint32_t channelType = 2;     // stereo
  Bytes id3{};                  // the metadata chunk's content; empty: no metadata chunk
  // Samples per channel written in the header; all ones: 8 × the bytes given.
  uint64_t sampleCount = ~uint64_t{0};
  uint8_t padByte = 0x00;       // fills the last block group
};

// A whole DSF file. Every channel holds the same number of bytes.
Bytes makeDSF(const std::vector<Bytes>& channels, const DsfOptions& options = {});

// Offsets of the header fields a test may want to corrupt.
namespace dsf {
constexpr size_t kTotalFileSize = 12, kMetadataOffset = 20, kFmtId = 28, kChannelCount = 52, kSamplingFrequency = 56,
                 kBitsPerSample = 60, kSampleCount = 64, kBlockSize = 72, kDataId = 80, kDataChunkSize = 84;
}

struct DsdiffOptions {
  uint32_t samplingFrequency = 2822400;
  bool dst = false;             // CMPR "DST " and the sound in a "DST " chunk instead of "DSD "
  bool unknownChunks = false;   // unknown chunks inside FRM8, PROP and DIIN (odd sizes among them)
  bool withArtist = false;      // a DIIN chunk with DIAR ...
  std::string artist{};
  bool withTitle = false;       // ... and DITI
  std::string title{};
  bool withComment = false;     // a COMT chunk with one comment of odd length
  Bytes id3{};                  // an "ID3 " chunk after the sound data; empty: none
  bool metadataFirst = false;   // DIIN, COMT and ID3 before the sound data instead of after it
};

// A whole DSDIFF file. Every channel holds the same number of bytes; the sound data is
// interleaved byte by byte.
Bytes makeDSDIFF(const std::vector<Bytes>& channels, const DsdiffOptions& options = {});

// Where a DSDIFF file's "DSD " sound chunk data begins (its header is the 12 bytes before).
uint64_t dsdiffSoundDataOffset(const Bytes& file);

// Writes the bytes to a file; fails the running test when it cannot.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// Little- and big-endian stores for corrupting headers.
void putLE32(Bytes& bytes, size_t offset, uint32_t value);
void putLE64(Bytes& bytes, size_t offset, uint64_t value);
void putBE32(Bytes& bytes, size_t offset, uint32_t value);
void putBE64(Bytes& bytes, size_t offset, uint64_t value);

// A fifth-order sigma-delta modulator (noise transfer function: five zeros at DC, Butterworth
// poles with a peak gain of 1.5), stable for inputs up to -6 dBFS (full scale: all ones +1,
// all zeros -1; it breaks down near -5 dBFS, which fails the running test). In-band noise
// about -110 dBFS from 20 Hz to 20 kHz at DSD64. State carries over between calls.
class SigmaDeltaModulator {
 public:
  SigmaDeltaModulator();
  // One bit per input sample, eight per byte, the earliest in the most significant bit;
  // input.size() must be a multiple of 8.
  Bytes modulate(std::span<const double> input);

 private:
  double numerator_[6];    // of NTF − 1, in powers of z^-1
  double denominator_[6];
  double errorHistory_[6] = {};
  double filterHistory_[6] = {};
  bool failed_ = false;
};

// DSD bytes of a sine of the given frequency and amplitude (1.0 full scale) at the DSD rate,
// byteCount bytes long (8 DSD samples each).
Bytes sineDSD(double frequencyHz, double amplitude, uint32_t dsdRate, uint64_t byteCount, double phase = 0.0);

// Tone analysis of a decimated signal: a Blackman-Harris windowed FFT (power of two, double
// precision) over the samples' first 2^k.
struct ToneAnalysis {
  double amplitude = 0;     // peak amplitude of the strongest component (1.0 full scale)
  double frequencyHz = 0;   // its frequency
  double snrDb = 0;         // tone power over everything else from 20 Hz to bandEndHz
};
ToneAnalysis analyseTone(std::span<const float> samples, double sampleRate, double bandEndHz = 20000.0);

}  // namespace dsdtest
