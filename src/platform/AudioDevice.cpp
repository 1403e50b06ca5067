#include "platform/AudioDevice.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "platform/AlsaParams.h"

namespace platform {
namespace {

// hw devices this process holds, so that probing and the busy check can tell them from
// devices held by other programs. Closing takes the same lock, so a handle lent through
// withOwnHandle() stays open while it is used.
std::mutex& ownHandlesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::pair<int, int>, snd_pcm_t*>& ownHandles() {
  static std::map<std::pair<int, int>, snd_pcm_t*> handles;
  return handles;
}

snd_pcm_format_t alsaFormat(AudioDevice::SampleFormat format) {
  switch (format) {
    case AudioDevice::SampleFormat::S16LE: return SND_PCM_FORMAT_S16_LE;
    case AudioDevice::SampleFormat::S24_3LE: return SND_PCM_FORMAT_S24_3LE;
    case AudioDevice::SampleFormat::S32LE: return SND_PCM_FORMAT_S32_LE;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

using alsa::HwParamsFree;
using alsa::SwParamsFree;

std::string alsaText(const std::string& what, int err) {
  return what + ": " + snd_strerror(err);
}

// Waits at most this long for room before looking at the stop request again.
constexpr int kWaitSliceMs = 50;

// Rounds to nearest (ties to even, as nearbyint in the default mode) and clips to the signed
// range of a `Bytes`-byte sample; NaN becomes 0. Inline arithmetic instead of a libm call per
// sample: this runs for every sample the device plays.
template <int Bytes>
inline int32_t toInteger(float sample) {
  constexpr double scale = double(1ull << (Bytes * 8 - 1));
  constexpr double low = -scale;
  constexpr double high = scale - 1.0;
  // Adding and removing 1.5 * 2^52 rounds any |v| < 2^51 to an integer in the current mode.
  constexpr double kRound = 6755399441055744.0;
  double v = static_cast<double>(sample) * scale;
  if (v != v) v = 0;
  v = v < low ? low : v;
  v = v > high ? high : v;
  return static_cast<int32_t>((v + kRound) - kRound);
}

template <int Bytes>
inline void storeLittleEndian(uint8_t* out, int32_t value) {
  if constexpr (std::endian::native == std::endian::little && Bytes != 3) {
    using Word = std::conditional_t<Bytes == 2, int16_t, int32_t>;
    const Word word = static_cast<Word>(value);
    std::memcpy(out, &word, Bytes);
  } else {
    const auto v = static_cast<uint32_t>(value);
    for (int b = 0; b < Bytes; ++b) out[b] = uint8_t(v >> (8 * b));
  }
}

// toInteger<Bytes> for n samples of one plane. Four at a time with SSE2, whose conversion rounds
// to nearest even like the scalar form; scaling by a power of two and clipping in single precision
// are exact, so both forms give the same integers.
template <int Bytes>
void toIntegers(const float* in, int32_t* out, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  constexpr float scale = float(1ull << (Bytes * 8 - 1));
  const __m128 vscale = _mm_set1_ps(scale);
  const __m128 low = _mm_set1_ps(-scale);
  // 32-bit: a value of 2^31 or more becomes INT32_MAX (2^31 - 1 has no float); narrower: the
  // largest sample is a float.
  const __m128 high = _mm_set1_ps(Bytes == 4 ? scale : scale - 1.0f);
  for (; i + 4 <= n; i += 4) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(in + i), vscale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN becomes 0
    v = _mm_max_ps(v, low);
    __m128i r;
    if constexpr (Bytes == 4) {
      const __m128i over = _mm_castps_si128(_mm_cmpge_ps(v, high));
      r = _mm_or_si128(_mm_andnot_si128(over, _mm_cvtps_epi32(v)), _mm_and_si128(over, _mm_set1_epi32(INT32_MAX)));
    } else {
      r = _mm_cvtps_epi32(_mm_min_ps(v, high));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
  }
#endif
  for (; i < n; ++i) out[i] = toInteger<Bytes>(in[i]);
}

// Interleaves `frames` frames of float planes from `offset` into little-endian integers, through
// `integers` (room for frames × channels).
template <int Bytes>
void packPlanes(std::span<const float* const> planes, uint32_t channels, uint32_t offset, uint32_t frames,
                int32_t* integers, uint8_t* out) {
  for (uint32_t c = 0; c < channels; ++c) toIntegers<Bytes>(planes[c] + offset, integers + size_t{c} * frames, frames);
  if (channels == 2) {
    const int32_t* left = integers;
    const int32_t* right = integers + frames;
    for (uint32_t f = 0; f < frames; ++f) {
      storeLittleEndian<Bytes>(out, left[f]);
      storeLittleEndian<Bytes>(out + Bytes, right[f]);
      out += 2 * Bytes;
    }
    return;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      storeLittleEndian<Bytes>(out, integers[size_t{c} * frames + f]);
      out += Bytes;
    }
  }
}

}  // namespace

uint32_t AudioDevice::bytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16LE: return 2;
    case SampleFormat::S24_3LE: return 3;
    case SampleFormat::S32LE: return 4;
  }
  return 4;
}

