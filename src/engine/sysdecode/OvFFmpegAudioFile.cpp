#include "engine/sysdecode/OvFFmpegAudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/pcm/OvStreamDescription.h"

namespace {

uint32_t formatIDOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_ALAC: return kOvAudioFormatAppleLossless;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM: return kOvAudioFormatMPEG4AAC;
    case AV_CODEC_ID_MP3: return kOvAudioFormatMPEGLayer3;
    default: break;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  if (descriptor && std::strncmp(descriptor->name, "pcm_", 4) == 0) return kOvAudioFormatLinearPCM;
  return 0;
}

// The MPEG-4 audio object types that signal the extensions of HE-AAC (ISO/IEC 14496-3).
constexpr uint32_t kObjectTypeSBR = 5;
constexpr uint32_t kObjectTypePS = 29;
// The sync words of the backward-compatible signalling after the core's config.
constexpr uint32_t kSyncExtensionSBR = 0x2B7;
constexpr uint32_t kSyncExtensionPS = 0x548;

// MSB-first bits of a byte string; reading past its end gives zeros and clears ok().
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), bits_(size * 8) {}
  uint32_t read(unsigned count) {
    uint32_t value = 0;
    for (unsigned k = 0; k < count; ++k) value = (value << 1) | bit();
    return value;
  }
  uint32_t peek(unsigned count) const {
    BitReader copy = *this;
    return copy.read(count);
  }
  size_t left() const { return position_ < bits_ ? bits_ - position_ : 0; }
  bool ok() const { return position_ <= bits_; }

 private:
  uint32_t bit() {
    const size_t at = position_++;
    return at < bits_ ? (bytes_[at / 8] >> (7 - at % 8)) & 1u : 0u;
  }
  const uint8_t* bytes_;
  size_t bits_;
  size_t position_ = 0;
};

uint32_t objectType(BitReader& bits) {
  const uint32_t type = bits.read(5);
  return type == 31 ? 32 + bits.read(6) : type;
}

void skipRate(BitReader& bits) {
  if (bits.read(4) == 15) bits.read(24);
}

// The format an AudioSpecificConfig describes: 'aach' when it signals SBR, 'aacp' when it
// also signals parametric stereo, else plain 'aac '. Both the explicit form (the extension's
// object type first) and the backward-compatible one (sync extensions after the core's
// config, found by scanning as decoders do) count.
uint32_t aacFormatIDOfConfig(const uint8_t* config, size_t size) {
  if (!config || size < 2) return kOvAudioFormatMPEG4AAC;
  BitReader bits(config, size);
  uint32_t type = objectType(bits);
  skipRate(bits);
  const uint32_t channelConfig = bits.read(4);
  if (type == kObjectTypeSBR || type == kObjectTypePS) {
    // A PS object type on a mono core; on more channels it is the old MP3-in-MP4 type.
    if (!bits.ok()) return kOvAudioFormatMPEG4AAC;
    return type == kObjectTypePS && channelConfig == 1 ? kOvAudioFormatMPEG4AAC_HE_V2 : kOvAudioFormatMPEG4AAC_HE;
  }
  // The general audio config of the core: frame length flag, then a core coder's delay.
  if (type >= 1 && type <= 7) {
    bits.read(1);
    if (bits.read(1)) bits.read(14);
    bits.read(1);
  }
  while (bits.left() >= 16) {
    if (bits.peek(11) != kSyncExtensionSBR) {
      bits.read(1);
      continue;
    }
    bits.read(11);
    if (objectType(bits) != kObjectTypeSBR || !bits.read(1)) break;
    skipRate(bits);
    const bool ps = bits.left() >= 12 && bits.read(11) == kSyncExtensionPS && bits.read(1);
    if (!bits.ok()) break;
    return ps ? kOvAudioFormatMPEG4AAC_HE_V2 : kOvAudioFormatMPEG4AAC_HE;
  }
  return kOvAudioFormatMPEG4AAC;
}

