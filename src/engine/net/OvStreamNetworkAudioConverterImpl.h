// The decoding state of the network converter for the formats the system decoders read (MP3,
// AAC and HE-AAC in ADTS or MP4, ALAC, WAV, AIFF, CAF): the system decoders' file object
// (libavformat and libavcodec in the decoder module, with their codec setup, gapless trimming
// and exact seeks) reading the received bytes as if they were the file. On its own so that it
// can be fed without a download (fuzzing).
//
// The demuxer pulls while the download pushes, so the two meet at a window of received bytes:
// - Opening reads the file's start from the bytes received so far, all of which are kept until
//   it succeeds. A read at the next bytes to come (or up to kOpenWaitBytes past them) means "too
//   early": the attempt is dropped and made again once twice as much has come. A read further
//   is refused, as a streaming parser cannot look there: tags at the file's end go unread, and a
//   file whose index follows its audio (an MP4 with its movie box last) cannot be streamed.
// - Decoding runs only while at least kReadAheadBytes are received beyond the demuxer's
//   position (or the download has ended), so a packet is never demuxed from bytes still to
//   come. Should one be larger, its missing bytes are read through a ranged request instead
//   of being faked; the download's copy of them is dropped when it arrives.
// - A seek asks the file object for the exact frame; its search and the first packets after
//   it read through ranged requests of a byte stream of its own, and the download then
//   restarts at the first byte the demuxer has not read yet, so the file object goes on as if
//   it had read one file.
// The end is the end of the file: a body that ends before its Content-Length is an error,
// not a shorter song.
//
// Everything runs on one thread (the converter's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/convert/OvSystemAudioFile.h"
#include "engine/io/OvByteStream.h"
#include "engine/pcm/OvAudioFormat.h"
#include "engine/pcm/OvStreamDescription.h"

class OvStreamNetworkAudioConverterImpl {
 public:
  using FileFactory = std::function<std::unique_ptr<OvSystemAudioFile>()>;
  // A fresh byte stream of the whole file for reads out of the download's order; null when
  // none can be had.
  using RangeStreamFactory = std::function<std::shared_ptr<OvByteStream>()>;
  using FormatFunction = std::function<void(const OvStreamDescription&, const tagOvAudioFormat&)>;
  using DataFunction = std::function<void(const uint8_t*, size_t)>;

  static constexpr uint64_t kNoOffset = ~uint64_t{0};
  // Bytes received before the first attempt to open.
  static constexpr uint64_t kFirstOpenBytes = 32768;
  // Received bytes ahead of the demuxer's position before a packet is demuxed: more than an
  // audio packet of any of these formats needs.
  static constexpr uint64_t kReadAheadBytes = 65536;
  // During opening, reads up to this far beyond the received bytes wait for them; reads further
  // are refused.
  static constexpr uint64_t kOpenWaitBytes = 1 << 20;
  // Bytes received without the file opening before the stream is given up as none it reads
  // (room for a large tag with its pictures in front of the audio).
  static constexpr uint64_t kMaxOpenBytes = uint64_t{64} << 20;
  // Bytes kept behind the demuxer's position for its short seeks back.
  static constexpr uint64_t kKeepBehindBytes = 1 << 20;
  // Frames decoded at a time, and handed over at a time.
  static constexpr uint32_t kDecodeFrames = 8192;
  static constexpr uint32_t kPieceFrames = 1024;

  // Results of feed and finish: as the parser hooks of the network converter.
  static constexpr int kOK = 0, kParseError = 2, kNotStreamable = 4;

  // `readAheadBytes` other than kReadAheadBytes only for tests of the ranged reads.
  OvStreamNetworkAudioConverterImpl(uint64_t contentLength, FileFactory files, RangeStreamFactory ranges,
                                    FormatFunction format, DataFunction data,
                                    uint64_t readAheadBytes = kReadAheadBytes);
  ~OvStreamNetworkAudioConverterImpl();
  OvStreamNetworkAudioConverterImpl(const OvStreamNetworkAudioConverterImpl&) = delete;
  OvStreamNetworkAudioConverterImpl& operator=(const OvStreamNetworkAudioConverterImpl&) = delete;

  // Bytes as the download delivers them.
  int feed(const uint8_t* bytes, size_t size);
  // The download ended: everything there is has arrived.
  int finish();
  // Moves to the frame of the position; the byte offset where the download must go on, or
  // kNoOffset when the seek failed.
  uint64_t seekByteOffset(uint32_t ms);

  bool isOpen() const { return file_ != nullptr; }
  // Decoded to the last frame: totalFrames() is then the length found, not an estimate.
  bool decodedToEnd() const { return done_; }
  uint32_t sampleRate() const { return file_ ? file_->getSampleRate() : 0; }
  uint64_t totalFrames() const { return file_ ? file_->getTotalFrames() : 0; }
  uint32_t formatID() const { return file_ ? file_->getFormatID() : 0; }
  // The stream as its decoder describes it (see OvDescriptionOfSystemAudioFile); empty until open.
  OvStreamDescription streamDescription() const {
    return file_ ? OvDescriptionOfSystemAudioFile(*file_) : OvStreamDescription{};
  }

 private:
  class Reader;
  friend class Reader;
  enum class Mode { Opening, Decoding, Seeking };

  int tryOpen();
  int decode();
  uint64_t receivedEnd() const { return base_ + bytes_.size(); }
  void dropBehind();
  // A read out of the download's order through the ranged stream.
  uint64_t rangeRead(uint64_t count, void* destination);

  uint64_t contentLength_;  // 0: unknown
  const uint64_t readAheadBytes_;
  FileFactory files_;
  RangeStreamFactory ranges_;
  FormatFunction format_;
  DataFunction data_;

  // The received window: bytes_ holds the file's bytes from offset base_ on.
  std::vector<uint8_t> bytes_;
  uint64_t base_ = 0;
  uint64_t position_ = 0;  // the demuxer's next read
  uint64_t discard_ = 0;   // bytes of the next arrival that were already read
  bool ended_ = false;     // the download ended
  Mode mode_ = Mode::Opening;
  bool starved_ = false;   // opening read at bytes still to come
  bool refused_ = false;   // opening read far beyond them
  uint64_t nextOpenAt_ = kFirstOpenBytes;
  std::shared_ptr<OvByteStream> range_;
  bool done_ = false;  // decoded to the end
  std::vector<std::vector<float>> planes_;
  std::vector<float> interleaved_;
  std::unique_ptr<OvSystemAudioFile> file_;  // last: it reads through the members above
};
