/*
 * Refuses a queue by calling the error callback, when one is set, before returning false.
 */
#include "engine/player/OvAppleMusicAudioPlayer.h"

bool OvAppleMusicAudioPlayer::setPlayQueue(const std::vector<platform::Url>& urls, int playIndex,
                                           platform::Error* error) {
  if (callbacks_.errorOccer) callbacks_.errorOccer(callbacks_.params, kNotAvailableCode);
  return false;
}
