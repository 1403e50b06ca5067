// What the earphone buttons change, and how their prompts are heard: the sound settings of the
// play controller (which stores them and applies them to the player), its master volume, and
// short sounds mixed over the music. The live one is the process's MusicPlayManager.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/graph/OvShortSoundMixer.h"

class MusicPlayManager;

class EarphoneSoundControl {
 public:
  virtual ~EarphoneSoundControl() = default;
  virtual bool isPlaying() = 0;
  virtual bool equalizerOn() = 0;
  virtual void setEqualizerOn(bool on) = 0;
  // (section, row) of the equaliser setting in use.
  virtual std::pair<int64_t, int64_t> equalizerType() = 0;
  virtual void setEqualizerType(std::pair<int64_t, int64_t> indexPath) = 0;
  virtual bool surroundOn() = 0;
  virtual void setSurroundOn(bool on) = 0;
  virtual uint64_t surroundIndex() = 0;
  virtual void setSurroundIndex(uint64_t index) = 0;
  virtual void setMasterVolume(double volume) = 0;
  virtual bool playShortSounds(OvShortSoundMixer::Chain sounds) = 0;

  // The process's play controller.
  static EarphoneSoundControl& shared();
};

class MusicPlayManagerSoundControl final : public EarphoneSoundControl {
 public:
  explicit MusicPlayManagerSoundControl(MusicPlayManager& manager) : m_(manager) {}
  bool isPlaying() override;
  bool equalizerOn() override;
  void setEqualizerOn(bool on) override;
  std::pair<int64_t, int64_t> equalizerType() override;
  void setEqualizerType(std::pair<int64_t, int64_t> indexPath) override;
  bool surroundOn() override;
  void setSurroundOn(bool on) override;
  uint64_t surroundIndex() override;
  void setSurroundIndex(uint64_t index) override;
  void setMasterVolume(double volume) override;
  bool playShortSounds(OvShortSoundMixer::Chain sounds) override;

 private:
  MusicPlayManager& m_;
};
