// An ALSA PCM plugin that plays like a device, taking every frame at once, until it has taken
// `frames` frames; then every call fails with ENODEV, as a DAC pulled out mid-song does. Tests
// load it through an asoundrc:
//   pcm_type.orvalolost { lib "/path/to/libasound_module_pcm_orvalolost.so" }
//   pcm.lost { type orvalolost frames 4096 }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct LostPcm {
  snd_pcm_ioplug_t io{};
  snd_pcm_uframes_t pointer = 0;
  snd_pcm_uframes_t taken = 0;
  snd_pcm_uframes_t limit = 0;
};

LostPcm* of(snd_pcm_ioplug_t* io) { return static_cast<LostPcm*>(io->private_data); }
bool gone(snd_pcm_ioplug_t* io) { return of(io)->taken >= of(io)->limit; }

int lostStart(snd_pcm_ioplug_t*) { return 0; }
int lostStop(snd_pcm_ioplug_t*) { return 0; }
// A device that is gone cannot be prepared again after the failed write (ALSA reports that as an
// underrun), as the kernel answers for a USB device that was pulled.
int lostPrepare(snd_pcm_ioplug_t* io) { return gone(io) ? -ENODEV : 0; }

snd_pcm_sframes_t lostPointer(snd_pcm_ioplug_t* io) {
  if (gone(io)) return -ENODEV;
  return snd_pcm_sframes_t(of(io)->pointer);
}

snd_pcm_sframes_t lostTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                               snd_pcm_uframes_t size) {
  LostPcm* pcm = of(io);
  if (gone(io)) return -ENODEV;
  pcm->taken += size;
  pcm->pointer = (pcm->pointer + size) % io->buffer_size;
  return snd_pcm_sframes_t(size);
}

int lostClose(snd_pcm_ioplug_t* io) {
  LostPcm* pcm = of(io);
  if (io->poll_fd >= 0) ::close(io->poll_fd);
  delete pcm;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t callbacks{};
  callbacks.start = lostStart;
  callbacks.stop = lostStop;
  callbacks.prepare = lostPrepare;
  callbacks.pointer = lostPointer;
  callbacks.transfer = lostTransfer;
  callbacks.close = lostClose;
  return callbacks;
}();

}  // namespace

extern "C" {

int _snd_pcm_orvalolost_open(snd_pcm_t** pcmp, const char* name, snd_config_t*, snd_config_t* conf,
                             snd_pcm_stream_t stream, int mode) {
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  long frames = 4096;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (std::strcmp(id, "frames") == 0) snd_config_get_integer(entry, &frames);
  }
  auto* pcm = new LostPcm;
  pcm->limit = snd_pcm_uframes_t(frames);
  pcm->io.version = SND_PCM_IOPLUG_VERSION;
  pcm->io.name = "orvalo lost device";
  pcm->io.callback = &kCallbacks;
  pcm->io.private_data = pcm;
  // Always ready for frames: an eventfd is always writable.
  pcm->io.poll_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pcm->io.poll_events = POLLOUT;
  pcm->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
  if (err < 0) {
    ::close(pcm->io.poll_fd);
    delete pcm;
    return err;
  }
  static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int kFormats[] = {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 3, kFormats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_RATE, 8000, 768000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
    snd_pcm_ioplug_delete(&pcm->io);
    return err;
  }
  *pcmp = pcm->io.pcm;
  return 0;
}
SND_DLSYM_BUILD_VERSION(_snd_pcm_orvalolost_open, SND_PCM_DLSYM_VERSION);

}
