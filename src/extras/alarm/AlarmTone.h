// The alarm's built-in tone: what sounds when the chosen song will not play, so that nobody is
// woken by silence. A second of two short beeps and a pause, as a WAV file the alarm's player
// loops like a song.
#pragma once

#include <optional>

#include "platform/Error.h"
#include "platform/Url.h"
#include "platform/Value.h"

namespace alarmtone {

// The tone as a 16-bit mono PCM WAV file.
platform::Data wav();
// Writes the tone to the per-user temporary folder and answers its URL.
std::optional<platform::Url> writeToTemporaryFolder(platform::Error* error = nullptr);

}  // namespace alarmtone
