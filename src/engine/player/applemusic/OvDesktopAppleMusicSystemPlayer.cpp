#include "engine/player/applemusic/OvDesktopAppleMusicSystemPlayer.h"

#include "platform/MainQueue.h"

void OvDesktopAppleMusicSystemPlayer::prepareToPlay(PrepareCompletion completion) {
  if (!completion) return;
  // Answered later, as a system player answers, never inside the caller's own step.
  platform::MainQueue::async([completion = std::move(completion)] {
    completion(platform::Error{kErrorDomain, kNotAvailableCode, "No player for this service exists on this desktop.", {}});
  });
}