// An AAC stream's entry of the format list: the config's signalling, or what the decoder found
// in the frames (SBR and PS data in a stream that signals neither, as ADTS streams do).
uint32_t aacFormatID(const AVCodecParameters& parameters, int decodedProfile) {
  if (decodedProfile == FF_PROFILE_AAC_HE_V2) return kOvAudioFormatMPEG4AAC_HE_V2;
  const uint32_t signalled = aacFormatIDOfConfig(parameters.extradata, size_t(std::max(parameters.extradata_size, 0)));
  if (signalled == kOvAudioFormatMPEG4AAC && decodedProfile == FF_PROFILE_AAC_HE) return kOvAudioFormatMPEG4AAC_HE;
  return signalled;
}

uint64_t layoutKey(const AVChannelLayout& layout) {
  return (layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0) * 31 + uint64_t(layout.nb_channels) * 7 +
         uint64_t(layout.order);
}

// Consecutive undecodable packets a seek's pre-roll steps over before it gives up.
constexpr int kMaxPrerollErrors = 64;

}  // namespace

OvFFmpegAudioFile::OvFFmpegAudioFile() = default;

OvFFmpegAudioFile::~OvFFmpegAudioFile() { close(); }

int OvFFmpegAudioFile::readPacket(void* opaque, uint8_t* buffer, int size) noexcept {
  auto* self = static_cast<OvFFmpegAudioFile*>(opaque);
  if (!self || !self->reader_ || size <= 0) return AVERROR(EINVAL);
  const uint64_t got = self->reader_->read(uint64_t(size), buffer);
  if (got > 0) return int(std::min<uint64_t>(got, uint64_t(size)));
  if (self->reader_->tell() >= self->fileSize_) return AVERROR_EOF;
  // Nothing came before the end: the storage failed.
  self->ioFailed_ = true;
  return AVERROR(EIO);
}

int64_t OvFFmpegAudioFile::seekStream(void* opaque, int64_t offset, int whence) noexcept {
  auto* self = static_cast<OvFFmpegAudioFile*>(opaque);
  if (!self || !self->reader_) return AVERROR(EINVAL);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return self->fileSize_ > 0 ? int64_t(self->fileSize_) : AVERROR(ENOSYS);
  int64_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = int64_t(self->reader_->tell()) + offset; break;
    case SEEK_END: target = int64_t(self->fileSize_) + offset; break;
    default: return AVERROR(EINVAL);
  }
  // Readers differ in what they do with an offset from the end: ask them for absolute ones.
  if (target < 0 || !self->reader_->seek(target, 0)) return AVERROR(EIO);
  return target;
}

