// OvSystemAudioFile with FFmpeg's decoders:
// libavformat reads the container (WAV, AIFF, MP4/M4A with ALAC or AAC, MP3, ADTS AAC, CAF)
// through an AVIOContext whose read, seek and size go to an IOvFileReader, so files on the
// storage accessories decode exactly like local ones; libavcodec decodes; libswresample
// converts sample format and channel layout to float planar, never the rate. An AAC stream
// whose AudioSpecificConfig or frames signal SBR (and parametric stereo) is described as HE-AAC
// (v2), at the rate and channels its decoder delivers, not as its AAC core.
//
// Frames are counted from the first audible one: the encoder delay that the container
// records (LAME/Xing header, MP4 edit list, iTunes' iTunSMPB) is dropped by libavcodec from the
// skip-samples side data, and the end is cut at the length the container gives (the edit list's
// or iTunSMPB's end padding, which libavcodec keeps). The LAME tag gives an MP3's exact length
// up front; a WAV file's data chunk tells a cut file, which then ends in an error. A seek lands on the exact frame: libavformat seeks before
// it (further back for codecs whose frames depend on earlier ones) and the frames before the
// target are decoded and dropped.
//
// Built into the system decoder module (and linked directly by the fuzz target), never into
// the engine library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/convert/OvSystemAudioFile.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class OvFFmpegAudioFile final : public OvSystemAudioFile {
 public:
  static constexpr int kIOBufferBytes = 65536;
  // Frames decoded and dropped before a seek target for codecs with inter-frame state.
  static constexpr uint64_t kSeekPrerollFrames = 8192;
  static constexpr int kMaxSeekAttempts = 4;
  // The largest single allocation FFmpeg may make (covers included).
  static constexpr size_t kMaxAllocationBytes = size_t{64} << 20;
  // Containers read; anything else fails to open.
  static constexpr const char* kContainers = "wav,w64,aiff,mov,mp3,aac,caf";

  OvFFmpegAudioFile();
  ~OvFFmpegAudioFile() override;

  int open(std::unique_ptr<IOvFileReader> reader) override;
  void close() override;
  bool isOpen() const override { return format_ != nullptr; }

  uint32_t getSampleRate() const override { return sampleRate_; }
  uint32_t getChannels() const override { return channels_; }
  uint32_t getBitsPerChannel() const override { return bitsPerChannel_; }
  uint32_t getFormatID() const override { return formatID_; }
  uint64_t getTotalFrames() const override { return totalFrames_.load(); }
  bool isLengthExact() const override { return lengthExact_; }

  bool setClientChannels(uint32_t channels) override;
  ReadResult read(float* const* planes, uint32_t offset, uint32_t frames) override;
  bool seek(uint64_t frame) override;
  uint64_t tell() const override { return position_; }

 private:
  enum class Next { Frame, End, Error };

  static int readPacket(void* opaque, uint8_t* buffer, int size) noexcept;
  static int64_t seekStream(void* opaque, int64_t offset, int whence) noexcept;

  int openContainer();
  bool openDecoder();
  bool rewind();
  // Frames the data chunk of a WAV file declares (0 when it does not say).
  uint64_t declaredWaveFrames();
  // Frames an MP3 file's LAME tag gives (frames less encoder delay and padding), or 0.
  uint64_t lameFrames();
  Next nextFrame();
  bool configureConverter();
  bool seekContainer(uint64_t frame, uint64_t back);
  // The current frame's first frame number.
  int64_t frameStart() const;
  void release();

  std::unique_ptr<IOvFileReader> reader_;
  uint64_t fileSize_ = 0;
  bool ioFailed_ = false;

  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* swr_ = nullptr;
  int streamIndex_ = -1;

  uint32_t sampleRate_ = 0;
  int codecRate_ = 0;  // the decoder's rate before the first frame: a reopened file must match
  uint32_t channels_ = 0;
  uint32_t clientChannels_ = 0;
  uint32_t bitsPerChannel_ = 0;
  uint32_t formatID_ = 0;
  std::atomic<uint64_t> totalFrames_{0};
  bool lengthExact_ = false;    // the end is cut there
  bool lengthChecked_ = false;  // ending well short of it means the file was cut
  uint64_t prerollFrames_ = 0;
  int64_t origin_ = 0;  // stream time of frame 0

  // The decoded frame being handed out and how far.
  bool haveFrame_ = false;
  bool frameFresh_ = false;  // not yet checked for rate and seek target
  uint32_t frameOffset_ = 0;
  int swrFormat_ = -1;
  uint64_t swrLayoutKey_ = 0;
  uint64_t position_ = 0;
  bool flushed_ = false;    // the demuxer ended and the decoder was told
  bool ended_ = false;      // the decoder is drained (or the length reached)
  bool truncated_ = false;  // ended short of an exact length: an error from then on
  bool dropping_ = false;   // after a seek: frames before position_ are dropped
};
