// MusicPlayManager: which player answers, the switch between the device and a network
// renderer, the support test, the player reports and the notifications they become.
#include <cstring>

#include "library/model/BaseMediaItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "streaming/urls/OvSpotifyUtil.h"

namespace {

// The match at position 0 takes in "https" as well as "http", so this tells songs fetched over the
// network from local ones. An invalid URL counts as local.
bool beginsWithHttp(const platform::Url& url) { return url.isValid() && url.string().rfind("http", 0) == 0; }

// AAC and MP3 count as 16 bits; codes past DSD have none.
uint32_t bitCountByFormat(int formatType, uint32_t bits) {
  if (formatType == OvAudioFormatTypeAAC || formatType == OvAudioFormatTypeMP3) return 16;
  if (formatType > OvAudioFormatTypeDSD) return 0;
  return bits;
}

platform::Data floatBytes(const std::vector<float>& samples) {
  platform::Data bytes(samples.size() * sizeof(float));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes. Otherwise the floats are copied as they lie in memory: 512 samples become 2048 bytes,
  // to be read back as floats on the same machine.
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

}  // namespace

// The error travels in a notification as a plain dictionary. musicPlayManagerErrorFromValue reads
// the same three keys, so a key renamed here must be renamed there too. Only these three fields
// survive the trip.
platform::Value musicPlayManagerErrorValue(const platform::Error& error) {
  return platform::Dictionary{{"domain", error.domain}, {"code", int64_t(error.code)}, {"description", error.description}};
}

std::optional<platform::Error> musicPlayManagerErrorFromValue(const platform::Value& value) {
  // Anything but a dictionary means there is no error to read. A dictionary without some of the
  // keys still gives an error, with those fields left at their defaults.
  if (!value.isDictionary()) return std::nullopt;
  const auto& dictionary = value.dictionaryValue();
  platform::Error error;
  if (auto it = dictionary.find("domain"); it != dictionary.end()) error.domain = it->second.toString();
  if (auto it = dictionary.find("code"); it != dictionary.end()) error.code = long(it->second.toInt());
  if (auto it = dictionary.find("description"); it != dictionary.end()) error.description = it->second.toString();
  return error;
}

// ---------------------------------------------------------------------------------------------
// Which player answers

bool MusicPlayManager::isPlaying() {
  // The getters of this section mostly choose in the same order: the renderer when it is the
  // output, nothing in a mode that is neither renderer nor device, then the streaming player if
  // there is one, and the engine last.
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->isPlaying();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  return spotifyAudioPlayer_ ? spotifyAudioPlayer_->isPlaying() : audioPlayer_->isPlaying();
}

// While this is true the engine's figures belong to a song other than the one shown, so the
// getters below answer 0 instead. startFailed_ is set by startDidFail and cleared when the engine
// announces a new URL, when an open succeeds, or when setUdn brings the music back to the device.
bool MusicPlayManager::engineHoldsAnotherSong() { return audioPlayer_->isAsyncLoading() || startFailed_; }

// A duration of 0 means unknown here: updateNowPlayingInfo publishes a length only when it is
// above 0.
double MusicPlayManager::selectedMediaItemDuration() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->duration();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->duration();
  return engineHoldsAnotherSong() ? 0 : audioPlayer_->duration();
}

// Besides the now-playing clock, setUdn reads this to carry the place over to the device. During
// an open it gives 0, so the clock of the new song doesn't start at the old song's position.
double MusicPlayManager::selectedMediaItemCurrentPosition() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->currentPosition();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->currentPosition();
  return engineHoldsAnotherSong() ? 0 : audioPlayer_->currentPosition();
}

int MusicPlayManager::selectedMediaItemAudioFormatType() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->audioFormatType();
  if (playOutputMode_ != MusicPlayOutputModeDevice || spotifyAudioPlayer_) return 0;
  return engineHoldsAnotherSong() ? 0 : audioPlayer_->audioFormatType();
}

uint32_t MusicPlayManager::selectedMediaItemSamplingrate() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->inputSamplingRate();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->inputSamplingRate();
  return engineHoldsAnotherSong() ? 0 : audioPlayer_->inputSamplingRate();
}