const char* AudioDevice::formatName(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16LE: return "S16_LE";
    case SampleFormat::S24_3LE: return "S24_3LE";
    case SampleFormat::S32LE: return "S32_LE";
  }
  return "?";
}

AudioDevice::~AudioDevice() { close(); }

bool AudioDevice::open(const std::string& pcmName, const Config& config, Error* error) {
  close();
  return openPcm(pcmName, config, false, error);
}

bool AudioDevice::openWithFallback(const std::string& hwName, const Config& config, Error* error) {
  close();
  Error hwError;
  if (!hwName.empty() && openPcm(hwName, config, false, &hwError)) return true;
  if (openPcm(kDefaultPcmName, config, true, error)) {
    fallback_ = true;
    fallbackReason_ = hwError;
    return true;
  }
  if (error && !hwName.empty()) error->description = hwError.description + "; " + error->description;
  return false;
}

bool AudioDevice::openPcm(const std::string& pcmName, const Config& config, bool allowResample,
                          Error* error) {
  if (config.sampleRate == 0 || config.channels == 0 || config.formats.empty())
    return setError(error, kErrorDomain, kErrorFormat, "no rate, channels or formats given");
  snd_pcm_t* pcm = nullptr;
  // Opened non-blocking so that a write can wait in slices and notice a stop request.
  int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0)
    return setError(error, kErrorDomain, err == -EBUSY ? kErrorBusy : kErrorOpen, alsaText("open " + pcmName, err));
  std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> owner(pcm, snd_pcm_close);

  snd_pcm_hw_params_t* rawHw = nullptr;
  if (snd_pcm_hw_params_malloc(&rawHw) < 0)
    return setError(error, kErrorDomain, kErrorOpen, "out of memory");
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(rawHw);
  if ((err = snd_pcm_hw_params_any(pcm, hw.get())) < 0)
    return setError(error, kErrorDomain, kErrorOpen, alsaText("hw params of " + pcmName, err));
  snd_pcm_hw_params_set_rate_resample(pcm, hw.get(), allowResample ? 1 : 0);
  if ((err = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    return setError(error, kErrorDomain, kErrorFormat, alsaText("interleaved access", err));

  bool haveFormat = false;
  SampleFormat chosen = config.formats.front();
  for (SampleFormat f : config.formats) {
    if (snd_pcm_hw_params_test_format(pcm, hw.get(), alsaFormat(f)) == 0) {
      chosen = f;
      haveFormat = true;
      break;
    }
  }
  if (!haveFormat)
    return setError(error, kErrorDomain, kErrorFormat, pcmName + " offers none of the formats");
  if ((err = snd_pcm_hw_params_set_format(pcm, hw.get(), alsaFormat(chosen))) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw.get(), config.channels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(pcm, hw.get(), config.sampleRate, 0)) < 0)
    return setError(error, kErrorDomain, kErrorFormat,
                    alsaText(pcmName + " refused " + std::to_string(config.sampleRate) + " Hz, " +
                                 std::to_string(config.channels) + " channels, " +
                                 formatName(chosen),
                             err));

  uint32_t wantPeriod = config.periodFrames;
  if (wantPeriod == 0) {
    wantPeriod = static_cast<uint32_t>(
        std::lround(config.sampleRate * std::max(config.preferredIOBufferSeconds, 0.001)));
  }
  wantPeriod = std::clamp<uint32_t>(wantPeriod, 16, kMaxPeriodFrames);
  snd_pcm_uframes_t period = wantPeriod;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw.get(), &period, &dir);
  snd_pcm_uframes_t buffer = period * kPeriodsPerBuffer;
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw.get(), &buffer);
  if ((err = snd_pcm_hw_params(pcm, hw.get())) < 0)
    return setError(error, kErrorDomain, kErrorFormat, alsaText("set up " + pcmName, err));
  snd_pcm_hw_params_get_period_size(hw.get(), &period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer);

  snd_pcm_sw_params_t* rawSw = nullptr;
  if (snd_pcm_sw_params_malloc(&rawSw) < 0)
    return setError(error, kErrorDomain, kErrorOpen, "out of memory");
  std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(rawSw);
  snd_pcm_sw_params_current(pcm, sw.get());
  // Start only once the buffer is full, so the first periods do not underrun.
  snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), buffer);
  snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period);
  if ((err = snd_pcm_sw_params(pcm, sw.get())) < 0)
    return setError(error, kErrorDomain, kErrorFormat, alsaText("software params", err));

  snd_pcm_info_t* info = nullptr;
  int card = -1, device = -1;
  if (snd_pcm_info_malloc(&info) == 0) {
    if (snd_pcm_type(pcm) == SND_PCM_TYPE_HW && snd_pcm_info(pcm, info) == 0) {
      card = snd_pcm_info_get_card(info);
      device = static_cast<int>(snd_pcm_info_get_device(info));
    }
    snd_pcm_info_free(info);
  }

  pcm_ = owner.release();
  pcmName_ = pcmName;
  fallback_ = false;
  fallbackReason_ = {};
  sampleRate_ = config.sampleRate;
  channels_ = config.channels;
  format_ = chosen;
  periodFrames_ = static_cast<uint32_t>(period);
  bufferFrames_ = static_cast<uint32_t>(buffer);
  scratch_.assign(size_t{periodFrames_} * bytesPerFrame(), 0);
  integers_.assign(size_t{periodFrames_} * channels_, 0);
  xruns_.store(0, std::memory_order_relaxed);
  prepareDue_.store(false, std::memory_order_relaxed);
  card_ = card;
  device_ = device;
  if (card_ >= 0) {
    std::lock_guard lock(ownHandlesMutex());
    ownHandles()[{card_, device_}] = pcm_;
  }
  return true;
}

