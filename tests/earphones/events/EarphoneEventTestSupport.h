// What the earphone event tests share: a play controller stand-in that records what the buttons
// changed and which prompts it was handed, a library whose connected model the test names, and
// prompt files made on the spot.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "earphones/events/EarphoneSoundControl.h"
#include "earphones/library/OvEarphoneLibrary.h"

namespace earphonetest {

struct RecordingSoundControl : EarphoneSoundControl {
  bool playing = true;
  bool eqOn = true;
  std::pair<int64_t, int64_t> eqType{0, 0};
  bool surround = false;
  uint64_t surroundIdx = 0;
  std::vector<double> volumes;
  std::vector<OvShortSoundMixer::Chain> chains;

  bool isPlaying() override { return playing; }
  bool equalizerOn() override { return eqOn; }
  void setEqualizerOn(bool on) override { eqOn = on; }
  std::pair<int64_t, int64_t> equalizerType() override { return eqType; }
  void setEqualizerType(std::pair<int64_t, int64_t> p) override { eqType = p; }
  bool surroundOn() override { return surround; }
  void setSurroundOn(bool on) override { surround = on; }
  uint64_t surroundIndex() override { return surroundIdx; }
  void setSurroundIndex(uint64_t i) override { surroundIdx = i; }
  void setMasterVolume(double v) override { volumes.push_back(v); }
  bool playShortSounds(OvShortSoundMixer::Chain c) override {
    chains.push_back(std::move(c));
    return true;
  }
  double volume() const { return volumes.empty() ? 1.0 : volumes.back(); }
};

// The facade with the connected accessory's name set by the test (none: nothing connected).
struct NamedEarphoneLibrary : OvEarphoneLibrary {
  std::optional<std::string> connected;
  bool opened = false;
  std::map<std::string, std::string> protocols;
  void setSupportedProtocols(const std::map<std::string, std::string>& p) override { protocols = p; }
  std::optional<std::string> currentConnectedAccessory() const override { return connected; }
  bool isConnected() const override { return connected.has_value(); }
  bool isOpened() const override { return opened; }
  bool openSession() override { return opened = connected.has_value(); }
  void closeSession() override { opened = false; }
};

// A mono 16-bit WAVE file of a sine at `hz`.
inline void writeToneWave(const std::filesystem::path& path, double hz, double seconds, uint32_t rateHz = 22050,
                          double amplitude = 0.5) {
  const uint32_t frames = uint32_t(seconds * rateHz);
  std::ofstream out(path, std::ios::binary);
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xFF));
  };
  out.write("RIFF", 4);
  le(36 + frames * 2, 4);
  out.write("WAVEfmt ", 8);
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(rateHz, 4);
  le(rateHz * 2, 4);
  le(2, 2);
  le(16, 2);
  out.write("data", 4);
  le(frames * 2, 4);
  for (uint32_t n = 0; n < frames; ++n)
    le(uint16_t(int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * n / rateHz)))), 2);
}

}  // namespace earphonetest