// The renderer's and the engine's counts go through bitCountByFormat, so an MP3 is told as 16 bits
// whatever the decoder reports. The streaming player's count is passed on as it is.
uint32_t MusicPlayManager::selectedMediaItemBitCount() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    return bitCountByFormat(dlnaAudioPlayer_->audioFormatType(), dlnaAudioPlayer_->inputBitCount());
  }
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->inputBitCount();
  if (engineHoldsAnotherSong()) return 0;
  return bitCountByFormat(audioPlayer_->audioFormatType(), audioPlayer_->inputBitCount());
}

// For a renderer its input rate stands for the output rate too, as in its analyze reports below.
uint32_t MusicPlayManager::outputSamplingRate() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->inputSamplingRate();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->outputSamplingRate();
  return engineHoldsAnotherSong() ? 0 : audioPlayer_->outputSamplingRate();
}

int MusicPlayManager::currentOutputMode() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->currentOutputMode();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return 0;
  return audioPlayer_->currentOutputMode();
}

bool MusicPlayManager::DSDPlaying() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->isDSDPlaying();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  return audioPlayer_->DSDPlaying();
}

// Remote commands and remote seeks are dropped while this is true. On the device it covers the
// engine's asynchronous open, not the loading state that setUdn sets while a renderer stops.
bool MusicPlayManager::isProccessing() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->isProccessing();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  return audioPlayer_->isAsyncLoading();
}

bool MusicPlayManager::isNetworkPlaying() {
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  return audioPlayer_->networkPlaying();
}

// On the device this is true whatever the song is; a renderer is asked, since it may refuse.
bool MusicPlayManager::canSeek() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->canSeek();
  return playOutputMode_ == MusicPlayOutputModeDevice;
}

bool MusicPlayManager::canChangeVolume() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->canChangeVolume();
  return playOutputMode_ == MusicPlayOutputModeDevice;
}

// The renderer player holds a media item and the other two hold a URL, so the item is turned into
// its URL here. With nothing loaded on the renderer the result is an empty Url.
platform::Url MusicPlayManager::dataSource() {
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    auto item = dlnaAudioPlayer_->dataSource();
    return item ? item->assetURL() : platform::Url();
  }
  if (playOutputMode_ != MusicPlayOutputModeDevice) return {};
  return spotifyAudioPlayer_ ? spotifyAudioPlayer_->dataSource() : audioPlayer_->dataSource();
}

double MusicPlayManager::maxVolume() {
  return playOutputMode_ == MusicPlayOutputModeRenderer ? double(dlnaAudioPlayer_->maxVolume()) : 0;
}

// This gives a bool, not a level. The level itself reaches listeners through
// dlnaAudioPlayerDidReceiveVolume.
bool MusicPlayManager::volume() {
  return playOutputMode_ == MusicPlayOutputModeRenderer && dlnaAudioPlayer_->volume();
}

bool MusicPlayManager::setVolume(double volume) {
  // Written as !(volume >= 0) so that NaN is refused along with negative numbers; converting
  // either to uint64_t would be undefined. A fraction is cut off below: 12.7 is sent as 12.
  if (playOutputMode_ != MusicPlayOutputModeRenderer || !(volume >= 0)) return false;
  return dlnaAudioPlayer_->setVolume(uint64_t(volume));
}

// The answer follows the source held by the streaming player or the engine, whatever the output
// mode is.
bool MusicPlayManager::isStreamingPlay() {
  const platform::Url url = spotifyAudioPlayer_ ? spotifyAudioPlayer_->dataSource() : audioPlayer_->dataSource();
  if (!url.isValid()) return false;
  return OvAppleMusicUtil::isAppleMusicURL(url) || OvSpotifyUtil::isSpotifyURL(url);
}

bool MusicPlayManager::isLHDCPlaying() { return lhdc_->opened(); }

