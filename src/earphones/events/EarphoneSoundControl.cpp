/*
 * Passes the calls of the sound-control interface straight to a MusicPlayManager, which it refers
 * to but does not own. Nothing is cached or checked on the way, so a getter shows the manager's
 * state at that moment.
 */
#include "earphones/events/EarphoneSoundControl.h"

#include "playback/control/MusicPlayManager.h"

EarphoneSoundControl& EarphoneSoundControl::shared() {
  // Built on the first call, and only once even if several threads arrive together, as the
  // language guarantees for local statics.
  static MusicPlayManagerSoundControl control(MusicPlayManager::sharedManager());
  return control;
}

bool MusicPlayManagerSoundControl::isPlaying() { return m_.isPlaying(); }
bool MusicPlayManagerSoundControl::equalizerOn() { return m_.equalizerOn(); }
void MusicPlayManagerSoundControl::setEqualizerOn(bool on) { m_.setEqualizerOn(on); }
std::pair<int64_t, int64_t> MusicPlayManagerSoundControl::equalizerType() { return m_.equalizerType(); }
void MusicPlayManagerSoundControl::setEqualizerType(std::pair<int64_t, int64_t> indexPath) { m_.setEqualizerType(indexPath); }
bool MusicPlayManagerSoundControl::surroundOn() { return m_.surroundOn(); }
void MusicPlayManagerSoundControl::setSurroundOn(bool on) { m_.setSurroundOn(on); }
uint64_t MusicPlayManagerSoundControl::surroundIndex() { return m_.surroundIndex(); }
void MusicPlayManagerSoundControl::setSurroundIndex(uint64_t index) { m_.setSurroundIndex(index); }
void MusicPlayManagerSoundControl::setMasterVolume(double volume) { m_.setMasterVolume(volume); }
bool MusicPlayManagerSoundControl::playShortSounds(OvShortSoundMixer::Chain sounds) {
  return m_.playShortSounds(std::move(sounds));
}