void AudioDevice::drain() {
  if (!pcm_ || stopRequested_.load(std::memory_order_acquire)) return;
  // The device starts only once its buffer is full; a short stream must be started to play out.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  snd_pcm_nonblock(pcm_, 0);
  snd_pcm_drain(pcm_);
  snd_pcm_nonblock(pcm_, 1);
}

void AudioDevice::drop() {
  if (!pcm_) return;
  snd_pcm_drop(pcm_);
  // Prepared again only by the next write: the sound server's plug-in opens a new, running stream
  // on each prepare, so a paused player would stand on the server as a playing one.
  prepareDue_.store(true, std::memory_order_release);
}

void AudioDevice::close() {
  if (!pcm_) return;
  {
    std::lock_guard lock(ownHandlesMutex());
    if (card_ >= 0) ownHandles().erase({card_, device_});
  }
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
  card_ = device_ = -1;
  scratch_.clear();
  scratch_.shrink_to_fit();
  integers_.clear();
  integers_.shrink_to_fit();
}

bool AudioDevice::withOwnHandle(int card, int device, const std::function<void(snd_pcm_t*)>& use) {
  std::lock_guard lock(ownHandlesMutex());
  auto it = ownHandles().find({card, device});
  if (it == ownHandles().end()) return false;
  use(it->second);
  return true;
}

