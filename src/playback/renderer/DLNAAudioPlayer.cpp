/*
 * Plays items on a network renderer while a silent local player runs alongside to supply position,
 * duration and format. play() is a chain of asynchronous steps: open the item locally, ask the
 * renderer's position, align the silent player, stop the renderer if needed, prepare a URL on a
 * worker thread, hand it over, send Play. Polling then follows the renderer and detects its end,
 * stop or failure. Each step checks that this player still lives and, in the chain, that the
 * renderer is still selected. State is changed on the main thread.
 */
#include "playback/renderer/DLNAAudioPlayer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "engine/io/OvFileHandle.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/StorageItem.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/RunLeftovers.h"
#include "didl/UPnPUtil.h"
#include "playback/server/AVTransportHTTPConnection.h"
#include "playback/server/HTTPRequestPath.h"
#include "playback/server/HTTPServerManager.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPDevice.h"

namespace fs = std::filesystem;

namespace {

// How long the preparation waits for an export it started.
constexpr std::chrono::seconds kExportWait{120};

// The prefix test takes in "https" as well.
bool isHTTPURL(const platform::Url& url) { return url.isValid() && url.scheme().starts_with("http"); }

constexpr std::string_view kFolderPrefix = "renderer-";

// A fresh private folder for the files handed to renderers: only this player writes there. Its
// name carries the process id, so that a later run can tell it from a running player's once this
// one was killed.
fs::path makePrivateFolder() {
  std::error_code ec;
  fs::path base = platform::Paths::temporary();
  fs::create_directories(base, ec);
  std::string pattern = (base / (platform::nameOfThisRun(kFolderPrefix) + "XXXXXX")).string();
  // mkdtemp fills in the six X in place and makes the folder accessible to this user alone. On
  // failure the empty path tells the constructor to go on without a folder.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// "renderer-XXXXXX" as mkdtemp filled it in earlier versions, without a process id.
bool isOlderFolderName(const std::string& name) {
  // The prefix has nine characters, so only names of exactly fifteen qualify; a name carrying a
  // process id is longer.
  if (name.size() != kFolderPrefix.size() + 6 || !name.starts_with(kFolderPrefix)) return false;
  return std::all_of(name.begin() + long(kFolderPrefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

// What the worker thread hands back to the main thread. An empty url means failure, with the
// reason in `why`; `item` lets playPrepared() see whether the answer still belongs to the current
// song.
struct DLNAAudioPlayer::Prepared {
  std::shared_ptr<BaseMediaItem> item;
  std::string url;
  // Why there is no URL.
  std::string why;
  std::optional<UPnPAlbumArtURI> albumArt;
  int32_t format = 0;
};

// Copies of what the preparation needs, so that the worker does not read the player's members. It
// is held by shared_ptr and may outlive the player. The server is not owned and has to outlive
// every preparation.
struct DLNAAudioPlayer::PrepareContext {
  HTTPServerManager* server = nullptr;
  fs::path folder;
  decltype(Services::exportAudioFile) exportAudioFile;
  decltype(Services::artworkImage) artworkImage;
};

DLNAAudioPlayer::DLNAAudioPlayer() : DLNAAudioPlayer(Services{}) {}

DLNAAudioPlayer::DLNAAudioPlayer(Services services) : services_(std::move(services)) {
  if (!services_.deviceOfUdn) {
    services_.deviceOfUdn = [](const std::string& udn) { return UPnPAVTransportManager::sharedManager().deviceOfUdn(udn); };
  }
  server_ = services_.server ? services_.server : &HTTPServerManager::sharedManager();
  soundlessPlayer_ = services_.soundlessPlayer ? std::move(services_.soundlessPlayer)
                                               : DLNASoundlessPlayer::silentAudioPlayer();
  soundlessPlayer_->setDelegate(this);
  if (!services_.artworkImage) {
    services_.artworkImage = [](const BaseMediaItem& item, int side) {
      auto& artwork = ArtworkImageCacheManager::sharedManager();
      // The cache is asked first, since the synchronous load blocks its caller; the preparation
      // calls this on its worker thread.
      auto image = artwork.cacheImageWithMediaItem(item, side, side);
      return image ? image : artwork.syncLoadImageWithMediaItem(item, side, side);
    };
  }
  temporaryFolder_ = services_.temporaryFolder;
  if (temporaryFolder_.empty()) {
    temporaryFolder_ = makePrivateFolder();
    // Remembers whose folder it is: one supplied by the caller is not deleted by the destructor.
    madeTemporaryFolder_ = !temporaryFolder_.empty();
  }
  // Exports and album art are written here, and the server hands out only files inside folders it
  // was allowed.
  if (!temporaryFolder_.empty()) server_->addAllowedRoot(temporaryFolder_);
  // Built last, because it copies the folder and services as they are now; later changes to
  // services_ would not reach the preparation.
  prepareContext_ = std::make_shared<PrepareContext>(
      PrepareContext{server_, temporaryFolder_, services_.exportAudioFile, services_.artworkImage});
}

// Returns how many folders went. With no `base` it looks in the temporary folder, where
// makePrivateFolder() puts them.
size_t DLNAAudioPlayer::removeLeftoverFolders(const fs::path& base) {
  const fs::path folder = base.empty() ? platform::Paths::temporary() : base;
  size_t removed = platform::removeLeftoversOfEndedRuns(folder, kFolderPrefix);
  // Whose an older folder is cannot be told; an empty one holds nothing anybody could miss.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isOlderFolderName(it->path().filename().string())) continue;
    // rmdir refuses a folder that still has content, so this needs no test for emptiness and
    // cannot delete files.
    if (::rmdir(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// Clearing the flag first turns all callbacks still queued or under way into no-ops. This works
// only if the player is destroyed on the main thread, where those callbacks test the flag.
DLNAAudioPlayer::~DLNAAudioPlayer() {
  *alive_ = false;
  soundlessPlayer_->setDelegate(nullptr);
  // A preparation still running may write into the folder after this; it is removed anyway
  // only when this player made it.
  if (madeTemporaryFolder_) {
    std::error_code ec;
    fs::remove_all(temporaryFolder_, ec);
  }
}

// Runs fn at once when already on the main thread, otherwise queues it, so a caller must expect fn
// to have run before this returns. Whether the player still lives is tested when fn is due, not
// when it was queued.
void DLNAAudioPlayer::onMain(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  auto run = [alive, fn = std::move(fn)] {
    auto living = alive.lock();
    if (living && *living) fn();
  };
  if (platform::MainQueue::isMainThread()) {
    run();
  } else {
    platform::MainQueue::async(std::move(run));
  }
}

// 1. State reporting.

void DLNAAudioPlayer::setPlaying(bool playing) {
  // Only a real change is reported, so the steps below may set the same state repeatedly. The
  // member is written before the delegate is called, so a delegate that asks back sees the new
  // value.
  if (isPlaying_ == playing) return;
  isPlaying_ = playing;
  if (delegate_) delegate_->dlnaAudioPlayerDidChangePlaying(*this, playing);
}

void DLNAAudioPlayer::setProccessing(bool processing) {
  if (isProccessing_ == processing) return;
  isProccessing_ = processing;
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeProccessing(*this, processing);
}

void DLNAAudioPlayer::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeLoading(*this, loading);
}

// A null error is allowed and means a failure without details.
void DLNAAudioPlayer::reportError(const platform::Error* error) {
  if (delegate_) delegate_->dlnaAudioPlayerDidOccurError(*this, error);
}

void DLNAAudioPlayer::sendDidChangedMusicURL() {
  if (delegate_ && dataSource_) delegate_->dlnaAudioPlayerDidChangedMusicURL(*this, dataSource_->assetURL());
}

// Looked up anew on each call, since renderers come and go. Null means none is selected or the
// selected one is not known at present.
std::shared_ptr<UPnPDevice> DLNAAudioPlayer::device() {
  if (!udn_ || udn_->empty()) return nullptr;
  return services_.deviceOfUdn(*udn_);
}

// Compares the identifiers, not the pointers, so a new object for the same renderer still counts
// as the selected one.
bool DLNAAudioPlayer::isSendDelegate(const std::shared_ptr<UPnPDevice>& device) const {
  return device && udn_ && device->udn() == *udn_;
}

bool DLNAAudioPlayer::isNetworkSource() const {
  if (!dataSource_) return false;
  platform::Url url = dataSource_->assetURL();
  return isHTTPURL(url) || OvIsWirelessStorageURL(url);
}

// Connection class and renderer address are set before the restart, so the server comes up with
// both in place. Called when an item is set and again just before it is handed over, as the
// renderer may have changed in between.
bool DLNAAudioPlayer::startHttpServerIfNeeds() {
  if (server_->connectionClass().name != AVTransportHTTPConnection::kClassName) {
    server_->setConnectionClass(AVTransportHTTPConnection::connectionClass());
  }
  // Only the selected renderer is answered, on the local address that faces it.
  if (auto renderer = device()) {
    std::string address = renderer->ipaddress();
    if (!address.empty()) server_->setRendererAddress(address);
  }
  return server_->restart(nullptr);
}

// 2. Selecting the renderer.

void DLNAAudioPlayer::setUdn(const std::optional<std::string>& udn) {
  // Steps already under way need no cancelling: their next isSendDelegate() check fails against
  // the new identifier and ends them.
  udn_ = udn;
  if (!udn_ || udn_->empty()) {
    // A negative value means that no seek is waiting for the renderer to catch up.
    seekToSecond_ = -1;
    soundlessPlayer_->stop();
    stopGetPositionInfo();
    setProccessing(false);
  }
}

// 3. A new item.

bool DLNAAudioPlayer::setDataSource(std::shared_ptr<BaseMediaItem> item) {
  seekToSecond_ = -1;
  rendererPosition_ = 0;
  // Written directly, not through setPlaying(), so the delegate hears no pause between two songs.
  // The next play() then counts as a change and is reported.
  isPlaying_ = false;
  setLoading(false);
  // Forgetting the last URI makes the next play() prepare and hand over a new one.
  uri_.reset();
  dataSource_ = std::move(item);
  soundlessPlayer_->stop();
  soundlessPlayer_->setDataSource(nullptr, nullptr);
  soundlessPlayerDidChangeSeekPosition(0);
  if (!startHttpServerIfNeeds()) return false;
  // Tells play() to open the item first. It stays set until playSendPlay() sends the Play command,
  // after which play() resumes instead.
  stopForce_ = true;
  if (delegate_ && dataSource_) delegate_->dlnaAudioPlayerWillChangeMusicURL(*this, dataSource_->assetURL());
  return true;
}

// 4. Starting playback.

bool DLNAAudioPlayer::play() { return play(device()); }

// Common end of a broken start: takes back the flags play() set early. With `report` false the
// delegate sees only the state changes, no error.
void DLNAAudioPlayer::failChain(bool report, const platform::Error* error) {
  setProccessing(false);
  setPlaying(false);
  if (report) reportError(error);
}

// The gate after each step of the start. On false the chain has already been wound up here, so the
// caller simply returns. A failure of the selected renderer is reported; a success or failure of
// one no longer selected is not.
bool DLNAAudioPlayer::checkStart(const std::shared_ptr<UPnPDevice>& device, bool success,
                                 const std::optional<platform::Error>& error) {
  if (success && isSendDelegate(device)) return true;
  // An answer of a renderer that is no longer selected ends the chain silently.
  failChain(!success && isSendDelegate(device), error ? &*error : nullptr);
  return false;
}

bool DLNAAudioPlayer::play(const std::shared_ptr<UPnPDevice>& device) {
  if (!device || !dataSource_) return false;
  // Polls of the previous round must not be counted towards the start that begins now.
  stopGetPositionInfo();
  rendererStarted_ = false;
  stoppedPollsBeforeStart_ = 0;
  rendererStopped_ = false;
  // Set before the renderer has answered, so the controls react at once; failChain() takes it
  // back.
  setPlaying(true);
  setProccessing(true);
  if (!stopForce_) {
    // The item is on the renderer already: resume.
    playSourceReady(device, true);
    return true;
  }
  platform::Url url = dataSource_->assetURL();
  if (isHTTPURL(url) || OvIsWirelessStorageURL(url)) {
    platform::Url open = OvIsWirelessStorageURL(url) ? OvWirelessStorageHTTPURL(url) : url;
    auto item = dataSource_;
    // The item is captured so that an open which ends after another song was chosen is dropped.
    bool accepted = soundlessPlayer_->setDataSourceAsync(open, nullptr, [this, device, item](bool ok) {
      onMain([this, device, item, ok] {
        if (item == dataSource_) playSourceReady(device, ok);
      });
    });
    // A refused open is taken to give no callback, so the chain is ended here.
    if (!accepted) failChain(false, nullptr);
    return accepted;
  }
  if (!soundlessPlayer_->setDataSource(&url, nullptr)) {
    failChain(false, nullptr);
    return false;
  }
  playSourceReady(device, true);
  return true;
}

void DLNAAudioPlayer::playSourceReady(const std::shared_ptr<UPnPDevice>& device, bool ok) {
  if (!ok) {
    // The failed open is put in the form of a renderer error, so that checkStart() can wind it up
    // and stay silent if the selection has changed.
    platform::Error error{DLNAAudioPlayerFailedPlayErrorDomain, 0, {}, {}};
    checkStart(device, false, error);
    return;
  }
  if (!checkStart(device, true, std::nullopt)) return;
  sendDidChangedMusicURL();
  // The position comes with the URI the renderer holds now, which decides between resuming and
  // handing over anew.
  device->getPositionInfo(kRetryCount, [this, device, alive = std::weak_ptr<bool>(alive_)](
                                           bool success, std::shared_ptr<UPnPPositionInfo> info,
                                           std::optional<platform::Error> error) {
    // The answer may come after the player is gone; the weak pointer is tested before any member
    // is touched. The same test opens the later callbacks.
    if (alive.expired() || !*alive.lock()) return;
    if (!checkStart(device, success, error)) return;
    playPositionKnown(device, info ? info->trackURI() : std::string(),
                      info ? UPnPUtil::timeIntervalFromTime(info->relTime()) : 0);
  });
}

void DLNAAudioPlayer::playPositionKnown(const std::shared_ptr<UPnPDevice>& device, const std::string& trackURI,
                                        double relSeconds) {
  // Same URI means resuming. With the renderer at 42 s, 42 is shown and the silent player moves to
  // 43, a second ahead to allow for the time until the renderer runs. For another URI the values
  // are 0 and 1.
  bool same = uri_ && *uri_ == trackURI;
  soundlessPlayerDidChangeSeekPosition(same ? relSeconds : 0);
  // Swallows the one position report that the move below causes, so the display does not jump
  // ahead by that second.
  ignoreUpdatePositionFlg_ = true;
  bool moving = moveSoundlessPlayer(same ? relSeconds + 1 : 1, [this, device, trackURI](bool ok) {
    playPositioned(device, trackURI, ok);
  });
  if (!moving) failChain(true, nullptr);
}

// Maps the URI last handed over back to its file. The path must have exactly three components, the
// second being the key under which the server knows the file; anything else counts as not there.
bool DLNAAudioPlayer::uriFileExists() const {
  if (!uri_) return false;
  platform::Url url = platform::Url::parse(*uri_);
  auto components = HTTPRequestPath::componentsOfTarget(url.isValid() ? platform::percentEncode(url.path()) : "");
  if (!components || components->size() != 3) return false;
  auto served = server_->servedFile((*components)[1]);
  if (!served) return false;
  // External storage is taken to exist without a look at the disk.
  if (served->externalStorage) return true;
  std::error_code ec;
  return fs::is_regular_file(served->location, ec);
}

void DLNAAudioPlayer::playPositioned(const std::shared_ptr<UPnPDevice>& device, const std::string& trackURI, bool ok) {
  if (!ok) {
    failChain(true, nullptr);
    return;
  }
  if (uri_ && !isNetworkSource() && !std::dynamic_pointer_cast<StorageItem>(dataSource_) && !uriFileExists()) {
    // With no URI the comparison below fails, so the file is prepared again instead of resuming on
    // one that is gone.
    uri_.reset();  // the file behind it was removed
  }
  if (!startHttpServerIfNeeds()) {
    failChain(true, nullptr);
    return;
  }
  // The renderer still holds this URI, so Play alone is enough and keeps its position.
  if (uri_ && *uri_ == trackURI) {
    playSendPlay(device);
    return;
  }
  device->getTransportInfo(kRetryCount, [this, device, alive = std::weak_ptr<bool>(alive_)](
                                            bool success, std::shared_ptr<UPnPTransportInfo> info,
                                            std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock()) return;
    if (!checkStart(device, success, error)) return;
    playTransportKnown(device, info ? static_cast<int>(info->currentTransportState()) : 0);
  });
}

void DLNAAudioPlayer::playTransportKnown(const std::shared_ptr<UPnPDevice>& device, int state) {
  if (state == static_cast<int>(UPnPTransportState::Playing) ||
      state == static_cast<int>(UPnPTransportState::PausedPlayback)) {
    // A renderer that plays or is paused is stopped before it gets a new URI; in other states this
    // step is skipped.
    device->stop(kRetryCount, [this, device, alive = std::weak_ptr<bool>(alive_)](
                                  bool success, std::optional<platform::Error> error) {
      if (alive.expired() || !*alive.lock()) return;
      if (!checkStart(device, success, error)) return;
      playVeto(device);
    });
    return;
  }
  playVeto(device);
}

void DLNAAudioPlayer::playVeto(const std::shared_ptr<UPnPDevice>& device) {
  // The delegate's last chance to refuse, before any export starts. A refusal ends the chain
  // without an error.
  if (delegate_ && !delegate_->dlnaAudioPlayerDidLoadDataSource(*this)) {
    failChain(false, nullptr);
    return;
  }
  auto context = prepareContext_;
  auto item = dataSource_;
  std::weak_ptr<bool> alive = alive_;
  // Detached, since an export may block for up to two minutes. The thread works on the copied
  // context and item; `this` is used only back on the main thread, after the liveness test.
  std::thread([this, context, item, device, alive] {
    Prepared prepared = prepareThread(*context, item);
    platform::MainQueue::async([this, prepared = std::move(prepared), device, alive] {
      auto living = alive.lock();
      if (living && *living) playPrepared(device, prepared);
    });
  }).detach();
}

void DLNAAudioPlayer::playPrepared(const std::shared_ptr<UPnPDevice>& device, const Prepared& prepared) {
  if (prepared.item != dataSource_) return;  // another item was chosen meanwhile
  if (prepared.url.empty()) {
    // Not handed over as an empty URI: a renderer may take one, answer Play and just stay
    // stopped, and the song would then fail without a word. The reason is told instead.
    uri_.reset();
    platform::Error error{DLNAAudioPlayerFailedPlayErrorDomain, DLNAAudioPlayerNotServedError, prepared.why, {}};
    failChain(true, &error);
    return;
  }
  // Remembered before the renderer answers; later starts compare it with the URI the renderer
  // reports.
  uri_ = prepared.url;
  std::string metadata =
      dataSource_->metaDataForDLNAWithAlbumArtURI(prepared.albumArt ? &*prepared.albumArt : nullptr, prepared.url,
                                                  prepared.format)
          .value_or("");
  currentURIMetaData_ = metadata;
  // Play is sent only from the answer, once the renderer has taken the URI.
  device->setAVTransportURI(prepared.url, metadata, kRetryCount,
                            [this, device, alive = std::weak_ptr<bool>(alive_)](
                                bool success, std::optional<platform::Error> error) {
                              if (alive.expired() || !*alive.lock()) return;
                              if (!checkStart(device, success, error)) return;
                              playSendPlay(device);
                            });
}

void DLNAAudioPlayer::playSendPlay(const std::shared_ptr<UPnPDevice>& device) {
  // From here on the item counts as being on the renderer, so the next play() resumes.
  stopForce_ = false;
  device->play(kRetryCount, [this, device, alive = std::weak_ptr<bool>(alive_)](bool success,
                                                                                std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock()) return;
    if (!checkStart(device, success, error)) return;
    setProccessing(false);
    setPlaying(true);
    // Loading lasts until a poll shows progress. Until then trackDidEnd() does nothing, and the
    // silent player is left for that poll to start.
    setLoading(true);
    startGetPositionInfo(true);
  });
}

// 5. Preparing the resource (on a thread of its own).

DLNAAudioPlayer::Prepared DLNAAudioPlayer::prepareThread(const PrepareContext& context,
                                                         const std::shared_ptr<BaseMediaItem>& item) {
  Prepared prepared;
  // Set before anything can fail, so even an empty result can be matched with the current song.
  prepared.item = item;
  if (!item) return prepared;
  std::error_code ec;
  // The folder is this player's own: everything in it is a file it wrote (the last exported
  // song and album art), so at most one of each is kept.
  if (!context.folder.empty()) {
    // Errors are ignored: a file that cannot be removed does not keep the song from playing.
    for (const auto& entry : fs::directory_iterator(context.folder, ec)) fs::remove_all(entry.path(), ec);
  }
  platform::Url asset = item->assetURL();
  // The renderer fetches network items itself, so their address is passed on without export,
  // format or album art.
  if (isHTTPURL(asset)) {
    prepared.url = asset.string();
    return prepared;
  }
  if (OvIsWirelessStorageURL(asset)) {
    prepared.url = OvWirelessStorageHTTPURL(asset).string();
    return prepared;
  }
  std::string reference = asset.string();
  // Such a reference names no file the server could hand out, so it is exported first. `why` is
  // filled in ahead and stays if any part of the export fails.
  if (reference.starts_with("ipod-library")) {
    reference.clear();
    prepared.why = "the song could not be exported for the renderer";
    if (context.exportAudioFile) {
      // Shared with the callback, so an exporter that answers after the wait has run out still
      // finds a valid promise.
      auto exported = std::make_shared<std::promise<std::optional<platform::Url>>>();
      auto done = exported->get_future();
      auto once = std::make_shared<std::once_flag>();
      bool started = context.exportAudioFile(asset, context.folder, [exported, once](std::optional<platform::Url> url) {
        // Setting a promise twice throws; an exporter that answers twice is heard only once.
        std::call_once(*once, [&] { exported->set_value(std::move(url)); });
      });
      // A stalled exporter must not hold this thread for good.
      if (started && done.wait_for(kExportWait) == std::future_status::ready) {
        // An empty answer leaves `reference` empty, so no URL is made and the export's reason is
        // reported.
        if (auto url = done.get()) reference = url->string();
      }
    }
  }
  if (!reference.empty() && context.server) {
    prepared.url = AVTransportHTTPConnection::URIFromFilePath(reference, *context.server).value_or("");
    if (prepared.url.empty()) {
      prepared.why = "the file is not served to the renderer: it is no regular file inside the folders that may be served";
    }
  }
  if (prepared.url.empty()) return prepared;
  prepared.why.clear();

  // Metadata already loaded saves reading the file again. If neither source has any, the format
  // stays 0.
  if (item->isLoadedMetaData()) {
    prepared.format = item->audioFormat();
  } else if (auto metadata = OvMetaData::initWithContentsOfURL(asset, false)) {
    prepared.format = metadata->audioFormat();
  }

  if (context.artworkImage && !context.folder.empty()) {
    if (auto image = context.artworkImage(*item, kAlbumArtSide)) {
      if (auto jpeg = image->jpegRepresentation(kAlbumArtQuality)) {
        // Named by the item's uuid; the extension gives renderers the right Content-Type.
        fs::path file = context.folder / (item->uuid() + ".jpg");
        // Written under another name and then renamed, so the final name never shows a
        // half-written picture.
        fs::path partial = context.folder / (item->uuid() + ".jpg.part");
        bool written = false;
        {
          std::ofstream out(partial, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
          written = static_cast<bool>(out);
        }
        if (written) fs::rename(partial, file, ec);
        if (written && !ec) {
          auto artURL = AVTransportHTTPConnection::URIFromFilePath(file.string(), *context.server);
          if (artURL && !artURL->empty()) prepared.albumArt.emplace(*artURL, 2);
        } else {
          // Trouble with the album art only loses the picture; the song keeps its URL.
          fs::remove(partial, ec);
        }
      }
    }
  }
  return prepared;
}

// 6. Polling.

void DLNAAudioPlayer::startGetPositionInfo(bool now) {
  getPositionInfoRunning_ = true;
  // Each start takes a new number, which disarms timers set earlier. If this one gets 8 and
  // polling is stopped, the count goes to 9 and the timer holding 8 does nothing when it fires.
  uint64_t generation = ++pollGeneration_;
  auto delay = now ? std::chrono::milliseconds(0)
                   : std::chrono::milliseconds(static_cast<int>(std::lround(kPositionPollSeconds * 1000)));
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::asyncAfter(delay, [this, alive, generation] {
    auto living = alive.lock();
    if (living && *living && generation == pollGeneration_) fireGetPositionInfo();
  });
}

void DLNAAudioPlayer::stopGetPositionInfo() {
  // Raising the number voids both a waiting timer and an answer still on its way.
  ++pollGeneration_;
  getPositionInfoRunning_ = false;
}

void DLNAAudioPlayer::fireGetPositionInfo() {
  uint64_t generation = ++pollGeneration_;
  auto device = this->device();
  if (!device) {
    // The renderer left the network (it said goodbye, or its announcements ran out).
    platform::Error error{UPnPNotFoundServiceErrorDomain, 0, "the renderer is no longer on the network", {}};
    rendererDidFail(&error);
    return;
  }
  // An answer counts only while this round of polling is the current one.
  auto current = [this, generation] { return getPositionInfoRunning_ && generation == pollGeneration_; };
  // No answer, or no renderer any more to ask (removed from the network meanwhile).
  auto postFailed = [this](const std::optional<platform::Error>& error) {
    // Only these two kinds of error mean that the renderer is lost. Others are passed over, and
    // polling goes on.
    if (!error || (error->domain != UPnPFailedActionPostErrorDomain && error->domain != UPnPNotFoundServiceErrorDomain)) {
      return false;
    }
    rendererDidFail(&*error);
    return true;
  };
  device->getPositionInfo(kRetryCount, [this, device, current, postFailed, alive = std::weak_ptr<bool>(alive_)](
                                           bool, std::shared_ptr<UPnPPositionInfo> info,
                                           std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock() || !current()) return;
    if (postFailed(error)) return;
    double r = info ? UPnPUtil::timeIntervalFromTime(info->relTime()) : 0;
    // Zero is no proof of progress: it is also the value when the answer carries no position.
    if (r > 0) {
      rendererPosition_ = r;
      rendererStarted_ = true;  // progress is proof enough that it plays
      setLoading(false);
      // The silent player starts with the renderer's first progress, not with the Play command, so
      // buffering does not put it ahead.
      if (!soundlessPlayer_->isPlaying() && seekToSecond_ < 0) soundlessPlayer_->play();
      // After a seek it waits until the renderer has passed the target, by at most one second: for
      // a seek to 60, a position of 61 starts it and 60 does not yet.
      if (!soundlessPlayer_->isPlaying() && seekToSecond_ > 0 && seekToSecond_ < r && r <= seekToSecond_ + 1) {
        soundlessPlayer_->play();
        seekToSecond_ = -1;
      }
    }
    device->getTransportInfo(kRetryCount, [this, current, postFailed, alive](
                                              bool success, std::shared_ptr<UPnPTransportInfo> info,
                                              std::optional<platform::Error> error) {
      if (alive.expired() || !*alive.lock() || !current()) return;
      if (postFailed(error)) return;
      // The next poll is set before the state is looked at, because handling the state may stop
      // polling. In the other order the poll would be started again after that stop.
      startGetPositionInfo(false);
      if (success && info) transportStateKnown(info->currentTransportState());
    });
  });
}

void DLNAAudioPlayer::transportStateKnown(UPnPTransportState state) {
  if (state == UPnPTransportState::Playing) {
    rendererStarted_ = true;
    return;
  }
  // States such as paused or in transition decide nothing and are left for the next poll.
  if (state != UPnPTransportState::Stopped && state != UPnPTransportState::NoMediaPresent) return;
  // Stopped means an end only after the renderer was seen playing. Before that it may just be
  // slow, so it takes kStoppedPollsBeforeStart such answers to call the start failed.
  if (rendererStarted_) {
    rendererDidStop();
  } else if (++stoppedPollsBeforeStart_ >= kStoppedPollsBeforeStart) {
    platform::Error error{DLNAAudioPlayerFailedPlayErrorDomain, DLNAAudioPlayerRendererDidNotStart,
                          "the renderer did not start playing", {}};
    rendererDidFail(&error);
  }
}

void DLNAAudioPlayer::rendererDidStop() {
  const double duration = soundlessPlayer_->duration();
  // Two clocks are compared and the later one counts, since either may lag when the renderer
  // stops.
  const double reached = std::max(currentPosition_, rendererPosition_);
  // Stopping within kEndSlackSeconds of the end counts as finished and may move the queue on.
  // Earlier, or with an unknown duration, it counts as stopped at the renderer and the queue
  // stays.
  if (duration > 0 && reached >= duration - kEndSlackSeconds) {
    trackDidEnd();  // it played the track to its end
    return;
  }
  stopGetPositionInfo();
  soundlessPlayer_->pause();
  rendererStopped_ = true;
  setLoading(false);
  setProccessing(false);
  setPlaying(false);
}

void DLNAAudioPlayer::rendererDidFail(const platform::Error* error) {
  // Polling ends first, so that the failure is not found and reported a second time by a later
  // answer.
  stopGetPositionInfo();
  // The silent player must not reach the end of the track and move the queue on.
  soundlessPlayer_->pause();
  setPlaying(false);
  setLoading(false);
  setProccessing(false);
  reportError(error);
}

// 7. Pause.

bool DLNAAudioPlayer::pause() {
  // The local side pauses even when no renderer can be reached; the result is then false.
  soundlessPlayer_->pause();
  setPlaying(false);
  auto device = this->device();
  if (!device) return false;
  stopGetPositionInfo();
  setProccessing(true);
  // Milder than checkStart(): playing is already off, so only the busy flag is cleared. It reports
  // each failure, also that of a renderer no longer selected.
  auto check = [this, device](bool success, const std::optional<platform::Error>& error) {
    if (success && isSendDelegate(device)) return true;
    setProccessing(false);
    if (!success) reportError(error ? &*error : nullptr);
    return false;
  };
  device->getTransportInfo(kRetryCount, [this, device, check, alive = std::weak_ptr<bool>(alive_)](
                                            bool success, std::shared_ptr<UPnPTransportInfo> info,
                                            std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock()) return;
    if (!check(success, error)) return;
    // Pause is sent only to a renderer that is playing; in other states there is nothing to do and
    // the request counts as done.
    if (info && info->currentTransportState() == UPnPTransportState::Playing) {
      device->pause(kRetryCount, [this, check, alive](bool success, std::optional<platform::Error> error) {
        if (alive.expired() || !*alive.lock()) return;
        if (check(success, error)) setProccessing(false);
      });
      return;
    }
    setProccessing(false);
  });
  return true;
}

// 8. Stop.

bool DLNAAudioPlayer::stop(std::function<void(DLNAAudioPlayer&, const platform::Error*)> completion) {
  soundlessPlayer_->stop();
  setPlaying(false);
  // Also drops the answer an end-of-track step waits for, which alone would clear the flag.
  stopGetPositionInfo();
  setProccessing(false);
  auto device = this->device();
  if (!device) return false;
  auto finish = [this, completion](bool success, const std::optional<platform::Error>& error) {
    // The completion gets null on success, but also for a failure that came without details, so
    // null alone does not prove success.
    const platform::Error* failure = !success && error ? &*error : nullptr;
    if (!success) reportError(failure);
    if (completion) completion(*this, failure);
  };
  device->getTransportInfo(kRetryCount, [device, finish, alive = std::weak_ptr<bool>(alive_)](
                                            bool success, std::shared_ptr<UPnPTransportInfo> info,
                                            std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock()) return;
    if (success && info && info->currentTransportState() == UPnPTransportState::Playing) {
      device->stop(kRetryCount, [finish, alive](bool success, std::optional<platform::Error> error) {
        // `finish` uses the player, so its life is tested before each call.
        if (alive.expired() || !*alive.lock()) return;
        finish(success, error);
      });
      return;
    }
    finish(success, error);
  });
  return true;
}

// 9. Seek.

bool DLNAAudioPlayer::seekTo(double seconds) {
  // Keeps infinities, NaN and negative times out of the rounding below.
  if (!std::isfinite(seconds) || seconds < 0) return false;
  const double duration = soundlessPlayer_->duration();
  // Both sides are rounded up, so the last started second still counts as the end: with a duration
  // of 180.4, a seek to 180.9 ends the track and one to 181.2 is refused.
  if (duration > 0 && std::ceil(seconds) > std::ceil(duration)) return false;  // past the end
  seekToSecond_ = -1;
  if (std::ceil(seconds) == std::ceil(duration)) {
    trackDidEnd();
    return true;
  }
  auto device = this->device();
  if (!device) return false;
  // A seek to 42.7 shows 42, moves the silent player to 43 and asks the renderer for 42.7.
  double whole = std::trunc(seconds);
  setProccessing(true);
  stopGetPositionInfo();
  soundlessPlayer_->pause();
  soundlessPlayerDidChangeSeekPosition(whole);
  // The silent player's report of the extra second is swallowed, so the whole second just shown
  // stays.
  ignoreUpdatePositionFlg_ = true;
  bool moving = moveSoundlessPlayer(whole + 1, [this, device, seconds](bool ok) {
    if (!ok) {
      setProccessing(false);
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The start is reached by stopping the renderer and, if it was playing, running the play chain
    // again, not by a relative seek.
    if (seconds == 0) {
      bool wasPlaying = isPlaying_;
      device->stop(kRetryCount, [this, device, wasPlaying, alive](bool success, std::optional<platform::Error> error) {
        if (alive.expired() || !*alive.lock()) return;
        if (!isSendDelegate(device)) {
          setProccessing(false);
        } else if (!success) {
          reportError(error ? &*error : nullptr);
          setProccessing(false);
        } else if (wasPlaying) {
          play(device);
        } else {
          setProccessing(false);
        }
      });
      return;
    }
    device->relativeSeek(seconds, kRetryCount, [this, device, seconds, alive](bool success,
                                                                               std::optional<platform::Error> error) {
      if (alive.expired() || !*alive.lock()) return;
      setProccessing(false);
      if (!isSendDelegate(device)) return;
      if (!success) {
        reportError(error ? &*error : nullptr);
        // The renderer goes on where it was (or has stopped): the polls follow it again.
        startGetPositionInfo(true);
        return;
      }
      // Set only once the renderer has accepted; the polls then hold the silent player back until
      // the target is passed.
      seekToSecond_ = seconds;
      startGetPositionInfo(true);
    });
  });
  // A refused move brings no callback that would clear the busy flag.
  if (!moving) setProccessing(false);
  return moving;
}

// For network items `done` comes later on the main thread; for others it runs before this returns.
// Callers must have their state and flags in place before the call.
bool DLNAAudioPlayer::moveSoundlessPlayer(double seconds, std::function<void(bool)> done) {
  if (isNetworkSource()) {
    return soundlessPlayer_->seekToAsync(seconds, [this, done = std::move(done)](bool ok) {
      onMain([done, ok] { done(ok); });
    });
  }
  soundlessPlayer_->seekTo(seconds);
  done(true);
  return true;
}

// 10. Volume.

bool DLNAAudioPlayer::setVolume(uint64_t volume) {
  auto device = this->device();
  if (!device) return false;
  device->setVolume(volume, [this, device, alive = std::weak_ptr<bool>(alive_)](bool success,
                                                                               std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock()) return;
    if (!success && isSendDelegate(device)) reportError(error ? &*error : nullptr);
  });
  return true;
}

// Only starts the query. The value arrives through the delegate, and false means that there is no
// renderer to ask.
bool DLNAAudioPlayer::volume() {
  auto device = this->device();
  if (!device) return false;
  device->getPositionInfo(0, [](bool, std::shared_ptr<UPnPPositionInfo>, std::optional<platform::Error>) {});
  device->getVolume([this, device, alive = std::weak_ptr<bool>(alive_)](bool success, int64_t volume,
                                                                        std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock() || !isSendDelegate(device)) return;
    if (success) {
      // The renderer's own answer: a negative one must not wrap round to a huge volume.
      const uint64_t most = device->maxVolume();
      // With a maximum of 100, an answer of -1 becomes 0 and one of 130 becomes 100.
      const uint64_t clamped = volume <= 0 ? 0 : std::min(static_cast<uint64_t>(volume), most);
      if (delegate_) delegate_->dlnaAudioPlayerDidReceiveVolume(*this, clamped);
    } else {
      reportError(error ? &*error : nullptr);
    }
  });
  return true;
}

uint64_t DLNAAudioPlayer::maxVolume() {
  auto device = this->device();
  return device ? device->maxVolume() : 0;
}

bool DLNAAudioPlayer::canSeek() {
  auto device = this->device();
  return device && device->canActionRelTimeSeek();
}

bool DLNAAudioPlayer::canChangeVolume() {
  auto device = this->device();
  return device && device->canActionSetVolume();
}

// 11. End of the track.

bool DLNAAudioPlayer::checkEnd(const std::shared_ptr<UPnPDevice>& device, bool success,
                               const std::optional<platform::Error>& error) {
  if (success && isSendDelegate(device)) return true;
  setProccessing(false);
  if (!success) reportError(error ? &*error : nullptr);
  return false;
}

void DLNAAudioPlayer::trackDidEnd() {
  // While loading, the renderer has shown no progress yet, so an end reported now cannot be that
  // of this track.
  if (isLoading_) return;
  stopGetPositionInfo();
  auto device = this->device();
  if (!device) {
    setProccessing(false);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Repeating rewinds the silent player, stops the renderer and plays again. The item is still on
  // the renderer, so play() takes the resume path without a new hand-over.
  if (looping_) {
    if (!soundlessPlayer_->pause()) {
      checkEnd(device, false, std::nullopt);
      return;
    }
    setProccessing(true);
    bool moving = moveSoundlessPlayer(0, [this, device, alive](bool ok) {
      if (!checkEnd(device, ok, std::nullopt)) return;
      device->stop(kRetryCount, [this, device, alive](bool success, std::optional<platform::Error> error) {
        if (alive.expired() || !*alive.lock()) return;
        if (!checkEnd(device, success, error)) return;
        if (!play()) checkEnd(device, false, std::nullopt);
      });
    });
    if (!moving) checkEnd(device, false, std::nullopt);
    return;
  }
  // The queue moves on only once the renderer has answered: one that died must not be handed
  // the next track (nor the end be reported as finished).
  soundlessPlayer_->pause();
  setProccessing(true);
  // Taken after polling was stopped. A pause, stop or new start meanwhile raises the number, and
  // the late answer no longer moves the queue.
  const uint64_t generation = pollGeneration_;
  device->getTransportInfo(kRetryCount, [this, device, generation, alive](
                                            bool success, std::shared_ptr<UPnPTransportInfo>,
                                            std::optional<platform::Error> error) {
    if (alive.expired() || !*alive.lock() || generation != pollGeneration_ || !isSendDelegate(device)) return;
    if (!success) {
      rendererDidFail(error ? &*error : nullptr);
      return;
    }
    trackDidEndConfirmed(device);
  });
}

void DLNAAudioPlayer::trackDidEndConfirmed(const std::shared_ptr<UPnPDevice>& device) {
  std::weak_ptr<bool> alive = alive_;
  // The finished song is reported before the next one is asked for, so the delegate can update its
  // queue in between.
  if (delegate_) delegate_->dlnaAudioPlayerDidFinishPlayingASong(*this);
  std::shared_ptr<BaseMediaItem> next = delegate_ ? delegate_->nextPlayMediaItemForDLNAAudioPlayer(*this) : nullptr;
  if (next) {
    setProccessing(false);
    // The next item goes through the full chain, since setDataSource() forces a new hand-over.
    if (setDataSource(next)) play();
    return;
  }
  setPlaying(false);
  // The result of the rewind is ignored: the renderer is to be stopped either way, and only its
  // successful answer reports the end of playback.
  auto stopRenderer = [this, device, alive](bool) {
    device->stop(kRetryCount, [this, alive](bool success, std::optional<platform::Error> error) {
      if (alive.expired() || !*alive.lock()) return;
      setProccessing(false);
      if (!success) {
        reportError(error ? &*error : nullptr);
        return;
      }
      if (delegate_) delegate_->dlnaAudioPlayerDidFinishPlaying(*this);
    });
  };
  // If the rewind is refused no callback comes, so the stop is sent from here.
  if (!moveSoundlessPlayer(0, stopRenderer)) stopRenderer(false);
}

// 12. Silent-player events.

// A silent player that ran on while the renderer stopped or failed does not end the track.
void DLNAAudioPlayer::soundlessPlayerDidFinishPlaying() {
  if (isPlaying_) trackDidEnd();
}

void DLNAAudioPlayer::soundlessPlayerDidFinishPlayingASong() {
  if (delegate_) delegate_->dlnaAudioPlayerDidFinishPlayingASong(*this);
}

void DLNAAudioPlayer::soundlessPlayerDidChangeSeekPosition(double seconds) {
  // Valid for a single report: whoever sets the flag expects exactly one unwanted position from
  // the silent player.
  if (ignoreUpdatePositionFlg_) {
    ignoreUpdatePositionFlg_ = false;
    return;
  }
  currentPosition_ = seconds;
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeSeekPosition(*this, seconds);
}

void DLNAAudioPlayer::soundlessPlayerDidUpdateAnalyzeData(const std::vector<float>& input,
                                                          const std::vector<float>&) {
  // The input data is passed for both arguments; the silent player's own output is not what the
  // listener hears.
  if (delegate_) delegate_->dlnaAudioPlayerDidUpdateAnalyzeData(*this, input, input);
}

void DLNAAudioPlayer::soundlessPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {
  if (delegate_) delegate_->dlnaAudioPlayerDidUpdateAnalyzeDSDData(*this, data);
}

// Answered by the silent player.

int DLNAAudioPlayer::audioFormatType() { return soundlessPlayer_->audioFormatType(); }
// This and the values below describe the item as the silent player opened it locally; the renderer
// is not asked.
uint32_t DLNAAudioPlayer::inputSamplingRate() { return soundlessPlayer_->inputSamplingRate(); }
uint32_t DLNAAudioPlayer::inputSamplingRatePCM() { return soundlessPlayer_->inputSamplingRatePCM(); }
uint32_t DLNAAudioPlayer::inputBitCount() { return soundlessPlayer_->inputBitCount(); }
bool DLNAAudioPlayer::isDSDPlaying() { return soundlessPlayer_->DSDPlaying(); }
// Also the yardstick for seeking and for telling an end from a stop; those treat 0 as unknown.
double DLNAAudioPlayer::duration() { return soundlessPlayer_->duration(); }
int DLNAAudioPlayer::currentOutputMode() { return soundlessPlayer_->currentOutputMode(); }
bool DLNAAudioPlayer::resumeInterrupted() { return soundlessPlayer_->resumeInterrupted(); }
void DLNAAudioPlayer::setResumeInterrupted(bool resume) { soundlessPlayer_->setResumeInterrupted(resume); }
void DLNAAudioPlayer::spotifyBecameActive() { soundlessPlayer_->spotifyBecameActive(); }
