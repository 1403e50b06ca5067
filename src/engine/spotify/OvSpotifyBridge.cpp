/*
 * Forwards the engine's calls to OvSpotifyManager and converts between the two sides' conventions.
 * Times are whole milliseconds here and seconds in the manager, negative numbers are raised to 0
 * before they become unsigned, and a failed set-up or close turns from a boolean into an
 * exception. The bridge holds nothing but the manager pointer, so bridges on the same manager
 * share its playback state and callback lists.
 */
#include "engine/spotify/OvSpotifyBridge.h"

#include <algorithm>
#include <stdexcept>

#include "engine/spotify/OvSpotifyManager.h"

// A manager passed in must outlive the bridge.
OvSpotifyBridge::OvSpotifyBridge(OvSpotifyManager* manager)
    : manager_(manager ? manager : &OvSpotifyManager::sharedManager()) {}

void OvSpotifyBridge::setup(const char* clientId, const char* token, OutputBusCallback outputBus,
                            InitializedCallback initialized, void* param) {
  platform::Error error;
  error.code = 0;
  bool ok;
  // A null token, not an empty one, selects closing.
  if (token) {
    ok = manager_->setupWithClientID(clientId ? clientId : "", token, CallbackStruct{outputBus, initialized}, param, &error);
  } else {
    ok = manager_->closeWithError(&error);
  }
  if (ok) return;
  // The manager can fail without filling in the error, as it does when a player already exists, so
  // a general message covers an empty description.
  throw std::runtime_error(error.description.empty() ? "Spotify setup error." : error.description);
}

void OvSpotifyBridge::play() { manager_->play(); }
void OvSpotifyBridge::stop() { manager_->stop(); }
void OvSpotifyBridge::setNextDataSource(const std::string& absoluteUrl) { manager_->setNextDataSourceAtUrl(absoluteUrl); }
// Truncates to whole milliseconds: 1.2345 s gives 1234. The comparison comes before the cast
// because converting a negative double to an unsigned type is undefined; it also turns NaN into 0.
uint64_t OvSpotifyBridge::getDuration() {
  const double ms = manager_->duration() * 1000;
  return ms > 0 ? uint64_t(ms) : 0;
}
uint64_t OvSpotifyBridge::getSeekPosition() {
  const double ms = manager_->position() * 1000;
  return ms > 0 ? uint64_t(ms) : 0;
}
// Dividing as double keeps the fraction: 1500 ms becomes 1.5 s, where integer division would give
// 1.
void OvSpotifyBridge::seekTo(uint64_t ms) { manager_->seekTo(double(ms) / 1000); }
bool OvSpotifyBridge::restart() { return manager_->restart(); }
bool OvSpotifyBridge::getLooping() { return manager_->looping(); }
void OvSpotifyBridge::setLooping(bool looping) { manager_->setLooping(looping); }
// Without the clamp, -1 would wrap to 4294967295.
uint32_t OvSpotifyBridge::getSampleRate() { return uint32_t(std::max(manager_->sampleRate(), 0)); }
uint32_t OvSpotifyBridge::getChannels() { return uint32_t(std::max(manager_->channels(), 0)); }
uint32_t OvSpotifyBridge::getBitCount() { return uint32_t(std::max(manager_->bitCount(), 0)); }

void OvSpotifyBridge::addCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param) {
  manager_->addCallbackWillChangePlayMusic(f, param);
}
void OvSpotifyBridge::addCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param) {
  manager_->addCallbackChangePlayMusic(f, param);
}
void OvSpotifyBridge::addCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc f, void* param) {
  manager_->addCallbackChangePlayState(f, param);
}
void OvSpotifyBridge::addCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc f, void* param) {
  manager_->addCallbackChangeFinishPlaying(f, param);
}
void OvSpotifyBridge::addCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc f, void* param) {
  manager_->addCallbackChangeSeekPosition(f, param);
}
void OvSpotifyBridge::addCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc f, void* param) {
  manager_->addCallbackChangeOutputSamplingrate(f, param);
}
// Function and parameter are matched together, so removal needs the same pair that was added.
void OvSpotifyBridge::removeCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param) {
  manager_->removeCallbackWillChangePlayMusic(f, param);
}
void OvSpotifyBridge::removeCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc f, void* param) {
  manager_->removeCallbackChangePlayMusic(f, param);
}
void OvSpotifyBridge::removeCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc f, void* param) {
  manager_->removeCallbackChangePlayState(f, param);
}
void OvSpotifyBridge::removeCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc f, void* param) {
  manager_->removeCallbackChangeFinishPlaying(f, param);
}
void OvSpotifyBridge::removeCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc f, void* param) {
  manager_->removeCallbackChangeSeekPosition(f, param);
}
void OvSpotifyBridge::removeCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc f, void* param) {
  manager_->removeCallbackChangeOutputSamplingrate(f, param);
}