bool AudioDevice::recover(int error) {
  if (error == -EPIPE) {
    xruns_.fetch_add(1, std::memory_order_relaxed);
    return snd_pcm_prepare(pcm_) == 0;
  }
  if (error == -ESTRPIPE) {
    // Suspended (system sleep): resume, or start over when the driver cannot.
    xruns_.fetch_add(1, std::memory_order_relaxed);
    int err;
    while ((err = snd_pcm_resume(pcm_)) == -EAGAIN) {
      if (stopRequested_.load(std::memory_order_acquire)) return false;
      snd_pcm_wait(pcm_, kWaitSliceMs);
    }
    return err == 0 || snd_pcm_prepare(pcm_) == 0;
  }
  return false;
}

bool AudioDevice::writeFrames(const uint8_t* bytes, uint32_t frames) {
  const uint32_t frameBytes = bytesPerFrame();
  // Room for a period comes once a period: a slice shorter than that would wake the writer twice.
  const int slice = std::max(kWaitSliceMs, int(uint64_t{periodFrames_} * 1000 / std::max(sampleRate_, 1u)) + 10);
  if (prepareDue_.exchange(false, std::memory_order_acq_rel) && snd_pcm_prepare(pcm_) < 0) return false;
  while (frames > 0) {
    if (stopRequested_.load(std::memory_order_acquire)) return false;
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, frames);
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm_, slice);
      continue;
    }
    if (n < 0) {
      if (!recover(static_cast<int>(n))) return false;
      continue;
    }
    bytes += static_cast<size_t>(n) * frameBytes;
    frames -= static_cast<uint32_t>(n);
  }
  return true;
}

bool AudioDevice::write(std::span<const float* const> planes, uint32_t frames) {
  if (!pcm_ || planes.size() < channels_) return false;
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t chunk = std::min(frames - done, periodFrames_);
    switch (format_) {
      case SampleFormat::S16LE: packPlanes<2>(planes, channels_, done, chunk, integers_.data(), scratch_.data()); break;
      case SampleFormat::S24_3LE: packPlanes<3>(planes, channels_, done, chunk, integers_.data(), scratch_.data()); break;
      case SampleFormat::S32LE: packPlanes<4>(planes, channels_, done, chunk, integers_.data(), scratch_.data()); break;
    }
    if (!writeFrames(scratch_.data(), chunk)) return false;
    done += chunk;
  }
  return true;
}

bool AudioDevice::writeInterleaved(std::span<const uint8_t> bytes) {
  if (!pcm_) return false;
  return writeFrames(bytes.data(), static_cast<uint32_t>(bytes.size() / bytesPerFrame()));
}

bool AudioDevice::writePacked24(std::span<const uint8_t> samples) {
  if (!pcm_ || format_ == SampleFormat::S16LE) return false;
  if (format_ == SampleFormat::S24_3LE) return writeInterleaved(samples);
  const size_t inFrameBytes = size_t{3} * channels_;
  size_t frames = samples.size() / inFrameBytes;
  const uint8_t* in = samples.data();
  while (frames > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(frames, periodFrames_));
    uint8_t* out = scratch_.data();
    for (size_t s = 0; s < size_t{chunk} * channels_; ++s) {
      out[0] = 0x00;
      out[1] = in[0];
      out[2] = in[1];
      out[3] = in[2];
      out += 4;
      in += 3;
    }
    if (!writeFrames(scratch_.data(), chunk)) return false;
    frames -= chunk;
  }
  return true;
}

}  // namespace platform
