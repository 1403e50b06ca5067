// Deleters that hand ALSA's hardware and software parameter containers back to the library.
#pragma once

#include <alsa/asoundlib.h>

namespace platform::alsa {

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const noexcept { snd_pcm_hw_params_free(p); }
};

struct SwParamsFree {
  void operator()(snd_pcm_sw_params_t* p) const noexcept { snd_pcm_sw_params_free(p); }
};

}  // namespace platform::alsa
