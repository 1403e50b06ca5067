// An ALSA PCM plugin that refuses every open with EBUSY, as a card another program holds
// exclusively does. Tests load it through an asoundrc:
//   pcm_type.orvalobusy { lib "/path/to/libasound_module_pcm_orvalobusy.so" }
//   pcm.held { type orvalobusy }
#include <alsa/asoundlib.h>
#include <cerrno>

extern "C" {

int _snd_pcm_orvalobusy_open(snd_pcm_t** pcmp, const char*, snd_config_t*, snd_config_t*, snd_pcm_stream_t, int) {
  *pcmp = nullptr;
  return -EBUSY;
}
SND_DLSYM_BUILD_VERSION(_snd_pcm_orvalobusy_open, SND_PCM_DLSYM_VERSION);

}
