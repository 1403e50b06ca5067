#include "engine/core/OvSpotifyBridge.h"

#include <stdexcept>

void OvSpotifyBridge::setup(const char* clientId, const char* token, OutputBusCallback outputBus,
                            InitializedCallback initialized, void* context) {
  // Without a token the SDK session would only be closed; there is none to close.
  if (!token || !*token) return;
  throw std::runtime_error("Spotify setup error.");
}
