// The one play controller: it owns the play queue (the list as given and the list in playing
// order, with shuffle and repeat), decides which player plays an item (the engine's player,
// a streaming-service player, a network renderer), hands the engine the following item in
// time for a gapless join, turns the players' reports into the notifications the screens
// observe, keeps the playback preferences and records the last-played list for the next start.
//
// One class in several source files by concern: MusicPlayManager.cpp (creation, queue and
// transport), MusicPlayManagerPlayers.cpp (which player answers, output switch, player
// callbacks, notifications), MusicPlayManagerPreferences.cpp (playback preferences),
// MusicPlayManagerLastPlayed.cpp (last-played record and list edits). Everything runs on the
// main thread except the archiving of the last-played list and the offline-render hand-off.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/output/OvLHDC.h"
#include "playback/control/MusicPlayEngine.h"
#include "playback/control/MusicPresetSource.h"
#include "playback/control/MusicRendererPlayer.h"
#include "playback/control/MusicStreamingPlayer.h"
#include "playback/control/ShortSoundOutput.h"
#include "platform/Error.h"
#include "platform/mpris/NowPlayingCenter.h"
#include "platform/mpris/RemoteCommand.h"
#include "platform/NotificationCenter.h"
#include "playback/upnp/UPnPDevice.h"
#include "platform/Url.h"
#include "platform/Value.h"

class BaseMediaItem;
class PreferenceManager;

enum MusicPlayMode : int64_t {
  MusicPlayModeNormal = 0,
  MusicPlayModeShuffle = 1,
};

enum MusicRepeatMode : int64_t {
  MusicRepeatModeNone = 0,
  MusicRepeatModeOne = 1,
  MusicRepeatModeAll = 2,
};

enum MusicPlayOutputMode : int64_t {
  MusicPlayOutputModeDevice = 0,
  MusicPlayOutputModeRenderer = 1,
};

// Notifications (object: the controller).
inline constexpr const char* MusicPlayManagerWillChangeMusicNotification = "MusicPlayManagerWillChangeMusicNotification";
inline constexpr const char* MusicPlayManagerDidChangeMusicNotification = "MusicPlayManagerDidChangeMusicNotification";
inline constexpr const char* MusicPlayManagerDidChangePlayingNotification = "MusicPlayManagerDidChangePlayingNotification";
inline constexpr const char* MusicPlayManagerDidChangeSeekPositionNotification =
    "MusicPlayManagerDidChangeSeekPositionNotification";
inline constexpr const char* MusicPlayManagerDidFinishPlayingNotification = "MusicPlayManagerDidFinishPlayingNotification";
inline constexpr const char* MusicPlayManagerDidFinishPlayingASongNotification =
    "MusicPlayManagerDidFinishPlayingASongNotification";
inline constexpr const char* MusicPlayManagerDidUpdateAnalyzeDataNotification =
    "MusicPlayManagerDidUpdateAnalyzeDataNotification";
inline constexpr const char* MusicPlayManagerDidUpdateOutputSamplingrateNotification =
    "MusicPlayManagerDidUpdateOutputSamplingrateNotification";
inline constexpr const char* MusicPlayManagerDidUpdateOutputModeNotification =
    "MusicPlayManagerDidUpdateOutputModeNotification";
inline constexpr const char* MusicPlayManagerDidChangeProccessingNotification =
    "MusicPlayManagerDidChangeProccessingNotification";
inline constexpr const char* MusicPlayManagerDidChangePlayOutputModeNotification =
    "MusicPlayManagerDidChangePlayOutputModeNotification";
inline constexpr const char* MusicPlayManagerDidOccurErrorNotification = "MusicPlayManagerDidOccurErrorNotification";
// The selected item could not be opened: what the screens show of the song before is dropped
// (posted before the error itself).
inline constexpr const char* MusicPlayManagerDidFailToStartMusicNotification =
    "MusicPlayManagerDidFailToStartMusicNotification";
inline constexpr const char* MusicPlayManagerDidReceiveVolumeNotification = "MusicPlayManagerDidReceiveVolumeNotification";
inline constexpr const char* MusicPlayManagerDidChangeLoadingNotification = "MusicPlayManagerDidChangeLoadingNotification";
inline constexpr const char* MusicPlayManagerDidChangeEqualizerNotification =
    "MusicPlayManagerDidChangeEqualizerNotification";