// The streaming player's own item wins over the list's entry. With no streaming item and an index
// outside the list the result is null, so callers must check it.
MusicPlayManager::Item MusicPlayManager::selectedMediaItem() {
  Item streamingItem = spotifyAudioPlayer_ ? spotifyAudioPlayer_->playingMediaItem() : nullptr;
  if (playingIndex_ >= 0 && playingIndex_ < int64_t(playingMediaItems_.size())) {
    return streamingItem ? streamingItem : playingMediaItems_[size_t(playingIndex_)];
  }
  return streamingItem;
}

// ---------------------------------------------------------------------------------------------
// Output selection

void MusicPlayManager::setUdn(const std::optional<std::string>& udn) { setUdn(udn, true); }

// Switches the output. A UDN selects that renderer, none selects the device. The song moves along
// in both directions, but it starts on the new output only if it was playing and playContinue is
// true.
void MusicPlayManager::setUdn(const std::optional<std::string>& requested, bool playContinue) {
  const std::optional<std::string> udn = requested && !requested->empty() ? requested : std::nullopt;
  const bool rendererSelected = udn_ && !udn_->empty();
  // Choosing the output already in use changes nothing and posts nothing, so the music isn't
  // interrupted.
  if (udn && rendererSelected && *udn == *udn_) return;
  if (!udn && !rendererSelected) return;
  // These three are read before anything is stopped or switched: the getters answer for the player
  // of the current mode, and after the switch they would describe the new one.
  const bool wasPlaying = isPlaying();
  const double position = selectedMediaItemCurrentPosition();
  const Item current = selectedMediaItem();

  if (udn) {
    // From one renderer to another, the stop is sent while the player still holds the old UDN, so
    // it is the old renderer that falls silent.
    if (rendererSelected) dlnaAudioPlayer_->stop(nullptr);
    dlnaAudioPlayer_->setUdn(udn);
    dlnaAudioPlayer_->setDataSource(current);
    if (wasPlaying) {
      audioPlayer_->stop();
      if (playContinue) dlnaAudioPlayer_->play();
    }
    playOutputMode_ = MusicPlayOutputModeRenderer;
  } else {
    // resume may run after the manager is gone. The weak flag is checked before any member is
    // touched, both in resume and in the open callback inside it.
    std::weak_ptr<bool> alive = alive_;
    // Runs when the renderer has answered the stop, or directly if the stop was not accepted. The
    // error is ignored: the song returns to the device whether or not the renderer stopped
    // properly.
    auto resume = [this, alive, current, wasPlaying, playContinue, position](const platform::Error*) {
      auto guard = alive.lock();
      if (!guard || !*guard) return;
      setLoading(false);
      startFailed_ = false;
      const platform::Url url = current ? current->assetURL() : platform::Url();
      // A network song is opened asynchronously, so a slow server doesn't hold this thread. The
      // saved position is used only for local songs further down.
      if (beginsWithHttp(url)) {
        if (!(wasPlaying && playContinue)) {
          // With nothing to resume, the network song is not opened at all. The engine is given an
          // empty URL, so it doesn't keep a source from before the renderer was chosen.
          audioPlayer_->setDataSource(platform::Url(), nullptr);
          return;
        }
        const bool accepted = audioPlayer_->setDataSourceAsync(url, nullptr, [this, alive, url](bool ok) {
          auto guard = alive.lock();
          if (!guard || !*guard) return;
          // Minutes may pass in a slow open, and the user may have gone back to a renderer
          // meanwhile. Playing now would sound on the device beside it.
          if (playOutputMode_ != MusicPlayOutputModeDevice) return;
          Item now = selectedMediaItem();
          // The answer counts only for the song still selected. If another was chosen during the
          // open, neither its playback nor its failure state may be touched by this one.
          if (!now || now->assetURL() != url) return;
          setLoading(false);
          if (ok) {
            audioPlayer_->play();
          } else {
            startDidFail();
          }
        });
        if (accepted) setLoading(true);
        return;
      }
      audioPlayer_->setDataSource(url, nullptr);
      // The seek comes after the source is set, as it applies to that source, and before play. A
      // song left at 83.5 seconds on the renderer goes on from there without its beginning being
      // heard.
      audioPlayer_->seekTo(position);
      if (wasPlaying && playContinue) audioPlayer_->play();
    };
    if (rendererSelected) {
      // The stop goes out before the UDN is cleared on the next line, while the player still knows
      // which renderer to address.
      const bool accepted = dlnaAudioPlayer_->stop(resume);
      dlnaAudioPlayer_->setUdn(udn);
      if (accepted) {
        // The loading state bridges the wait for the renderer's answer; resume clears it first
        // thing.
        setLoading(true);
      } else {
        // No completion is to be waited for after a refused stop, so resume is called by hand.
        // Without this the song would never be loaded on the device.
        resume(nullptr);
      }
    } else {
      dlnaAudioPlayer_->setUdn(udn);
      resume(nullptr);
    }
    // The open callback in resume checks for this mode and drops its result in any other, so an
    // open that ends after this point can start the song.
    playOutputMode_ = MusicPlayOutputModeDevice;
  }
  udn_ = udn;
  // Posted last, so that a listener asking for the mode or the UDN gets the new output.
  post(MusicPlayManagerDidChangePlayOutputModeNotification);
}

