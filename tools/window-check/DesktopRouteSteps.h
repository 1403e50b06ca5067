#pragma once
// A DSD file of the imported library played on the desktop's sound route, for the checks of what
// now playing and the docked panel show of it. Needs tests/support/DsfWriter.cpp in the check.

#include <filesystem>
#include <optional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "support/DsfWriter.h"

namespace windowcheck {

// A ten-second DSD64 file put into `home`'s imported library, and the desktop's sound server made
// the route: PulseAudio's socket in the runtime folder, ALSA's "default" the capture `device`,
// read at `framesPerSecond` and open from the start. "" when all is in place, else what is not.
inline std::string dsdOnDesktopRoute(const FreshHome& home, std::optional<CaptureDevice>& device, double framesPerSecond) {
  if (!pretendPulseAudio(std::filesystem::path(home.root()) / "run")) return "cannot make the runtime folder";
  std::filesystem::create_directories(home.documents());
  if (!testsupport::writeIdleDsf(home.documents() / "Idle Pattern.dsf", 10.0)) return "cannot write the DSD file";
  device.emplace(home.root(), "default", 8, framesPerSecond);
  if (!device->ok()) return "cannot open the capture pipe";
  device->setOpen(true);
  return "";
}

}  // namespace windowcheck
