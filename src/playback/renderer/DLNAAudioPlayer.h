// Plays the play controller's current item on a UPnP AV media renderer (AVTransport:1): the item
// is made reachable over HTTP (registered with the local HTTP server, or its own URL for
// media-server and Wi-Fi-storage sources), handed to the renderer with a DIDL-Lite description,
// started, paused, sought and stopped through AVTransport actions, and followed by polling the
// renderer's position and transport state every 0.2 s. A silent local player plays the same
// source in step with the renderer: it answers the format questions and feeds the meters. The
// renderer's own state rules: when it stops near the end of the track the next one follows;
// when it stops elsewhere (a Stop from another controller, a seek past its end) playback is
// reported stopped; when it no longer answers the error is reported, and the queue never moves
// on a renderer that did not confirm the end of the track.
// Everything runs on the main thread but the preparation of an item (export, album art), which
// runs on a thread of its own and hands its result back through the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Image.h"
#include "platform/Url.h"
#include "platform/Value.h"
#include "didl/UPnPAlbumArtURI.h"
#include "didl/UPnPTransportInfo.h"
#include "playback/renderer/DLNASoundlessPlayer.h"

class BaseMediaItem;
class DLNAAudioPlayer;
class HTTPServerManager;
class UPnPDevice;

inline constexpr const char* DLNAAudioPlayerFailedPlayErrorDomain = "DLNAAudioPlayerFailedPlayErrorDomain";
// Codes of DLNAAudioPlayerFailedPlayErrorDomain besides 0 (the source did not open).
inline constexpr long DLNAAudioPlayerNotServedError = 1;       // no URL for the item (the description says why)
inline constexpr long DLNAAudioPlayerRendererDidNotStart = 2;  // the renderer stayed stopped after Play

// Every method is optional (empty defaults).
class DLNAAudioPlayerDelegate {
 public:
  virtual ~DLNAAudioPlayerDelegate() = default;
  virtual void dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) {}
  virtual void dlnaAudioPlayerDidFinishPlayingASong(DLNAAudioPlayer&) {}
  virtual void dlnaAudioPlayerDidChangePlaying(DLNAAudioPlayer&, bool playing) {}
  virtual void dlnaAudioPlayerDidChangeSeekPosition(DLNAAudioPlayer&, double seconds) {}
  virtual void dlnaAudioPlayerWillChangeMusicURL(DLNAAudioPlayer&, const platform::Url& url) {}
  virtual void dlnaAudioPlayerDidChangedMusicURL(DLNAAudioPlayer&, const platform::Url& url) {}
  virtual void dlnaAudioPlayerDidUpdateAnalyzeData(DLNAAudioPlayer&, const std::vector<float>& input,
                                                   const std::vector<float>& output) {}
  virtual void dlnaAudioPlayerDidUpdateAnalyzeDSDData(DLNAAudioPlayer&, const platform::Array& data) {}
  virtual std::shared_ptr<BaseMediaItem> nextPlayMediaItemForDLNAAudioPlayer(DLNAAudioPlayer&) { return nullptr; }
  virtual void dlnaAudioPlayerDidChangeProccessing(DLNAAudioPlayer&, bool processing) {}
  // Null: a failure without an error.
  virtual void dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error* error) {}
  virtual void dlnaAudioPlayerDidReceiveVolume(DLNAAudioPlayer&, uint64_t volume) {}
  virtual void dlnaAudioPlayerDidChangeLoading(DLNAAudioPlayer&, bool loading) {}
  // NO vetoes the start (the item is not handed to the renderer).
  virtual bool dlnaAudioPlayerDidLoadDataSource(DLNAAudioPlayer&) { return true; }
};

class DLNAAudioPlayer : public DLNASoundlessPlayerDelegate {
 public:
  // Seconds between two position polls.
  static constexpr float kPositionPollSeconds = 0.2f;
  // A renderer that stops this close to the end of the track has played it to its end.
  static constexpr double kEndSlackSeconds = 3;
  // Polls that may find the renderer stopped after Play before it counts as not starting.
  static constexpr int kStoppedPollsBeforeStart = 25;
  // Retries of a renderer action (at most four attempts).
  static constexpr int kRetryCount = 3;
  // Album art handed to renderers: a JPEG of at most this side, at this quality.
  static constexpr int kAlbumArtSide = 600;
  static constexpr float kAlbumArtQuality = 0.9f;