inline constexpr const char* MusicPlayManagerDidChangeSurroundNotification = "MusicPlayManagerDidChangeSurroundNotification";
inline constexpr const char* MusicPlayManagerDidChangeShuffleModeNotification =
    "MusicPlayManagerDidChangeShuffleModeNotification";
inline constexpr const char* MusicPlayManagerDidChangeRepeatModeNotification =
    "MusicPlayManagerDidChangeRepeatModeNotification";
inline constexpr const char* UpdateHomeLastPlayedSongCellNotification = "UpdateHomeLastPlayedSongCellNotification";

// User-info keys.
inline constexpr const char* MusicPlayManagerPlayingSamplingrateInfoKey = "MusicPlayManagerPlayingSamplingrateInfoKey";
inline constexpr const char* MusicPlayManagerPlayingOutputSamplingrateInfoKey =
    "MusicPlayManagerPlayingOutputSamplingrateInfoKey";
inline constexpr const char* MusicPlayManagerAnalyzeDataUserInfoKey = "MusicPlayManagerAnalyzeDataUserInfoKey";
inline constexpr const char* MusicPlayManagerAnalyzeOutputDataUserInfoKey = "MusicPlayManagerAnalyzeOutputDataUserInfoKey";
inline constexpr const char* MusicPlayManagerAnalyzeDSDDataUserInfoKey = "MusicPlayManagerAnalyzeDSDDataUserInfoKey";
inline constexpr const char* MusicPlayManagerPlayingDoPUserInfoKey = "MusicPlayManagerPlayingDoPUserInfoKey";
inline constexpr const char* MusicPlayManagerPlayingDSDUserInfoKey = "MusicPlayManagerPlayingDSDUserInfoKey";
inline constexpr const char* MusicPlayManagerOutputModeUserInfoKey = "MusicPlayManagerOutputModeUserInfoKey";
inline constexpr const char* MusicPlayManagerErrorUserInfoKey = "MusicPlayManagerErrorUserInfoKey";
inline constexpr const char* MusicPlayManagerPlayOutputModeInfoKey = "MusicPlayManagerPlayOutputModeInfoKey";
inline constexpr const char* MusicPlayManagerMusicDataLocationInfoKey = "MusicPlayManagerMusicDataLocationInfoKey";
inline constexpr const char* MusicPlayManagerVolumeUserInfoKey = "MusicPlayManagerVolumeUserInfoKey";
inline constexpr const char* MusicPlayManagerEqualizerOnKey = "MusicPlayManagerEqualizerOnKey";
inline constexpr const char* MusicPlayManagerEqualizerTypeKey = "MusicPlayManagerEqualizerTypeKey";
inline constexpr const char* MusicPlayManagerSurroundOnKey = "MusicPlayManagerSurroundOnKey";
inline constexpr const char* MusicPlayManagerSurroundTypeKey = "MusicPlayManagerSurroundTypeKey";
inline constexpr const char* MusicPlayManagerShuffleModeKey = "MusicPlayManagerShuffleModeKey";
inline constexpr const char* MusicPlayManagerRepeatModeKey = "MusicPlayManagerRepeatModeKey";

// Error domains (code 0).
inline constexpr const char* MusicPlayManagerFailedPlayErrorDomain = "MusicPlayManagerFailedPlayErrorDomain";
// The code of that domain's error when the song is a server's (a media server, a stream) and its
// server did not send it: stopped answering, went away or broke off.
inline constexpr long MusicPlayManagerFailedPlayServerCode = 1;
inline constexpr const char* MusicPlayManagerLostDLNADACErrorDomain = "MusicPlayManagerLostDLNADACErrorDomain";
inline constexpr const char* MusicPlayManagerNonSupportFormatErrorDomain = "MusicPlayManagerNonSupportFormatErrorDomain";
inline constexpr const char* MusicPlayManagerFailedStreamPlayErrorDomain = "MusicPlayManagerFailedStreamPlayErrorDomain";
// Observed notifications.
inline constexpr const char* MusicPlayManagerAVTransportDeviceDidChangeNotification =
    "UPnPAVTransportDeviceDidChangeNotification";
inline constexpr const char* MusicPlayManagerAppleMusicSessionUpdatedNotification = "sessionUpdatedForAppleMusic";

// An error as a notification value: a dictionary of "domain", "code" and "description".
platform::Value musicPlayManagerErrorValue(const platform::Error& error);
std::optional<platform::Error> musicPlayManagerErrorFromValue(const platform::Value& value);

