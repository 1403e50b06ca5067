// A music file decoded by the system's decoders (WAV, AIFF, MP4/M4A with ALAC or AAC, MP3, ADTS
// AAC, CAF), read through an IOvFileReader so that files on the storage accessories decode
// exactly like local ones. Delivers float planar at the file's own rate.
//
// Frames are counted from the first audible one (the encoder delay the container records is
// dropped, the end is cut at the length it gives); a seek lands on the exact frame.
//
// The decoders and the libraries they need live in a module of their own
// (liborvalo_system_decoder.so, see engine/sysdecode) that `create` loads on first use, so a
// program that links the engine starts without them. The module is looked for in
// $ORVALO_MODULE_DIR when set (not empty), else in <program's folder>/../lib/orvalo, else in
// the build tree's lib folder. It is loaded once (`create` may be called from any thread) and
// never unloaded.
//
// A file is not thread-safe: its owner serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/IOvFileReader.h"
#include "engine/pcm/OvStreamDescription.h"

class OvSystemAudioFile {
 public:
  static constexpr uint32_t kMaxChannels = 8;
  // Changes whenever this class's layout or operations change; a module built against another
  // one is refused.
  static constexpr uint32_t kInterfaceVersion = 1;

  struct ReadResult {
    uint32_t frames = 0;  // delivered by this call
    bool end = false;     // the source ended in this call (or earlier)
    bool failed = false;  // an error came after the delivered frames
  };

  // A new, closed file from the module; null when the module cannot be loaded, with why (one
  // line) in `reason` when given.
  static std::unique_ptr<OvSystemAudioFile> create(std::string* reason = nullptr);

  virtual ~OvSystemAudioFile() = default;
  OvSystemAudioFile(const OvSystemAudioFile&) = delete;
  OvSystemAudioFile& operator=(const OvSystemAudioFile&) = delete;

  // Takes the reader; 0, -2 (not a file the decoders open), -3 (no audio stream they can
  // decode, or nothing decodes), -4 (no length). On failure the reader is closed.
  virtual int open(std::unique_ptr<IOvFileReader> reader) = 0;
  // Releases the decoders' objects, then closes the reader.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  virtual uint32_t getSampleRate() const = 0;
  virtual uint32_t getChannels() const = 0;
  // Bits of the stored samples (0 for lossy codecs, which store none).
  virtual uint32_t getBitsPerChannel() const = 0;
  // 'lpcm', 'alac', 'aac ' (HE-AAC 'aach', HE-AAC v2 'aacp'), '.mp3' or 0.
  virtual uint32_t getFormatID() const = 0;
  // Frames from the first audible one to the end; an estimate until the end was decoded when
  // the container gives none exactly. May be called from any thread.
  virtual uint64_t getTotalFrames() const = 0;
  virtual bool isLengthExact() const = 0;

  // The channel count `read` delivers (the file's by default).
  virtual bool setClientChannels(uint32_t channels) = 0;
  // Converts up to `frames` frames into one float buffer per client channel, starting at
  // `offset` frames into each.
  virtual ReadResult read(float* const* planes, uint32_t offset, uint32_t frames) = 0;
  // Moves to a frame; false when the container cannot seek there.
  virtual bool seek(uint64_t frame) = 0;
  // The next frame `read` delivers.
  virtual uint64_t tell() const = 0;

 protected:
  OvSystemAudioFile() = default;
};

// How an open file describes its stream: the format ID (the format list's entry: HE-AAC, not
// its AAC core), the rate and channels its decoder delivers, the stored bits (ALAC's depth also
// in its format flags, as ALAC descriptions carry it).
OvStreamDescription OvDescriptionOfSystemAudioFile(const OvSystemAudioFile& file);

// The module's one entry point: a new implementation, or null when `interfaceVersion` is not
// the one it was built with or it cannot make one. Throws nothing.
using OvSystemDecoderCreateFunction = OvSystemAudioFile* (*)(uint32_t interfaceVersion) noexcept;
constexpr const char* kOvSystemDecoderCreateSymbol = "OvSystemDecoderCreateAudioFile";
