// Fuzz target: the look at a handed-over file's first bytes (InboxMover::startMayBeAudio), on
// any bytes under every audio name the player takes. Any outcome but a crash, a hang or a
// sanitizer report is fine; a start too short to tell and a FLAC signature never refuse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/startup/InboxMover.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "InboxAudioStartFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view start(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"a.flac", "a.FLA", "a.dsf", "a.dff", "a.wav", "a.m4a", "a.mov", "a.alac", "a.m4p", "a.mp4",
                           "a.mp3", "a.aac", "noextension"}) {
    const bool may = InboxMover::startMayBeAudio(name, start);
    if (size < 12) check(may, "a start too short to tell refused");
  }
  if (start.starts_with("fLaC")) check(InboxMover::startMayBeAudio("a.flac", start), "a FLAC signature refused");
  return 0;
}