class MusicPlayManager : public MusicPlayEngineDelegate,
                         public MusicRendererPlayerDelegate,
                         public MusicStreamingPlayerDelegate,
                         public OvLHDCDelegate,
                         public platform::RemoteCommandHandler {
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  using ItemList = std::vector<Item>;
  // A uniformly drawn number in [0, bound) for a bound above 0.
  using RandomSource = std::function<uint32_t(uint32_t bound)>;
  // The renderer list: whether a renderer of that name is still present, and a fresh search.
  struct RendererDirectory {
    std::function<bool(const std::string& udn)> deviceOfUdn;
    std::function<void()> research;
  };

  // What the controller is built from; anything left empty takes the process's own.
  struct Environment {
    std::unique_ptr<MusicPlayEngine> engine;           // the engine's OvAudioPlayer
    std::unique_ptr<MusicRendererPlayer> renderer;     // a DLNAAudioPlayer
    std::function<std::unique_ptr<MusicStreamingPlayer>()> makeStreamingPlayer;  // none
    std::shared_ptr<MusicPresetSource> presets;        // the shared preset stores
    RandomSource random;                               // a seeded 64-bit Mersenne twister
    RendererDirectory renderers;                       // the shared UPnPAVTransportManager
    OvLHDC* lhdc = nullptr;                            // OvLHDC::sharedManager()
    ShortSoundOutput::OutputFactory makePromptOutput;  // the sound server's shared device
  };

  static constexpr int64_t kNotFound = -1;
  static constexpr const char* kSaveMediaFileName = "data";
  static constexpr const char* kStartItemKey = "StartItemKey";
  // The file beside the preferences that holds the list under kStartItemKey: megabytes for a
  // long list, rewritten only when the list changes.
  static constexpr const char* kLastPlayedListFileName = "LastPlayedList.plist";
  static constexpr const char* kSelectedDeviceInfoKey = "SelectedDeviceInfo";
  static constexpr const char* kAppleMusicUserTokenKey = "userToken";
  // Previous restarts the item from this position on (whole seconds).
  static constexpr int64_t kRestartThresholdSeconds = 4;

  static MusicPlayManager& sharedManager();
  // Whether `manager` is the process's shared controller; false while that is not made yet.
  static bool isSharedManager(const MusicPlayManager& manager);
  // The streaming player a controller makes when its environment names none: the program
  // registers the service's remote player at start-up (the playback layer cannot name it).
  using StreamingPlayerFactory = std::function<std::unique_ptr<MusicStreamingPlayer>()>;
  static void setDefaultStreamingPlayerFactory(StreamingPlayerFactory factory);
  explicit MusicPlayManager(Environment environment);
  ~MusicPlayManager() override;
  MusicPlayManager(const MusicPlayManager&) = delete;
  MusicPlayManager& operator=(const MusicPlayManager&) = delete;

  // ---- Queue start and transport ----------------------------------------------------------
  bool playWithMode(int64_t playMode, int64_t repeatMode, const ItemList& mediaItems, const Item& startMediaItem,
                    platform::Error* error = nullptr);
  bool play();
  bool pause();
  bool stop();
  bool seekTo(double seconds);
  bool goForward();
  bool goBack();
  bool playAtIndex(int64_t index);
  bool startRewind();
  bool stopRewind();
  bool startForward();
  bool stopForward();
  bool replayWithForcePlay(bool forcePlay);
  bool setVolume(double volume);
  bool volume();
  double maxVolume();
  bool setMasterVolume(double volume);
  // Short sounds (voice prompts) mixed over what the device plays; where the music goes elsewhere
  // (a network renderer) or comes from the streaming service's player, played on their own on
  // the sound server's shared device. False when they cannot be played.
  bool playShortSounds(OvShortSoundMixer::Chain sounds);
  // The output of prompts played on their own (tests).
  const ShortSoundOutput& promptOutput() const { return promptOutput_; }

  // ---- Queue queries ------------------------------------------------------------------------
  uint64_t playListCount() const { return playingMediaItems_.size(); }
  Item playListAtIndex(int64_t index) const;
  Item selectedMediaItem();
  int64_t selectedMediaItemIndex() const { return playingIndex_; }

  const ItemList& originalMediaItems() const { return originalMediaItems_; }
  const ItemList& playingMediaItems() const { return playingMediaItems_; }
  int64_t playingIndex() const { return playingIndex_; }
  int64_t nextPlayingIndex() const { return nextPlayingIndex_; }
  bool isAutoPlayNextSong() const { return isAutoPlayNextSong_; }
  const ItemList& latestPlayedMediaList() const { return latestPlayedMediaList_; }
  Item startShuffleMediaItem() const { return startShuffleMediaItem_; }
  int64_t playMode() const { return playMode_; }
  int64_t repeatMode() const { return repeatMode_; }
  int64_t playOutputMode() const { return playOutputMode_; }
  bool isLoading() const { return isLoading_; }
  // Playback stopped (the queue played out, or stop()) and has not started again: the current
  // song is still the current one, but nothing plays it.
  bool isStopped() const { return nowPlayingStopped_; }
  const std::optional<std::string>& udn() const { return udn_; }
  std::shared_ptr<OvEqualizerSettings> curEqualizerSettings() const { return curEqualizerSettings_; }

  // ---- Queue internals (also used by the other concerns) -------------------------------------
  bool updatePlayingMediaItemsWithStartMediaItem(const Item& startMediaItem, platform::Error* error = nullptr);
  int64_t forwardIndexWithStartIndex(int64_t start) const;
  int64_t backIndexWithStartIndex(int64_t start) const;
  bool setDataSource(const Item& item, bool playForNetwork, platform::Error* error = nullptr);
  // The following item (none at the end of the list); false when there is no answer.
  bool nextDataSource(Item* item);
  bool setNextDataSourceWithError(platform::Error* error = nullptr);
  bool goForwardWithPlayingIndex(int64_t index);
  platform::Url dataSource();
  void setLoading(bool loading);

  // ---- Players, output and notifications ---------------------------------------------------
  bool isPlaying();
  double selectedMediaItemDuration();
  double selectedMediaItemCurrentPosition();
  int selectedMediaItemAudioFormatType();
  uint32_t selectedMediaItemSamplingrate();
  uint32_t selectedMediaItemBitCount();
  uint32_t outputSamplingRate();
  int currentOutputMode();
  bool DSDPlaying();
  bool isProccessing();
  bool isNetworkPlaying();
  bool canSeek();
  bool canChangeVolume();
  bool isStreamingPlay();
  bool isLHDCPlaying();
  void setUdn(const std::optional<std::string>& udn);
  void setUdn(const std::optional<std::string>& udn, bool playContinue);
  bool isSupportAudio(const platform::Url& url, int formatType, uint32_t samplingRate, uint32_t bitCount,
                      bool isDLNADAC) const;
  void postNonSupportAudioWithPlayOutputMode(int64_t playOutputMode, int64_t dataLocation);
  void postDidOccurError(const std::optional<platform::Dictionary>& userInfo);
  MusicStreamingPlayer* spotifyAudioPlayer() const { return spotifyAudioPlayer_.get(); }

  // ---- Playback preferences ----------------------------------------------------------------
  int64_t prefPlayMode() const;
  void setPrefPlayMode(int64_t playMode);
  bool setPlayMode(int64_t playMode, platform::Error* error = nullptr);
  int64_t prefRepeatMode() const;
  bool setRepeatMode(int64_t repeatMode, platform::Error* error = nullptr);
  bool equalizerOn() const;
  void setEqualizerOn(bool on);
  // The index path (section, row) of the equaliser preset in use.
  std::pair<int64_t, int64_t> equalizerType() const;
  void setEqualizerType(std::pair<int64_t, int64_t> indexPath);
  void setCurEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings);
  bool surroundOn() const;
  void setSurroundOn(bool on);
  uint64_t surroundIndex() const;
  void setSurroundIndex(uint64_t index);
  bool upSamplingOn() const;
  void setUpSamplingOn(bool on);
  bool integralMultipleOn() const;
  void setIntegralMultipleOn(bool on);
  bool DSDModeDoP() const;
  void setDSDModeDoP(bool on);
  uint32_t DSDQualityMode() const;
  void setDSDQualityMode(uint32_t mode);
  bool fadeEffectOn() const;
  void setFadeEffectOn(bool on);
  bool resumeMusicCallOn() const;
  void setResumeMusicCallOn(bool on);
  uint32_t maxSamplingRateOutputDAC() const;
  void setMaxSamplingRateOutputDAC(uint32_t rateHz);
  int64_t soundQualityForLHDC() const;
  void setSoundQualityForLHDC(int64_t quality);
  int64_t importStorageLocation() const;
  void setImportStorageLocation(int64_t location);
  void updateUpSampling();
  void updateDSDMode();

  // Online-store values, kept for the store clients.
  using Text = std::optional<std::string>;
  Text moraSigninMailAddress() const;
  void setMoraSigninMailAddress(const Text& text);
  Text moraSigninPassword() const;
  void setMoraSigninPassword(const Text& text);
  Text moraSessionInfo() const;
  void setMoraSessionInfo(const Text& text);
  int64_t importFilterYear() const;
  void setImportFilterYear(int64_t year);
  Text ototoySigninMailAddress() const;
  void setOtotoySigninMailAddress(const Text& text);
  Text ototoySigninPassword() const;
  void setOtotoySigninPassword(const Text& text);
  Text ototoySessionInfo() const;
  void setOtotoySessionInfo(const Text& text);
  int64_t ototoyImportFilterYear() const;
  void setOtotoyImportFilterYear(int64_t year);
  std::optional<platform::Date> eOrvaloOldestOrderDate() const;
  void setEOrvaloOldestOrderDate(const std::optional<platform::Date>& date);
  Text eOrvaloOldestOrderId() const;
  void setEOrvaloOldestOrderId(const Text& text);
  Text eOrvaloDeviceInfo() const;
  void setEOrvaloDeviceInfo(const Text& text);
  Text eOrvaloUUIDInfo() const;
  void setEOrvaloUUIDInfo(const Text& text);
  int64_t eOrvaloImportFilterYear() const;
  void setEOrvaloImportFilterYear(int64_t year);
  int64_t eOrvaloListNumber() const;
  void setEOrvaloListNumber(int64_t number);

  // ---- Last-played record and list edits ---------------------------------------------------
  void saveUpdatedSong(const Item& item);
  void saveUpdatedSongWithMediaList(const Item& startMediaItem, const ItemList& mediaList);
  // Blocks until the lists handed to saveUpdatedSongWithMediaList so far are archived: their
  // items read the library while that runs, so whoever closes a library waits for it first.
  static void waitForLastPlayedArchives();
  // Has the standard user defaults keep the list in a file of its own (kLastPlayedListFileName);
  // a list an older version left in the preferences file moves there at the next save.
  static void keepLastPlayedListApart();
  static std::string saveMediaFile();
  // The record as the next start reads it: the current item of the last-played list and the
  // list; none when nothing was recorded or the record cannot be read.
  static Item lastPlayedMediaItem();
  static std::optional<ItemList> lastPlayedMediaList();
  // Checks the record file once, when the program starts: removes what an interrupted save
  // left beside it; a file that holds no recorded item (cut short, empty, junk, too large, a
  // folder or other non-file in its place) is moved aside under a dated name
  // (platform::DamagedFiles) and the home screen starts without it; one that cannot be read
  // (no permission) is kept, and no save writes over or removes it until a later start reads
  // it. What it found.
  enum class RecordCheck { Missing, Sound, SetAside, Unreadable };
  static RecordCheck checkLastPlayedRecord();
  Item backPlayingMediaItem() const;
  Item forwardPlayingMediaItem() const;
  void moveSongAtIndex(int64_t from, int64_t to);
  void insertSongAtTopIndex(const Item& item);
  ItemList getPlayingItemList() const;
  void clearPlaylist();

  // ---- Player reports --------------------------------------------------------------------------
  void audioPlayerDidFinishPlaying() override;
  void audioPlayerDidFinishPlayingASong() override;
  void audioPlayerDidChangePlaying(bool playing) override;
  void audioPlayerDidChangeSeekPosition(double seconds) override;
  void audioPlayerWillChangeMusicURL(const platform::Url& url) override;
  void audioPlayerDidChangedMusicURL(const platform::Url& url) override;
  void audioPlayerDidUpdateAnalyzeData(const std::vector<float>& input, const std::vector<float>& output) override;
  void audioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) override;
  void audioPlayerDidUpdateOutputSamplingrate(uint32_t rateHz) override;
  void audioPlayerDidUpdateOutputMode(int outputMode) override;
  void audioPlayerQueuePlayingErrorDidOccur(const platform::Error& error) override;
  // The engine could not read or decode the source: reported with the engine's own error.
  void audioPlayerDecodeErrorDidOccur(const platform::Error& error) override;
  void audioPlayerDidFinishAsyncOpen(bool ok) override;
  void audioPlayerPreparedOfflineDataFrames(uint32_t frames, OvAudioBufferList* dataList) override;
  void audioPlayerDidStart() override;
  void audioPlayerDidStop() override;

  void dlnaAudioPlayerDidFinishPlaying() override;
  void dlnaAudioPlayerDidFinishPlayingASong() override;
  void dlnaAudioPlayerDidChangePlaying(bool playing) override;
  void dlnaAudioPlayerDidChangeSeekPosition(double seconds) override;
  void dlnaAudioPlayerWillChangeMusicURL(const platform::Url& url) override;
  void dlnaAudioPlayerDidChangedMusicURL(const platform::Url& url) override;
  void dlnaAudioPlayerDidUpdateAnalyzeData(const std::vector<float>& input, const std::vector<float>& output) override;
  void dlnaAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) override;
  Item nextPlayMediaItemForDLNAAudioPlayer() override;
  void dlnaAudioPlayerDidChangeProccessing(bool processing) override;
  void dlnaAudioPlayerDidOccurError(const platform::Error* error) override;
  void dlnaAudioPlayerDidReceiveVolume(uint64_t volume) override;
  void dlnaAudioPlayerDidChangeLoading(bool loading) override;
  bool dlnaAudioPlayerDidLoadDataSource() override;

  void spotifyAudioPlayerDidFinishPlaying() override;
  void spotifyAudioPlayerDidChangePlaying(bool playing) override;
  void spotifyAudioPlayerDidChangeSeekPosition(double seconds) override;
  void spotifyAudioPlayerWillChangeMusicURL(const platform::Url& url) override;
  void spotifyAudioPlayerDidChangedMusicURL(const platform::Url& url) override;
  void spotifyAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) override;

  void lhdcDidConnected(OvLHDC&) override {}
  void lhdcDiPrepared(OvLHDC&) override;
  void lhdcDidDisconnected(OvLHDC&) override;

  // Observed notifications.
  void avTransportDeviceDidChange();
  void appleMusicSessionUpdated();

  // ---- Now-playing information and remote control (MusicPlayManagerNowPlaying.cpp) ---------
  // Where what plays is published (none: nowhere); from the first call on, late artwork loads
  // are observed.
  void setNowPlayingCenter(platform::NowPlayingCenter* center);
  // Builds and publishes the current item's information (at every will-change); false when the
  // current position lies outside the list.
  bool updateNowPlayingInfo();
  // The elapsed time and rate 1 (after every position report and every seek; afterSeek also
  // announces the jump).
  bool updateNowPlayingInfoElapsedTime(bool afterSeek = false);
  bool updateNowPlayingInfoImage();
  // After the player paused: rate 0.
  void updateNowPlayingInfoPaused();
  // The active player started or paused (its own report): the status and the position it
  // happened at, so the desktop's clock runs only while something plays.
  void updateNowPlayingInfoPlaying(bool playing);
  // The queue ended or the controller was stopped: status Stopped, the position held.
  void updateNowPlayingInfoStopped();
  // A remote-control event subtype, 100 play ... 109 end seeking forward; ignored while an open
  // is in progress.
  void remoteControlReceivedWithEvent(int64_t subtype);
  void artworkImageCacheManagerDidLoaded(const platform::Notification& notification);
  void volumeViewWirelessRouteActiveDidChange(bool wirelessRouteActive);
  void outputDeviceDidChange(const platform::Notification& notification);
  const std::optional<platform::NowPlayingInfo>& nowPlayingInfo() const { return nowPlayingInfo_; }
  uint64_t artworkIdentifier() const { return artworkIdentifier_; }
  // From the bus thread; carried to the main queue.
  void remoteCommandReceived(platform::RemoteCommand command) override;
  void remoteSeekRequested(double seconds, uint64_t trackIdentifier) override;

  // The players, for the now-playing side and for tests.
  MusicPlayEngine& audioPlayer() { return *audioPlayer_; }
  MusicRendererPlayer& dlnaAudioPlayer() { return *dlnaAudioPlayer_; }

 private:
  // Step by step as updatePlayingMediaItemsWithStartMediaItem; without handOver the chosen
  // item is not opened (the player is already switching to it).
  bool rebuildPlayingMediaItems(const Item& startMediaItem, bool handOver, platform::Error* error);
  void willChangeMusicURL(const platform::Url& url);
  void didChangeMusicURL();
  // After an edit of the playing list: `position` maps each old position to its new one; the
  // following item is handed to the engine again.
  void listDidChange(const std::function<int64_t(int64_t)>& position);
  // nextDataSource, also telling the item's position in the playing list (kNotFound for none,
  // or for a fresh shuffle's first item, which the list is rebuilt around).
  bool nextDataSourceAt(Item* item, int64_t* position);
  void post(const char* name, platform::Dictionary userInfo = {});
  // Posted from the main queue, after the current call returned.
  void postQueued(const char* name, platform::Dictionary userInfo = {});
  void postError(const char* domain, long code = 0);
  // The selected item's open failed: the engine still holds the song before's rates and place.
  void startDidFail();
  // The engine's rates, place and length are another song's (an open pending or failed).
  bool engineHoldsAnotherSong();
  void postAnalyzeData(uint32_t inputRate, uint32_t outputRate, const std::vector<float>* input,
                       const std::vector<float>* output);
  void postAnalyzeDSDData(bool dop, bool dsd, uint32_t inputRate, uint32_t outputRate, const platform::Array& data);
  void asyncOpenDidComplete(const platform::Url& url, bool ok, bool playForNetwork, bool postProcessing);
  void setAnalyzeForUrl(const platform::Url& url);
  bool playHttpItem(const Item& item);
  int64_t indexOfItem(const Item& item) const;
  int64_t indexOfAssetURL(const platform::Url& url) const;
  void dropStreamingPlayer();
  void applyEqualizerPreset(int64_t section, int64_t row);
  void applySurroundPreset(uint64_t index);
  void setPref(const char* key, const platform::Value& value);
  platform::Value pref(const char* key) const;
  Text textPref(const char* key) const;
  void setTextPref(const char* key, const Text& text);

  bool nowPlayingIndexIsInList() const;
  void publishNowPlayingInfo();
  platform::NowPlayingCenter::PlaybackStatus nowPlayingStatus();
  std::shared_ptr<const platform::Image> nowPlayingArtwork(const Item& item, bool mayLoad);
  void remoteSeekReceived(double seconds, uint64_t trackIdentifier);

  std::unique_ptr<MusicPlayEngine> audioPlayer_;
  std::unique_ptr<MusicStreamingPlayer> spotifyAudioPlayer_;
  std::unique_ptr<MusicRendererPlayer> dlnaAudioPlayer_;
  int64_t playMode_ = MusicPlayModeNormal;
  int64_t repeatMode_ = MusicRepeatModeNone;
  bool isLoading_ = false;
  bool startFailed_ = false;
  bool isAutoPlayNextSong_ = false;
  // The engine renders for the transmitter (from its session's start to its end).
  bool renderingForTransmitter_ = false;
  int64_t playOutputMode_ = MusicPlayOutputModeDevice;
  std::shared_ptr<OvEqualizerSettings> curEqualizerSettings_;
  std::optional<std::string> udn_;
  ItemList originalMediaItems_;
  ItemList playingMediaItems_;
  int64_t playingIndex_ = 0;
  int64_t nextPlayingIndex_ = kNotFound;
  // The following item handed to the engine, so list edits can find it again.
  Item nextPlayingItem_;
  ItemList latestPlayedMediaList_;
  // Counts the lists handed to saveUpdatedSongWithMediaList; the archive thread skips a list a
  // newer one has overtaken (archiving a long list takes seconds, and only the newest is kept).
  std::shared_ptr<std::atomic<uint64_t>> listSaveGeneration_ = std::make_shared<std::atomic<uint64_t>>(0);
  Item startShuffleMediaItem_;

  std::function<std::unique_ptr<MusicStreamingPlayer>()> makeStreamingPlayer_;
  std::shared_ptr<MusicPresetSource> presets_;
  RandomSource random_;
  RendererDirectory renderers_;
  OvLHDC* lhdc_ = nullptr;
  ShortSoundOutput promptOutput_;
  // Completions and queued steps check this before touching the controller.
  std::shared_ptr<bool> alive_;
  std::vector<platform::ObserverToken> observers_;
  platform::NowPlayingCenter* nowPlayingCenter_ = nullptr;
  std::optional<platform::NowPlayingInfo> nowPlayingInfo_;
  uint64_t artworkIdentifier_ = 0;
  uint64_t nowPlayingTrackIdentifier_ = 0;
  bool observingArtwork_ = false;
  // Set by the end of the queue or a stop, until something plays again.
  bool nowPlayingStopped_ = false;
};