int OvFFmpegAudioFile::open(std::unique_ptr<IOvFileReader> reader) {
  close();
  // Damaged files make FFmpeg's decoders talk on every frame; the outcome is what counts. A hostile
  // container can also claim a chunk of gigabytes that FFmpeg would allocate whole (a WAV LIST chunk
  // of 4 GiB): no single block of audio, tags or cover needs more than kMaxAllocationBytes.
  static const bool quiet = [] {
    if (!std::getenv("ORVALO_FFMPEG_LOG")) av_log_set_level(AV_LOG_FATAL);
    av_max_alloc(kMaxAllocationBytes);
    return true;
  }();
  (void)quiet;
  if (!reader) return -2;
  reader_ = std::move(reader);
  fileSize_ = reader_->getFileSize();
  auto fail = [this](int code) {
    close();
    return code;
  };

  const int opened = openContainer();
  if (opened != 0) return fail(opened);
  AVStream* stream = format_->streams[streamIndex_];
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) return fail(-3);
  if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0 ||
      uint32_t(codec_->ch_layout.nb_channels) > kMaxChannels)
    return fail(-3);
  sampleRate_ = uint32_t(codec_->sample_rate);
  codecRate_ = codec_->sample_rate;
  channels_ = clientChannels_ = uint32_t(codec_->ch_layout.nb_channels);
  formatID_ = formatIDOf(codec_->codec_id);
  if (formatID_ == kOvAudioFormatLinearPCM) {
    bitsPerChannel_ = uint32_t(std::max(0, stream->codecpar->bits_per_coded_sample));
  } else if (formatID_ == kOvAudioFormatAppleLossless) {
    // The ALAC cookie's sample size (after its 12-byte atom header: frame length, version).
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->extradata && parameters->extradata_size >= 18) bitsPerChannel_ = parameters->extradata[17];
    if (bitsPerChannel_ == 0)
      bitsPerChannel_ = uint32_t(std::max({0, codec_->bits_per_raw_sample, parameters->bits_per_coded_sample}));
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec_->codec_id);
  // Lossless codecs (PCM, ALAC) decode every packet on its own; lossy ones overlap frames and
  // keep state (a reservoir of bits), though libavcodec marks them intra-only too.
  prerollFrames_ = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) ? 0 : kSeekPrerollFrames;

  // The first frame must decode; its time is frame 0 (after the encoder delay).
  if (nextFrame() != Next::Frame) return fail(-3);
  if (formatID_ == kOvAudioFormatMPEG4AAC) {
    // HE-AAC is described as such, at the rate and channels its decoder delivers (the SBR
    // rate, stereo from parametric stereo), not as its AAC core.
    formatID_ = aacFormatID(*stream->codecpar, codec_->profile);
    if (frame_->sample_rate <= 0 || frame_->ch_layout.nb_channels <= 0 ||
        uint32_t(frame_->ch_layout.nb_channels) > kMaxChannels)
      return fail(-3);
    sampleRate_ = uint32_t(frame_->sample_rate);
    channels_ = clientChannels_ = uint32_t(frame_->ch_layout.nb_channels);
  }
  haveFrame_ = true;
  frameFresh_ = true;
  origin_ = frame_->pts != AV_NOPTS_VALUE ? frame_->pts
            : stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                                                    : 0;

  const AVRational frameBase{1, int(sampleRate_)};
  uint64_t total = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    int64_t frames = av_rescale_q(stream->duration, stream->time_base, frameBase);
    lengthChecked_ = format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (codec_->codec_id == AV_CODEC_ID_MP3) {
      // The MP3 demuxer's length counts whole frames from the first, delay and padding
      // included; the decoder cuts both. The LAME tag gives the exact length, else it is known
      // once decoded.
      const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
      frames -= av_rescale_q(start, stream->time_base, frameBase);
      lengthExact_ = false;
      const uint64_t exact = lameFrames();
      if (exact > 0) {
        frames = int64_t(exact);
        lengthExact_ = lengthChecked_ = true;
      }
    } else {
      lengthExact_ = lengthChecked_;
    }
    total = uint64_t(std::max<int64_t>(frames, 0));
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    total = uint64_t(av_rescale(format_->duration, sampleRate_, AV_TIME_BASE));
  } else if (codec_->codec_id == AV_CODEC_ID_MP3) {
    // Read without knowing the file's size (a stream sent without a length), libavformat gives
    // an MP3 no length; its LAME tag still does.
    const uint64_t exact = lameFrames();
    if (exact > 0) {
      total = exact;
      lengthExact_ = lengthChecked_ = true;
    }
  }
  // iTunes' gapless record (" 00000000 priming padding length", hexadecimal): libavformat
  // skips its priming, its length ends the stream where the edit list, if any, does not.
  if (formatID_ == kOvAudioFormatMPEG4AAC || formatID_ == kOvAudioFormatMPEG4AAC_HE ||
      formatID_ == kOvAudioFormatMPEG4AAC_HE_V2 || formatID_ == kOvAudioFormatAppleLossless) {
    const AVDictionaryEntry* smpb = av_dict_get(format_->metadata, "iTunSMPB", nullptr, 0);
    if (!smpb) smpb = av_dict_get(stream->metadata, "iTunSMPB", nullptr, 0);
    unsigned zero = 0, priming = 0, padding = 0;
    unsigned long long length = 0;
    if (smpb && smpb->value &&
        std::sscanf(smpb->value, " %x %x %x %llx", &zero, &priming, &padding, &length) == 4 && length > 0 &&
        (total == 0 || length < total)) {
      total = length;
      lengthExact_ = lengthChecked_ = true;
    }
  }
  // A WAV file cut short still declares its whole data chunk; libavformat measures what is
  // there, so the declared length is read here to tell the cut.
  if (std::strcmp(format_->iformat->name, "wav") == 0) {
    const uint64_t declared = declaredWaveFrames();
    if (declared > total) {
      total = declared;
      lengthChecked_ = true;
    }
  }
  if (total == 0) return fail(-4);
  totalFrames_ = total;
  return 0;
}

