// An ALSA PCM plugin that plays like a sound card on a clock of its own: it takes frames no faster
// than they would sound at the open rate, so songs take their length and queues end as they would,
// and nothing a writer does waits on another process (a reader that falls behind, a signal in the
// middle of a write): a drop or a drain can never find half-written frames. A device that ran dry
// owes nothing afterwards (no burst, no underrun). Each transfer appends the bytes it took, as an
// 8-byte count, to the file given as `record`, from where the monkey reads what reached it.
//   pcm_type.orvalopaced { lib "/path/to/libasound_module_pcm_orvalopaced.so" }
//   pcm.!default { type orvalopaced record "/path/to/device.bytes" }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

struct PacedPcm {
  snd_pcm_ioplug_t io{};
  int record = -1;
  bool running = false;
  Clock::time_point last;
  // Frames since the last prepare: those the clock has played, and those written.
  double played = 0;
  uint64_t taken = 0;
};

PacedPcm* of(snd_pcm_ioplug_t* io) { return static_cast<PacedPcm*>(io->private_data); }

void advance(PacedPcm& pcm) {
  if (!pcm.running) return;
  const Clock::time_point now = Clock::now();
  pcm.played += std::chrono::duration<double>(now - pcm.last).count() * double(pcm.io.rate);
  pcm.last = now;
  pcm.played = std::min(pcm.played, double(pcm.taken));
}

int pacedStart(snd_pcm_ioplug_t* io) {
  of(io)->running = true;
  of(io)->last = Clock::now();
  return 0;
}

int pacedStop(snd_pcm_ioplug_t* io) {
  advance(*of(io));
  of(io)->running = false;
  return 0;
}

int pacedPause(snd_pcm_ioplug_t* io, int enable) {
  return enable ? pacedStop(io) : pacedStart(io);
}

int pacedPrepare(snd_pcm_ioplug_t* io) {
  PacedPcm* pcm = of(io);
  pcm->running = false;
  pcm->played = 0;
  pcm->taken = 0;
  // The device's tick: a waiting writer looks again a few times a period.
  const uint64_t periodNs = io->rate ? uint64_t(io->period_size) * 1000000000ULL / io->rate : 10000000ULL;
  const uint64_t tickNs = std::clamp<uint64_t>(periodNs / 4, 1000000ULL, 20000000ULL);
  itimerspec tick{};
  tick.it_interval.tv_sec = time_t(tickNs / 1000000000ULL);
  tick.it_interval.tv_nsec = long(tickNs % 1000000000ULL);
  tick.it_value = tick.it_interval;
  return ::timerfd_settime(io->poll_fd, 0, &tick, nullptr) == 0 ? 0 : -errno;
}

// Unwrapped (SND_PCM_IOPLUG_FLAG_BOUNDARY_WA): a whole buffer played between two looks is
// not taken for none.
snd_pcm_sframes_t pacedPointer(snd_pcm_ioplug_t* io) {
  advance(*of(io));
  return snd_pcm_sframes_t(of(io)->played);
}

snd_pcm_sframes_t pacedTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                                snd_pcm_uframes_t size) {
  PacedPcm* pcm = of(io);
  advance(*pcm);
  pcm->taken += size;
  if (pcm->record >= 0) {
    const uint64_t bytes = uint64_t(size) * uint64_t(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
    // What the monkey counts; a record that cannot be written costs the count, never the sound.
    [[maybe_unused]] const ssize_t written = ::write(pcm->record, &bytes, sizeof bytes);
  }
  return snd_pcm_sframes_t(size);
}

int pacedPollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int count, unsigned short* revents) {
  uint64_t ticks = 0;
  [[maybe_unused]] const ssize_t read = ::read(io->poll_fd, &ticks, sizeof ticks);
  // A tick is a time to look again; whether there is room the next write says.
  *revents = (count > 0 && (fds[0].revents & POLLIN)) ? POLLOUT : 0;
  return 0;
}

int pacedClose(snd_pcm_ioplug_t* io) {
  PacedPcm* pcm = of(io);
  if (io->poll_fd >= 0) ::close(io->poll_fd);
  if (pcm->record >= 0) ::close(pcm->record);
  delete pcm;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t callbacks{};
  callbacks.start = pacedStart;
  callbacks.stop = pacedStop;
  callbacks.pause = pacedPause;
  callbacks.prepare = pacedPrepare;
  callbacks.pointer = pacedPointer;
  callbacks.transfer = pacedTransfer;
  callbacks.poll_revents = pacedPollRevents;
  callbacks.close = pacedClose;
  return callbacks;
}();

}  // namespace

extern "C" {

int _snd_pcm_orvalopaced_open(snd_pcm_t** pcmp, const char* name, snd_config_t*, snd_config_t* conf,
                              snd_pcm_stream_t stream, int mode) {
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  const char* record = nullptr;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (std::strcmp(id, "record") == 0) snd_config_get_string(entry, &record);
  }
  auto* pcm = new PacedPcm;
  if (record) pcm->record = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pcm->io.version = SND_PCM_IOPLUG_VERSION;
  pcm->io.name = "orvalo paced device";
  pcm->io.callback = &kCallbacks;
  pcm->io.private_data = pcm;
  pcm->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  pcm->io.poll_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  pcm->io.poll_events = POLLIN;
  pcm->io.mmap_rw = 0;
  int err = pcm->io.poll_fd < 0 ? -errno : snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
  if (err < 0) {
    if (pcm->io.poll_fd >= 0) ::close(pcm->io.poll_fd);
    if (pcm->record >= 0) ::close(pcm->record);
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
SND_DLSYM_BUILD_VERSION(_snd_pcm_orvalopaced_open, SND_PCM_DLSYM_VERSION);

}