  // What the player needs from its neighbours; each left empty gets the default given (no
  // exporter: device-library songs get no URL).
  struct Services {
    // The renderer device of a UDN (default: the shared UPnPAVTransportManager's deviceOfUdn).
    std::function<std::shared_ptr<UPnPDevice>(const std::string& udn)> deviceOfUdn;
    // The local HTTP server (default: the shared manager).
    HTTPServerManager* server = nullptr;
    // The silent player (default: an OvAudioPlayer in silent mode).
    std::unique_ptr<DLNASoundlessPlayer> soundlessPlayer;
    // Copies a device-library song into `outputFolder`; answers NO when it does not start an
    // export (the completion is then never called), else calls the completion once with the
    // exported file's URL or none. Empty: no exporter (such songs get no URL).
    std::function<bool(const platform::Url& assetURL, const std::filesystem::path& outputFolder,
                       std::function<void(std::optional<platform::Url>)> completion)>
        exportAudioFile;
    // The item's artwork at a side, or none (called on the preparation thread). Default: the
    // shared artwork cache's image, else a synchronous load through it.
    std::function<std::shared_ptr<const platform::Image>(const BaseMediaItem& item, int side)> artworkImage;
    // The private folder for exported songs and album-art files (default: a fresh folder made
    // with mkdtemp under the app's temporary folder, named with this process's id).
    std::filesystem::path temporaryFolder;
  };

  DLNAAudioPlayer();
  explicit DLNAAudioPlayer(Services services);
  ~DLNAAudioPlayer() override;
  DLNAAudioPlayer(const DLNAAudioPlayer&) = delete;
  DLNAAudioPlayer& operator=(const DLNAAudioPlayer&) = delete;

  // The private folders of earlier runs killed before they could remove them, in `base` (the
  // app's temporary folder when empty): those named with a process id whose process has ended,
  // and empty ones of the older name without an id. Answers how many went.
  static size_t removeLeftoverFolders(const std::filesystem::path& base = {});

  void setDelegate(DLNAAudioPlayerDelegate* delegate) { delegate_ = delegate; }
  DLNAAudioPlayerDelegate* delegate() const { return delegate_; }

  bool setDataSource(std::shared_ptr<BaseMediaItem> item);
  std::shared_ptr<BaseMediaItem> dataSource() const { return dataSource_; }
  void setUdn(const std::optional<std::string>& udn);
  const std::optional<std::string>& udn() const { return udn_; }

  bool play();
  bool play(const std::shared_ptr<UPnPDevice>& device);
  bool pause();
  // The completion gets this player and the error of a failed answer (none on success).
  bool stop(std::function<void(DLNAAudioPlayer&, const platform::Error*)> completion);
  // NO for a negative or non-finite position, or one past the end of the track.
  bool seekTo(double seconds);
  bool setVolume(uint64_t volume);
  // The volume arrives through dlnaAudioPlayerDidReceiveVolume.
  bool volume();
  uint64_t maxVolume();
  bool canSeek();
  bool canChangeVolume();

  // Answered by the silent player.
  int audioFormatType();
  uint32_t inputSamplingRate();
  uint32_t inputSamplingRatePCM();
  uint32_t inputBitCount();
  bool isDSDPlaying();
  double duration();
  int currentOutputMode();
  bool resumeInterrupted();
  void setResumeInterrupted(bool resume);
  void spotifyBecameActive();

  bool isLooping() const { return looping_; }
  void setLooping(bool looping) { looping_ = looping; }
  bool isPlaying() const { return isPlaying_; }
  bool isProccessing() const { return isProccessing_; }
  bool isLoading() const { return isLoading_; }
  double currentPosition() const { return currentPosition_; }
  // Whether the renderer stopped on its own (not at the end of the track) since the last start.
  bool rendererStopped() const { return rendererStopped_; }
  // The HTTP URL last handed to the renderer for the item.
  const std::optional<std::string>& uri() const { return uri_; }
  // The DIDL-Lite description last handed to the renderer with `uri`.
  const std::string& currentURIMetaData() const { return currentURIMetaData_; }
  bool getPositionInfoRunning() const { return getPositionInfoRunning_; }
  const std::filesystem::path& temporaryFolder() const { return temporaryFolder_; }
  DLNASoundlessPlayer& soundlessPlayer() { return *soundlessPlayer_; }