void MusicPlayManager::avTransportDeviceDidChange() {
  // A change in the renderer list matters only if the chosen renderer is no longer in it. On the
  // device, or with the renderer still listed, nothing happens.
  if (!udn_ || udn_->empty() || renderers_.deviceOfUdn(*udn_)) return;
  postDidOccurError(platform::Dictionary{
      {MusicPlayManagerErrorUserInfoKey, musicPlayManagerErrorValue({MusicPlayManagerLostDLNADACErrorDomain, 0, {}, {}})}});
  dlnaAudioPlayer_->stop(nullptr);
  // playContinue is false: when a renderer disappears the song is kept, but it must not suddenly
  // sound from the device.
  setUdn(std::nullopt, false);
}

void MusicPlayManager::appleMusicSessionUpdated() {
  if (playingIndex_ < 0 || playingIndex_ >= int64_t(playingMediaItems_.size())) return;
  // Only a missing user token leads on to the pause. An update with the token still stored leaves
  // the music alone.
  if (!platform::UserDefaults::standard().objectForKey(kAppleMusicUserTokenKey).isNull()) return;
  if (OvAppleMusicUtil::isAppleMusicURL(playingMediaItems_[size_t(playingIndex_)]->assetURL())) audioPlayer_->pause();
}

// ---------------------------------------------------------------------------------------------
// Support test and errors

bool MusicPlayManager::isSupportAudio(const platform::Url& url, int formatType, uint32_t samplingRate,
                                      uint32_t bitCount, bool isDLNADAC) const {
  // A local file on the device passes whatever its format. Over the network, PCM of 24 bits at
  // 192000 Hz passes and 32 bits at 384000 Hz does not. Network DSD at 5644800 Hz passes on the
  // device, but fails with isDLNADAC true, where the 192000 Hz and 24-bit limits hold for local
  // files too.
  const bool network = beginsWithHttp(url);
  if (!network && !isDLNADAC) return true;
  if (samplingRate <= 192000 && bitCount < 25) return true;
  return network && samplingRate <= 5644800 && formatType == OvAudioFormatTypeDSD && !isDLNADAC;
}

// dataLocation is 1 for a song behind an http URL and 0 for a local one, as
// dlnaAudioPlayerDidLoadDataSource passes it.
void MusicPlayManager::postNonSupportAudioWithPlayOutputMode(int64_t playOutputMode, int64_t dataLocation) {
  postDidOccurError(platform::Dictionary{
      {MusicPlayManagerErrorUserInfoKey, musicPlayManagerErrorValue({MusicPlayManagerNonSupportFormatErrorDomain, 0, {}, {}})},
      {MusicPlayManagerPlayOutputModeInfoKey, playOutputMode},
      {MusicPlayManagerMusicDataLocationInfoKey, dataLocation}});
}

// Without user info an empty dictionary is sent, so a listener must not count on the error key
// being there.
void MusicPlayManager::postDidOccurError(const std::optional<platform::Dictionary>& userInfo) {
  post(MusicPlayManagerDidOccurErrorNotification, userInfo.value_or(platform::Dictionary{}));
}