int OvFFmpegAudioFile::openContainer() {
  format_ = avformat_alloc_context();
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIOBufferBytes));
  if (ioBuffer) io_ = avio_alloc_context(ioBuffer, kIOBufferBytes, 0, this, readPacket, nullptr, seekStream);
  if (!format_ || !io_) {
    if (!io_) av_free(ioBuffer);
    return -2;
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->format_whitelist = av_strdup(kContainers);
  if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
    format_ = nullptr;  // freed by libavformat; the I/O context is ours
    return -2;
  }
  if (avformat_find_stream_info(format_, nullptr) < 0) return -3;
  const AVCodec* decoder = nullptr;
  streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (streamIndex_ < 0 || !decoder) return -3;
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (int(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
  return openDecoder() ? 0 : -3;
}

uint64_t OvFFmpegAudioFile::declaredWaveFrames() {
  const AVCodecParameters* parameters = format_->streams[streamIndex_]->codecpar;
  if (parameters->block_align <= 0 || !reader_) return 0;
  const uint64_t resume = reader_->tell();
  uint64_t frames = 0;
  uint8_t header[12];
  // RIFF/WAVE: chunks of a 4-byte id and a 4-byte little-endian size after the 12-byte header.
  if (reader_->seek(0, 0) && reader_->read(12, header) == 12 && std::memcmp(header, "RIFF", 4) == 0 &&
      std::memcmp(header + 8, "WAVE", 4) == 0) {
    uint64_t offset = 12;
    // A size of 0 is unknown (a stream sent without a length): the chunks still tell.
    for (int chunks = 0; chunks < 64 && (fileSize_ == 0 || offset + 8 <= fileSize_); ++chunks) {
      uint8_t chunk[8];
      if (!reader_->seek(int64_t(offset), 0) || reader_->read(8, chunk) != 8) break;
      const uint32_t size = uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 | uint32_t(chunk[6]) << 16 |
                            uint32_t(chunk[7]) << 24;
      if (std::memcmp(chunk, "data", 4) == 0) {
        // 0 and all ones mean "unknown" (a stream written without seeking back).
        if (size != 0 && size != 0xFFFFFFFF) frames = size / uint32_t(parameters->block_align);
        break;
      }
      offset += 8 + uint64_t(size) + (size & 1);
    }
  }
  reader_->seek(int64_t(resume), 0);
  return frames;
}

uint64_t OvFFmpegAudioFile::lameFrames() {
  if (!reader_) return 0;
  const uint64_t resume = reader_->tell();
  uint8_t head[10];
  uint64_t offset = 0;
  uint64_t frames = 0;
  // An ID3v2 tag first: "ID3", version, flags, a syncsafe size (plus a footer when flagged).
  if (reader_->seek(0, 0) && reader_->read(10, head) == 10 && std::memcmp(head, "ID3", 3) == 0) {
    offset = 10 + ((uint64_t(head[6] & 0x7F) << 21) | (uint64_t(head[7] & 0x7F) << 14) |
                   (uint64_t(head[8] & 0x7F) << 7) | uint64_t(head[9] & 0x7F));
    if (head[5] & 0x10) offset += 10;
  }
  uint8_t frame[256];
  if (reader_->seek(int64_t(offset), 0) && reader_->read(sizeof frame, frame) == sizeof frame &&
      frame[0] == 0xFF && (frame[1] & 0xE0) == 0xE0 && ((frame[1] >> 1) & 3) == 1) {
    // Layer III: the Xing/Info tag follows the side information.
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const bool mono = (frame[3] >> 6) == 3;
    const size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const uint32_t samplesPerFrame = mpeg1 ? 1152 : 576;
    auto word = [&](size_t at) {
      return uint32_t(frame[at]) << 24 | uint32_t(frame[at + 1]) << 16 | uint32_t(frame[at + 2]) << 8 | frame[at + 3];
    };
    if (std::memcmp(frame + tag, "Xing", 4) == 0 || std::memcmp(frame + tag, "Info", 4) == 0) {
      const uint32_t flags = word(tag + 4);
      size_t at = tag + 8;
      const uint32_t count = (flags & 1) ? word(at) : 0;
      at += (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
      // The LAME extension (written by LAME and by FFmpeg's libraries): a 9-byte encoder name,
      // then delay and padding (12 bits each) at 21.
      const bool lame = at + 24 <= sizeof frame && (std::memcmp(frame + at, "LAME", 4) == 0 ||
                                                   std::memcmp(frame + at, "Lavf", 4) == 0 ||
                                                   std::memcmp(frame + at, "Lavc", 4) == 0);
      if (count > 0 && lame) {
        const uint32_t delay = (uint32_t(frame[at + 21]) << 4) | (frame[at + 22] >> 4);
        const uint32_t padding = (uint32_t(frame[at + 22] & 0x0F) << 8) | frame[at + 23];
        const uint64_t all = uint64_t(count) * samplesPerFrame;
        if (all > uint64_t(delay) + padding) frames = all - delay - padding;
      }
    }
  }
  reader_->seek(int64_t(resume), 0);
  return frames;
}

bool OvFFmpegAudioFile::rewind() {
  // Opened again from its first byte: libavformat's seeks to the start are not all exact
  // (an MP3 seek may land one frame late, losing the rest of the frame after the encoder
  // delay), a fresh open is.
  swr_free(&swr_);
  swrFormat_ = -1;
  avcodec_free_context(&codec_);
  if (format_) avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  ioFailed_ = false;
  if (!reader_ || !reader_->seek(0, 0)) return false;
  const int streamBefore = streamIndex_;
  if (openContainer() != 0 || streamIndex_ != streamBefore || codec_->sample_rate != codecRate_) {
    release();
    return false;
  }
  return true;
}

bool OvFFmpegAudioFile::openDecoder() {
  avcodec_free_context(&codec_);
  const AVStream* stream = format_->streams[streamIndex_];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return false;
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return false;
  // Frame times in the stream's time base, moved past the samples the decoder skips.
  codec_->pkt_timebase = stream->time_base;
  codec_->thread_count = 1;
  return avcodec_open2(codec_, decoder, nullptr) >= 0;
}

void OvFFmpegAudioFile::release() {
  swr_free(&swr_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  if (format_) avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

void OvFFmpegAudioFile::close() {
  release();
  if (reader_) reader_->close();
  reader_.reset();
  streamIndex_ = -1;
  haveFrame_ = false;
  swrFormat_ = -1;
  swrLayoutKey_ = 0;
}

bool OvFFmpegAudioFile::setClientChannels(uint32_t channels) {
  if (channels == 0 || channels > kMaxChannels) return false;
  if (channels != clientChannels_) {
    clientChannels_ = channels;
    swr_free(&swr_);
    swrFormat_ = -1;
  }
  return true;
}

OvFFmpegAudioFile::Next OvFFmpegAudioFile::nextFrame() {
  for (;;) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) return Next::Frame;
    if (received == AVERROR_EOF) return Next::End;
    if (received != AVERROR(EAGAIN)) return Next::Error;
    if (flushed_) return Next::End;
    // Retrying after a failure of the storage: let the I/O context read again.
    if (ioFailed_) {
      ioFailed_ = false;
      io_->error = 0;
      io_->eof_reached = 0;
    }
    const int demuxed = av_read_frame(format_, packet_);
    if (demuxed < 0) {
      if (ioFailed_ || (demuxed != AVERROR_EOF && !avio_feof(io_))) return Next::Error;
      flushed_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index != streamIndex_) {
      av_packet_unref(packet_);
      continue;
    }
    const int sent = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    // A packet the decoder refuses is skipped, as the ffmpeg tool does; the caller decides
    // whether errors persist.
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Next::Error;
  }
}

bool OvFFmpegAudioFile::configureConverter() {
  const uint64_t key = layoutKey(frame_->ch_layout);
  if (swr_ && swrFormat_ == frame_->format && swrLayoutKey_ == key) return true;
  swr_free(&swr_);
  AVChannelLayout out{};
  if (uint32_t(frame_->ch_layout.nb_channels) == clientChannels_)
    av_channel_layout_copy(&out, &frame_->ch_layout);
  else
    av_channel_layout_default(&out, int(clientChannels_));
  // Same rate in and out: only the sample format and, when asked, the layout change.
  const int made = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLTP, frame_->sample_rate, &frame_->ch_layout,
                                       AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&out);
  if (made < 0 || !swr_ || swr_init(swr_) < 0) {
    swr_free(&swr_);
    return false;
  }
  swrFormat_ = frame_->format;
  swrLayoutKey_ = key;
  return true;
}

OvFFmpegAudioFile::ReadResult OvFFmpegAudioFile::read(float* const* planes, uint32_t offset, uint32_t frames) {
  ReadResult result;
  if (!format_ || !codec_ || !planes) {
    result.failed = true;
    return result;
  }
  int prerollErrors = 0;
  while (result.frames < frames) {
    if (truncated_) {
      result.end = result.failed = true;
      return result;
    }
    if (ended_) {
      result.end = true;
      return result;
    }
    if (!haveFrame_) {
      const Next next = nextFrame();
      if (next == Next::Error) {
        if (dropping_ && ++prerollErrors < kMaxPrerollErrors) continue;
        result.failed = true;
        return result;
      }
      if (next == Next::End) {
        ended_ = true;
        const uint64_t total = totalFrames_.load();
        // Ending well short of the length the container gives: the file was cut. PCM has
        // an exact length, so any frame missing is a cut; coded formats get a little slack.
        const bool pcm = codec_->codec_id >= AV_CODEC_ID_PCM_S16LE && codec_->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        const uint64_t slack = pcm ? 0 : std::max<uint64_t>(uint64_t(std::max(codec_->frame_size, 0)), 2048);
        if (lengthChecked_ && position_ + slack < total) {
          truncated_ = true;
        } else if (!lengthExact_ || position_ < total) {
          // The length known at the end: an estimate, or a container that promised a few
          // frames more than it holds (an edit list past the last packet).
          totalFrames_ = position_;
        }
        continue;
      }
      haveFrame_ = true;
      frameFresh_ = true;
    }
    if (frameFresh_) {
      frameFresh_ = false;
      frameOffset_ = 0;
      if (frame_->sample_rate != int(sampleRate_) || frame_->nb_samples <= 0 || frame_->ch_layout.nb_channels <= 0 ||
          uint32_t(frame_->ch_layout.nb_channels) > kMaxChannels) {
        // A change of rate mid-stream cannot be delivered at the source's rate, nor a frame
        // of more channels than a source may have (a damaged stream switching to 22.2).
        av_frame_unref(frame_);
        haveFrame_ = false;
        result.failed = true;
        return result;
      }
      if (dropping_ && frame_->pts != AV_NOPTS_VALUE) {
        const int64_t start = frameStart();
        const int64_t target = int64_t(position_);
        if (start + frame_->nb_samples <= target) {
          av_frame_unref(frame_);
          haveFrame_ = false;
          continue;
        }
        frameOffset_ = uint32_t(std::clamp<int64_t>(target - start, 0, frame_->nb_samples));
      }
      dropping_ = false;
    }
    uint32_t count = std::min(uint32_t(frame_->nb_samples) - frameOffset_, frames - result.frames);
    if (lengthExact_) {
      const uint64_t total = totalFrames_.load();
      if (position_ >= total) {
        // The container's length ends here (an MP4 edit list cuts the encoder's padding).
        ended_ = true;
        av_frame_unref(frame_);
        haveFrame_ = false;
        continue;
      }
      count = uint32_t(std::min<uint64_t>(count, total - position_));
    }
    if (!configureConverter()) {
      result.failed = true;
      return result;
    }
    const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame_->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame_->format));
    const uint8_t* in[kMaxChannels] = {};
    const int inPlanes = planar ? frame_->ch_layout.nb_channels : 1;
    const size_t inOffset = size_t(frameOffset_) * bytesPerSample * (planar ? 1 : frame_->ch_layout.nb_channels);
    for (int p = 0; p < inPlanes && p < int(kMaxChannels); ++p) in[p] = frame_->extended_data[p] + inOffset;
    uint8_t* out[kMaxChannels] = {};
    for (uint32_t c = 0; c < clientChannels_; ++c)
      out[c] = reinterpret_cast<uint8_t*>(planes[c] + offset + result.frames);
    const int converted = swr_convert(swr_, out, int(count), in, int(count));
    if (converted != int(count)) {
      result.failed = true;
      return result;
    }
    frameOffset_ += count;
    position_ += count;
    result.frames += count;
    if (frameOffset_ >= uint32_t(frame_->nb_samples)) {
      av_frame_unref(frame_);
      haveFrame_ = false;
    }
  }
  return result;
}