  // The silent player's reports.
  void soundlessPlayerDidFinishPlaying() override;
  void soundlessPlayerDidFinishPlayingASong() override;
  void soundlessPlayerDidChangeSeekPosition(double seconds) override;
  void soundlessPlayerDidUpdateAnalyzeData(const std::vector<float>& input, const std::vector<float>& output) override;
  void soundlessPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) override;

 private:
  struct Prepared;
  void setPlaying(bool playing);
  void setProccessing(bool processing);
  void setLoading(bool loading);
  void reportError(const platform::Error* error);
  void sendDidChangedMusicURL();
  bool startHttpServerIfNeeds();
  std::shared_ptr<UPnPDevice> device();
  bool isSendDelegate(const std::shared_ptr<UPnPDevice>& device) const;
  bool isNetworkSource() const;

  // The start chain (after the silent player's source is ready).
  void playSourceReady(const std::shared_ptr<UPnPDevice>& device, bool ok);
  void playPositionKnown(const std::shared_ptr<UPnPDevice>& device, const std::string& trackURI, double relSeconds);
  void playPositioned(const std::shared_ptr<UPnPDevice>& device, const std::string& trackURI, bool ok);
  void playPrepared(const std::shared_ptr<UPnPDevice>& device, const Prepared& prepared);
  void playSendPlay(const std::shared_ptr<UPnPDevice>& device);
  void endChain(const platform::Error* error);

  // What the preparation thread uses; shared with it, as it may outlive this player.
  struct PrepareContext;
  static Prepared prepareThread(const PrepareContext& context, const std::shared_ptr<BaseMediaItem>& item);
  // Whether the file behind `uri_` is still registered and there.
  bool uriFileExists() const;
  // Ends the start chain: not processing, not playing; `report` sends the error (or none).
  void failChain(bool report, const platform::Error* error);
  // The start chain's check of a renderer answer; false (the chain ended) when it failed or
  // the device is no longer the selected one.
  bool checkStart(const std::shared_ptr<UPnPDevice>& device, bool success, const std::optional<platform::Error>& error);
  // The check of the end-of-track step.
  bool checkEnd(const std::shared_ptr<UPnPDevice>& device, bool success, const std::optional<platform::Error>& error);
  void playTransportKnown(const std::shared_ptr<UPnPDevice>& device, int state);
  void playVeto(const std::shared_ptr<UPnPDevice>& device);
  // Runs `fn` on the main queue while this player lives.
  void onMain(std::function<void()> fn);

  // The renderer's state as a poll found it.
  void transportStateKnown(UPnPTransportState state);
  // The renderer stopped while this player played it.
  void rendererDidStop();
  // The renderer did not answer: everything stops and the error is reported.
  void rendererDidFail(const platform::Error* error);
  void startGetPositionInfo(bool now);
  void fireGetPositionInfo();
  void stopGetPositionInfo();
  void trackDidEnd();
  // The end of the track confirmed by the renderer: the next item, or the stop.
  void trackDidEndConfirmed(const std::shared_ptr<UPnPDevice>& device);
  // Moves the silent player; `done` gets whether it moved (at once for local sources).
  bool moveSoundlessPlayer(double seconds, std::function<void(bool)> done);

  Services services_;
  std::shared_ptr<PrepareContext> prepareContext_;
  HTTPServerManager* server_;
  std::unique_ptr<DLNASoundlessPlayer> soundlessPlayer_;
  std::filesystem::path temporaryFolder_;
  bool madeTemporaryFolder_ = false;

  std::optional<std::string> udn_;
  std::shared_ptr<BaseMediaItem> dataSource_;
  std::optional<std::string> uri_;
  std::string currentURIMetaData_;
  double seekToSecond_ = -1;
  bool getPositionInfoRunning_ = false;
  bool stopForce_ = false;
  bool ignoreUpdatePositionFlg_ = false;
  bool looping_ = false;
  bool isPlaying_ = false;
  bool isProccessing_ = false;
  bool isLoading_ = false;
  DLNAAudioPlayerDelegate* delegate_ = nullptr;
  double currentPosition_ = 0;
  // The renderer's last position above 0 in this track, as a poll read it.
  double rendererPosition_ = 0;
  // The renderer was seen playing since the last start; polls that found it stopped before that.
  bool rendererStarted_ = false;
  int stoppedPollsBeforeStart_ = 0;
  bool rendererStopped_ = false;

  // Bumped to cancel pending polls.
  uint64_t pollGeneration_ = 0;
  // Cleared when the player goes: answers arriving later are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