void MusicPlayManager::startDidFail() {
  // A failed open leaves the engine as it was: its output rate, place and length are the song
  // before's, and its meters stop on that song's last levels. None of it is shown under this one.
  startFailed_ = true;
  // The flag is already set here, so a listener that reads rate, position or length on this
  // notification gets 0 and not the previous song's values. The error follows as a second
  // notification.
  post(MusicPlayManagerDidFailToStartMusicNotification);
  // A server's song that did not open: its server did not send it, which the user is told.
  const Item failed = selectedMediaItem();
  const std::string scheme = failed ? failed->assetURL().scheme() : std::string();
  postError(MusicPlayManagerFailedPlayErrorDomain,
            scheme == "http" || scheme == "https" ? MusicPlayManagerFailedPlayServerCode : 0);
}

// The description stays empty: domain and code are all a listener has to choose its message by.
void MusicPlayManager::postError(const char* domain, long code) {
  postDidOccurError(platform::Dictionary{{MusicPlayManagerErrorUserInfoKey, musicPlayManagerErrorValue({domain, code, {}, {}})}});
}

void MusicPlayManager::post(const char* name, platform::Dictionary userInfo) {
  platform::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

void MusicPlayManager::postAnalyzeData(uint32_t inputRate, uint32_t outputRate, const std::vector<float>* input,
                                       const std::vector<float>* output) {
  platform::Dictionary userInfo{{MusicPlayManagerPlayingSamplingrateInfoKey, inputRate},
                                {MusicPlayManagerPlayingOutputSamplingrateInfoKey, outputRate}};
  // A missing or empty spectrum leaves its key out altogether, while both rates are sent in any
  // case. Listeners tell "no data" by the absent key.
  if (input && !input->empty()) userInfo[MusicPlayManagerAnalyzeDataUserInfoKey] = floatBytes(*input);
  if (output && !output->empty()) userInfo[MusicPlayManagerAnalyzeOutputDataUserInfoKey] = floatBytes(*output);
  post(MusicPlayManagerDidUpdateAnalyzeDataNotification, std::move(userInfo));
}

void MusicPlayManager::postAnalyzeDSDData(bool dop, bool dsd, uint32_t inputRate, uint32_t outputRate,
                                          const platform::Array& data) {
  // With DoP the input rate is reported as the output rate too. DSD at 2822400 Hz travels in PCM
  // frames of 176400 Hz, but listeners get 2822400 for both, the rate of the DSD signal itself.
  platform::Dictionary userInfo{{MusicPlayManagerPlayingDoPUserInfoKey, dop},
                                {MusicPlayManagerPlayingDSDUserInfoKey, dsd},
                                {MusicPlayManagerPlayingSamplingrateInfoKey, inputRate},
                                {MusicPlayManagerPlayingOutputSamplingrateInfoKey, dop ? inputRate : outputRate}};
  // The report itself tells the screens that there is no spectrum, even when it holds nothing
  // (the engine's reports never do): without it the rate meter hides as for a spectrum.
  userInfo[MusicPlayManagerAnalyzeDSDDataUserInfoKey] = data;
  post(MusicPlayManagerDidUpdateAnalyzeDataNotification, std::move(userInfo));
}

// ---------------------------------------------------------------------------------------------
// Engine reports

void MusicPlayManager::audioPlayerDidFinishPlaying() {
  // The desktop would otherwise go on showing the last song playing, its clock running.
  updateNowPlayingInfoStopped();
  post(MusicPlayManagerDidFinishPlayingNotification);
}

void MusicPlayManager::audioPlayerDidFinishPlayingASong() {
  // Set before the notification, so a listener that reacts to the song's end already finds it set.
  isAutoPlayNextSong_ = true;
  post(MusicPlayManagerDidFinishPlayingASongNotification);
}

void MusicPlayManager::audioPlayerDidChangePlaying(bool playing) {
  // The desktop's display is brought up to date before the notification goes out, here and in the
  // seek report below.
  updateNowPlayingInfoPlaying(playing);
  post(MusicPlayManagerDidChangePlayingNotification);
}

void MusicPlayManager::audioPlayerDidChangeSeekPosition(double) {
  // The reported position isn't used. The time is read again through
  // selectedMediaItemCurrentPosition, which gives 0 while the engine opens another song.
  updateNowPlayingInfoElapsedTime();
  post(MusicPlayManagerDidChangeSeekPositionNotification);
}

void MusicPlayManager::audioPlayerWillChangeMusicURL(const platform::Url& url) {
  // A new song begins with a clean state: left set, the flag would keep its position, length and
  // rates at 0.
  startFailed_ = false;
  willChangeMusicURL(url);
}

void MusicPlayManager::audioPlayerDidChangedMusicURL(const platform::Url&) { didChangeMusicURL(); }

void MusicPlayManager::audioPlayerDidUpdateAnalyzeData(const std::vector<float>& input,
                                                       const std::vector<float>& output) {
  postAnalyzeData(audioPlayer_->inputSamplingRatePCM(), audioPlayer_->outputSamplingRate(), &input, &output);
}

void MusicPlayManager::audioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {
  // Output mode 1 is DoP. Then the source's own rate is taken, which postAnalyzeDSDData also
  // reports as output rate; in other modes the input rate is the PCM one and the engine's real
  // output rate is kept.
  const bool dop = audioPlayer_->currentOutputMode() == 1;
  const uint32_t inputRate = dop ? audioPlayer_->inputSamplingRate() : audioPlayer_->inputSamplingRatePCM();
  postAnalyzeDSDData(dop, audioPlayer_->DSDPlaying(), inputRate, audioPlayer_->outputSamplingRate(), data);
}

void MusicPlayManager::audioPlayerDidUpdateOutputSamplingrate(uint32_t rateHz) {
  post(MusicPlayManagerDidUpdateOutputSamplingrateNotification, {{MusicPlayManagerPlayingSamplingrateInfoKey, rateHz}});
}

void MusicPlayManager::audioPlayerDidUpdateOutputMode(int outputMode) {
  post(MusicPlayManagerDidUpdateOutputModeNotification, {{MusicPlayManagerOutputModeUserInfoKey, uint32_t(outputMode)}});
}

void MusicPlayManager::audioPlayerQueuePlayingErrorDidOccur(const platform::Error&) {
  // The engine's error is not passed on; listeners learn only that the stream failed. Decode
  // errors, further down, keep their own domain, code and description.
  postError(MusicPlayManagerFailedStreamPlayErrorDomain);
}

void MusicPlayManager::audioPlayerDidFinishAsyncOpen(bool ok) {
  // The song the player moved on to at the end of the one before did not open: it was announced
  // already, so it is the one shown, and its failure is told as a chosen song's is.
  if (ok) {
    startFailed_ = false;
    return;
  }
  // With a renderer selected, the song shown is not the engine's, so a late failure of the
  // engine's open is neither announced nor remembered.
  if (playOutputMode_ == MusicPlayOutputModeDevice) startDidFail();
}

void MusicPlayManager::audioPlayerDecodeErrorDidOccur(const platform::Error& error) {
  postDidOccurError(platform::Dictionary{{MusicPlayManagerErrorUserInfoKey, musicPlayManagerErrorValue(error)}});
}

// ---------------------------------------------------------------------------------------------
// Renderer-player reports

void MusicPlayManager::dlnaAudioPlayerDidFinishPlaying() {
  updateNowPlayingInfoStopped();
  post(MusicPlayManagerDidFinishPlayingNotification);
}

void MusicPlayManager::dlnaAudioPlayerDidFinishPlayingASong() {
  isAutoPlayNextSong_ = true;
  post(MusicPlayManagerDidFinishPlayingASongNotification);
}

void MusicPlayManager::dlnaAudioPlayerDidChangePlaying(bool playing) {
  updateNowPlayingInfoPlaying(playing);
  post(MusicPlayManagerDidChangePlayingNotification);
}

void MusicPlayManager::dlnaAudioPlayerDidChangeSeekPosition(double) {
  updateNowPlayingInfoElapsedTime();
  post(MusicPlayManagerDidChangeSeekPositionNotification);
}

// Unlike the engine's report, this leaves startFailed_ alone: the getters don't look at it while a
// renderer is the output.
void MusicPlayManager::dlnaAudioPlayerWillChangeMusicURL(const platform::Url& url) { willChangeMusicURL(url); }

void MusicPlayManager::dlnaAudioPlayerDidChangedMusicURL(const platform::Url&) { didChangeMusicURL(); }

void MusicPlayManager::dlnaAudioPlayerDidUpdateAnalyzeData(const std::vector<float>& input,
                                                           const std::vector<float>& output) {
  // One rate serves as input and output, since only the input side of a renderer is read here.
  const uint32_t rate = dlnaAudioPlayer_->inputSamplingRatePCM();
  postAnalyzeData(rate, rate, &input, &output);
}

void MusicPlayManager::dlnaAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {
  const uint32_t rate = dlnaAudioPlayer_->inputSamplingRate();
  postAnalyzeDSDData(false, dlnaAudioPlayer_->isDSDPlaying(), rate, rate, data);
}

// Picks the song the renderer is to play next and remembers it with its index. When there is no
// next song, the values remembered earlier stay as they are.
MusicPlayManager::Item MusicPlayManager::nextPlayMediaItemForDLNAAudioPlayer() {
  Item item;
  int64_t position = kNotFound;
  nextDataSourceAt(&item, &position);
  if (item) {
    // The position found with the item is preferred to a search: if the same song stands in the
    // list twice, a search by item cannot tell which entry was meant.
    nextPlayingIndex_ = position != kNotFound ? position : indexOfItem(item);
    nextPlayingItem_ = item;
  }
  return item;
}

void MusicPlayManager::dlnaAudioPlayerDidChangeProccessing(bool) {
  // The new state isn't sent along; listeners ask isProccessing() for it.
  post(MusicPlayManagerDidChangeProccessingNotification);
}

void MusicPlayManager::dlnaAudioPlayerDidOccurError(const platform::Error* error) {
  // These two errors mean that the renderer cannot be controlled. The network is searched again
  // and the output returns to the device without playing on. The error is posted after that, so
  // listeners already find the device selected.
  if (error && (error->domain == UPnPFailedActionPostErrorDomain || error->domain == UPnPNotFoundServiceErrorDomain)) {
    renderers_.research();
    setUdn(std::nullopt, false);
  }
  if (error) {
    postDidOccurError(platform::Dictionary{{MusicPlayManagerErrorUserInfoKey, musicPlayManagerErrorValue(*error)}});
  } else {
    postDidOccurError(std::nullopt);
  }
}

void MusicPlayManager::dlnaAudioPlayerDidReceiveVolume(uint64_t volume) {
  post(MusicPlayManagerDidReceiveVolumeNotification, {{MusicPlayManagerVolumeUserInfoKey, volume}});
}

void MusicPlayManager::dlnaAudioPlayerDidChangeLoading(bool loading) { setLoading(loading); }

bool MusicPlayManager::dlnaAudioPlayerDidLoadDataSource() {
  auto item = dlnaAudioPlayer_->dataSource();
  const platform::Url url = item ? item->assetURL() : platform::Url();
  // The last argument is true, so the renderer limits apply to local and network songs alike:
  // 44100 Hz with 16 bits passes, DSD at 2822400 Hz is refused.
  const bool supported = isSupportAudio(url, dlnaAudioPlayer_->audioFormatType(), dlnaAudioPlayer_->inputSamplingRate(),
                                        dlnaAudioPlayer_->inputBitCount(), true);
  if (!supported) postNonSupportAudioWithPlayOutputMode(MusicPlayOutputModeRenderer, beginsWithHttp(url) ? 1 : 0);
  return supported;
}

// ---------------------------------------------------------------------------------------------
// Streaming-player reports

void MusicPlayManager::spotifyAudioPlayerDidFinishPlaying() { audioPlayerDidFinishPlaying(); }
void MusicPlayManager::spotifyAudioPlayerDidChangePlaying(bool playing) { audioPlayerDidChangePlaying(playing); }
void MusicPlayManager::spotifyAudioPlayerDidChangeSeekPosition(double seconds) {
  audioPlayerDidChangeSeekPosition(seconds);
}
// Goes straight to willChangeMusicURL instead of through the engine's handler, so startFailed_ is
// not cleared by the streaming player.
void MusicPlayManager::spotifyAudioPlayerWillChangeMusicURL(const platform::Url& url) { willChangeMusicURL(url); }
void MusicPlayManager::spotifyAudioPlayerDidChangedMusicURL(const platform::Url&) { didChangeMusicURL(); }

void MusicPlayManager::spotifyAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {
  // The streaming player can be absent when a report arrives, and its mode and output rate are
  // needed below.
  if (!spotifyAudioPlayer_) return;
  const bool dop = spotifyAudioPlayer_->currentOutputMode() == 1;
  const uint32_t inputRate = dop ? audioPlayer_->inputSamplingRate() : audioPlayer_->inputSamplingRatePCM();
  postAnalyzeDSDData(dop, false, inputRate, spotifyAudioPlayer_->outputSamplingRate(), data);
}

// ---------------------------------------------------------------------------------------------
// Wireless transmitter

// The rate is set before the switch: the graph is built again at once, on the output chosen.
void MusicPlayManager::lhdcDiPrepared(OvLHDC&) {
  // The delegate is in place before offline rendering is enabled, so the first block rendered has
  // somewhere to go. On disconnection it is removed only after rendering is disabled.
  audioPlayer_->setOfflineRenderDelegate(this);
  audioPlayer_->setOverrideFormatWithSamplingRate(OvLHDC::kSamplingRateHz);
  audioPlayer_->setOfflineRenderEnabled(true);
  renderingForTransmitter_ = true;
  post(MusicPlayManagerDidChangePlayOutputModeNotification);
}

// What was heard privately is not carried on to the speakers: the engine pauses. It pauses
// before the switch, so that not a block of it reaches the device the graph is rebuilt on. Only
// music that went to the transmitter pauses: the link's end may be told twice (its hang-up, then
// the accessory's going), and the second, late on a busy machine, paused what the user had
// resumed on the device meanwhile.
void MusicPlayManager::lhdcDidDisconnected(OvLHDC&) {
  if (renderingForTransmitter_ && audioPlayer_->isPlaying()) audioPlayer_->pause();
  renderingForTransmitter_ = false;
  // The override is lifted before the switch for the same reason it is set before it: the graph is
  // rebuilt at the switch and must find the right rate.
  audioPlayer_->resetOverrideSamplingRate();
  audioPlayer_->setOfflineRenderEnabled(false);
  audioPlayer_->setOfflineRenderDelegate(nullptr);
  post(MusicPlayManagerDidChangePlayOutputModeNotification);
}

// The transmitter follows the engine's start and stop. Its rate is the same constant that
// lhdcDiPrepared sets as the engine's override; if the two differed, the music would run at the
// wrong speed.
void MusicPlayManager::audioPlayerDidStart() { lhdc_->startWithSamplingrate(OvLHDC::kSamplingRateHz, 2); }

void MusicPlayManager::audioPlayerDidStop() { lhdc_->stop(); }

void MusicPlayManager::audioPlayerPreparedOfflineDataFrames(uint32_t frames, OvAudioBufferList* dataList) {
  // The first buffer is read without a further check below, so a missing or empty list has to end
  // here.
  if (!dataList || dataList->mNumberBuffers == 0) return;
  // Each buffer holds one channel. A mono list gives a null second pointer and a channel count of
  // 1, so the null is not counted as a channel.
  const float* channels[2] = {static_cast<const float*>(dataList->mBuffers[0].mData),
                              dataList->mNumberBuffers > 1 ? static_cast<const float*>(dataList->mBuffers[1].mData)
                                                           : nullptr};
  // Only the first two buffers are handed on: the transmitter takes stereo.
  lhdc_->writeNonInterleavedFloatBuffer(channels, frames, dataList->mNumberBuffers > 1 ? 2 : 1);
}
