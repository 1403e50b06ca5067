/*
 * Synthesises a one-second WAV in memory and saves it as a file. wav() writes the 44-byte header
 * first, then computes the samples one by one; writeToTemporaryFolder() puts those bytes in a
 * partial file and renames it into place. Nothing is cached, so each call builds and writes the
 * tone again.
 */
#include "extras/alarm/AlarmTone.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <cstdint>
#include <numbers>

#include "platform/Paths.h"

namespace alarmtone {
namespace {

constexpr uint32_t kRate = 44100;
constexpr double kFrequency = 880;
constexpr double kBeepSeconds = 0.15, kGapSeconds = 0.1, kLoopSeconds = 1.0;

void putLE(platform::Data& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

platform::Data wav() {
  const uint32_t frames = uint32_t(kRate * kLoopSeconds);
  platform::Data out;
  out.reserve(44 + frames * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts what follows this field: the header less its first 8 bytes, plus two bytes a frame, so
  // 36 + 88200 = 88236.
  putLE(out, 36 + frames * 2, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLE(out, 16, 4);
  putLE(out, 1, 2);  // PCM
  putLE(out, 1, 2);  // mono
  putLE(out, kRate, 4);
  putLE(out, kRate * 2, 4);
  putLE(out, 2, 2);
  putLE(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLE(out, frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    // Sound runs from 0 to 0.15 s and from 0.25 to 0.40 s; the silent rest of the second separates
    // the pairs when the file loops.
    const bool beep = t < kBeepSeconds || (t >= kBeepSeconds + kGapSeconds && t < 2 * kBeepSeconds + kGapSeconds);
    // Ramped in and out over 5 ms so that the beeps do not click.
    const double local = t < kBeepSeconds ? t : t - kBeepSeconds - kGapSeconds;
    // At 0.001 s into a beep this is 0.2. In the gap it goes negative, but beep is false there and
    // the sample is 0.
    const double ramp = std::min({1.0, local / 0.005, (kBeepSeconds - local) / 0.005});
    const double sample = beep ? 0.5 * ramp * std::sin(2 * std::numbers::pi * kFrequency * t) : 0;
    putLE(out, uint32_t(uint16_t(int16_t(std::lround(sample * 32767)))), 2);
  }
  return out;
}

std::optional<platform::Url> writeToTemporaryFolder(platform::Error* error) {
  const auto folder = platform::Paths::temporary();
  const auto path = folder / "alarm-tone.wav";
  // Written beside and renamed over, so a player still holding the last one reads it whole.
  const auto partial = folder / ".alarm-tone.wav.part";
  const platform::Data bytes = wav();
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  std::error_code renamed;
  // The rename runs only if writing succeeded, so a failed write leaves an earlier tone in place.
  if (file.fail() || (std::filesystem::rename(partial, path, renamed), renamed)) {
    const int code = renamed ? renamed.value() : errno;
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    platform::setError(error, "AlarmTone", code, "Cannot write the alarm tone " + path.string() + ": " + std::strerror(code));
    return std::nullopt;
  }
  return platform::Url::fileUrl(path);
}

}  // namespace alarmtone