int64_t OvFFmpegAudioFile::frameStart() const {
  const AVStream* stream = format_->streams[streamIndex_];
  return av_rescale_q(frame_->pts - origin_, stream->time_base, AVRational{1, int(sampleRate_)});
}

bool OvFFmpegAudioFile::seekContainer(uint64_t frame, uint64_t back) {
  AVStream* stream = format_->streams[streamIndex_];
  const int64_t timestamp = origin_ + av_rescale_q(int64_t(frame - back), AVRational{1, int(sampleRate_)}, stream->time_base);
  if (av_seek_frame(format_, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return avformat_seek_file(format_, streamIndex_, INT64_MIN, timestamp, timestamp, 0) >= 0;
}

bool OvFFmpegAudioFile::seek(uint64_t frame) {
  if (!format_) return false;
  av_frame_unref(frame_);
  haveFrame_ = false;
  frameOffset_ = 0;
  flushed_ = false;
  ended_ = false;
  truncated_ = false;
  position_ = frame;
  dropping_ = true;
  // Frames the decoder needs before the target to settle (none for codecs without state
  // between frames). libavformat may land later than asked (an MP3 table of contents is
  // coarse), so the first frame is checked and the seek goes further back until it is early
  // enough; near the start the file is opened again.
  const uint64_t settle = prerollFrames_ / 2;
  uint64_t back = prerollFrames_;
  for (int attempt = 0; attempt < kMaxSeekAttempts && frame > back && frame > 0; ++attempt) {
    ioFailed_ = false;
    io_->error = 0;
    io_->eof_reached = 0;
    if (!seekContainer(frame, back)) break;
    // A fresh decoder: a flushed one may differ from one that never decoded.
    if (!openDecoder()) return false;
    Next next = Next::Error;
    for (int errors = 0; errors < kMaxPrerollErrors && next == Next::Error; ++errors) next = nextFrame();
    if (next != Next::Frame) break;
    haveFrame_ = true;
    frameFresh_ = true;
    if (frame_->pts == AV_NOPTS_VALUE || frameStart() + int64_t(settle) <= int64_t(frame)) return true;
    av_frame_unref(frame_);
    haveFrame_ = false;
    back = std::max<uint64_t>(back * 4, frame - uint64_t(std::max<int64_t>(frameStart(), 0)) + prerollFrames_);
  }
  return rewind();
}
