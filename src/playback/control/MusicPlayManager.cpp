// MusicPlayManager: creation, the play queue and the transport.
#include "playback/control/MusicPlayManager.h"

#include <atomic>

#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include <syslog.h>

#include "library/model/BaseMediaItem.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/DLNARendererPlayer.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "storage/facade/OvFileManager.h"
#include "streaming/urls/OvAppleMusicUtil.h"

namespace {

// Matches only at position 0, so both "http" and "https" pass, while an invalid URL fails before
// its scheme is read.
bool schemeBeginsWithHttp(const platform::Url& url) { return url.isValid() && url.scheme().rfind("http", 0) == 0; }

// The generator sits behind a shared pointer, so copies of the returned source advance one
// sequence instead of each repeating the same draws. A bound of 3 gives 0, 1 or 2.
MusicPlayManager::RandomSource defaultRandomSource() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine](uint32_t bound) -> uint32_t {
    // Without this, bound - 1 would wrap round to the largest uint32_t and the draw could return a
    // huge index.
    if (bound == 0) return 0;
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(*engine);
  };
}

// Whether an item's URL names an Apple Music track that carries a store id.
bool hasStoreId(const MusicPlayManager::Item& item) {
  if (!item) return false;
  auto parameters = OvAppleMusicUtil::playParametersWithURL(item->assetURL());
  return parameters && !OvAppleMusicUtil::storeIdWithPlayParameters(*parameters).isNull();
}

}  // namespace

namespace {
// Being function-local, the mutex and the slot it guards are built on first use, so code running
// during static initialization can already set a factory.
std::mutex& streamingFactoryMutex() {
  static std::mutex mutex;
  return mutex;
}
MusicPlayManager::StreamingPlayerFactory& streamingFactorySlot() {
  static MusicPlayManager::StreamingPlayerFactory factory;
  return factory;
}
// Returns a copy taken under the lock, so the caller runs the factory with the lock released. A
// factory may then call setDefaultStreamingPlayerFactory itself without a deadlock.
MusicPlayManager::StreamingPlayerFactory defaultStreamingPlayerFactory() {
  std::lock_guard lock(streamingFactoryMutex());
  return streamingFactorySlot();
}
}  // namespace

// Affects streaming players made later. playWithMode asks for a factory only while it holds no
// streaming player, so an existing one stays in use until it is dropped.
void MusicPlayManager::setDefaultStreamingPlayerFactory(StreamingPlayerFactory factory) {
  std::lock_guard lock(streamingFactoryMutex());
  streamingFactorySlot() = std::move(factory);
}

namespace {
// Lets isSharedManager compare addresses without creating the shared manager. It stays null until
// the first sharedManager call has finished construction.
std::atomic<const MusicPlayManager*> sharedInstance{nullptr};
}  // namespace

// The static local is built once, on the first call, even when several threads arrive together.
// Each call stores the same address again, which changes nothing.
MusicPlayManager& MusicPlayManager::sharedManager() {
  static MusicPlayManager manager{Environment{}};
  sharedInstance.store(&manager, std::memory_order_relaxed);
  return manager;
}

// Gives false for every manager until sharedManager has returned once, including for the shared
// one while its own constructor runs. Relaxed order is enough because the pointer is compared and
// not followed.
bool MusicPlayManager::isSharedManager(const MusicPlayManager& manager) {
  return sharedInstance.load(std::memory_order_relaxed) == &manager;
}

// Each part of the environment left empty gets its default here. The players are created first,
// then given this object as delegate, and only then loaded with the stored settings, since the
// settings calls need both players to exist.
MusicPlayManager::MusicPlayManager(Environment environment)
    : audioPlayer_(std::move(environment.engine)),
      dlnaAudioPlayer_(std::move(environment.renderer)),
      makeStreamingPlayer_(std::move(environment.makeStreamingPlayer)),
      presets_(std::move(environment.presets)),
      random_(std::move(environment.random)),
      renderers_(std::move(environment.renderers)),
      lhdc_(environment.lhdc ? environment.lhdc : &OvLHDC::sharedManager()),
      promptOutput_(std::move(environment.makePromptOutput)),
      alive_(std::make_shared<bool>(true)) {
  if (!random_) random_ = defaultRandomSource();
  keepLastPlayedListApart();
  if (!presets_) presets_ = std::make_shared<SharedPresetStores>();
  // The two renderer hooks are filled in separately, so an environment may replace just one. The
  // default ones reach for the shared transport manager when called, not while this constructor
  // runs.
  if (!renderers_.deviceOfUdn) {
    renderers_.deviceOfUdn = [](const std::string& udn) {
      return UPnPAVTransportManager::sharedManager().deviceOfUdn(udn) != nullptr;
    };
  }
  if (!renderers_.research) renderers_.research = [] { UPnPAVTransportManager::sharedManager().research(); };

  auto& center = platform::NotificationCenter::defaultCenter();
  // The observer blocks capture this as a bare pointer, so the registrations are kept in
  // observers_ and given up in the destructor.
  observers_.push_back(center.addObserver(MusicPlayManagerAVTransportDeviceDidChangeNotification, nullptr,
                                          [this](const platform::Notification&) { avTransportDeviceDidChange(); }));
  observers_.push_back(center.addObserver(MusicPlayManagerAppleMusicSessionUpdatedNotification, nullptr,
                                          [this](const platform::Notification&) { appleMusicSessionUpdated(); }));
  // The desktop's wireless route: the output device manager says when the sound server starts
  // playing to a network sink.
  observers_.push_back(center.addObserver(OvAudioDeviceManagerDeviceChangeNotification, nullptr,
                                          [this](const platform::Notification& n) { outputDeviceDidChange(n); }));

  nextPlayingIndex_ = kNotFound;
  if (!dlnaAudioPlayer_) dlnaAudioPlayer_ = std::make_unique<DLNARendererPlayer>();
  dlnaAudioPlayer_->setDelegate(this);
  dlnaAudioPlayer_->setResumeInterrupted(resumeMusicCallOn());
  if (!audioPlayer_) audioPlayer_ = std::make_unique<OvAudioPlayerEngine>();
  audioPlayer_->setDelegate(this);
  // Reads the setting back from the renderer player, so both players start with the same value.
  audioPlayer_->setResumeInterrupted(dlnaAudioPlayer_->resumeInterrupted());
  audioPlayer_->setFade(fadeEffectOn());
  applySurroundPreset(surroundIndex());
  audioPlayer_->setSurroundEnabled(surroundOn());
  audioPlayer_->setDSDQualityMode(OvDSDQualityMode(DSDQualityMode()));
  audioPlayer_->setEqualizerEnabled(equalizerOn());
  audioPlayer_->setMaxSamplingrate(maxSamplingRateOutputDAC());
  lhdc_->setDelegate(this);
  updateUpSampling();
  updateDSDMode();
  repeatMode_ = prefRepeatMode();
  auto [section, row] = equalizerType();
  applyEqualizerPreset(section, row);
  // Looping in the players serves repeat-one alone. Repeat-all is worked out from the queue in
  // nextDataSourceAt and goForwardWithPlayingIndex, so it must not switch looping on.
  audioPlayer_->setLooping(repeatMode_ == MusicRepeatModeOne);
  dlnaAudioPlayer_->setLooping(repeatMode_ == MusicRepeatModeOne);
  playMode_ = prefPlayMode();
}

// Clears the alive token first so that an open still pending finds it false and leaves the manager
// alone, then detaches from everything that could call back before the members go.
MusicPlayManager::~MusicPlayManager() {
  *alive_ = false;
  observers_.clear();
  // The LHDC object may be the shared one and may have been given another delegate since, which
  // must not be cleared from here.
  if (lhdc_->delegate() == this) lhdc_->setDelegate(nullptr);
  audioPlayer_->setDelegate(nullptr);
  audioPlayer_->setOfflineRenderDelegate(nullptr);
  dlnaAudioPlayer_->setDelegate(nullptr);
  if (spotifyAudioPlayer_) spotifyAudioPlayer_->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Queue start and building

bool MusicPlayManager::playWithMode(int64_t playMode, int64_t repeatMode, const ItemList& mediaItems,
                                    const Item& startMediaItem, platform::Error* error) {
  // The cast gives null for a null start item as well as for another item type, and both cases
  // take the branch that drops the streaming player.
  auto* streamingItem = dynamic_cast<SpotifySongListModel*>(startMediaItem.get());
  if (streamingItem && streamingItem->spotifyParentDataSourceId) {
    // The factory from the environment wins over the process-wide default. With neither set, no
    // streaming player is made and the queue goes on through the engine.
    const StreamingPlayerFactory factory = makeStreamingPlayer_ ? makeStreamingPlayer_ : defaultStreamingPlayerFactory();
    if (!spotifyAudioPlayer_ && factory) {
      spotifyAudioPlayer_ = factory();
      if (spotifyAudioPlayer_) spotifyAudioPlayer_->setDelegate(this);
    }
  } else {
    // Must come before the queue is rebuilt, because rebuildPlayingMediaItems and setDataSource
    // choose their path by whether a streaming player exists.
    dropStreamingPlayer();
  }
  startShuffleMediaItem_ = nullptr;
  originalMediaItems_ = mediaItems;
  playMode_ = playMode;
  repeatMode_ = repeatMode;
  if (!updatePlayingMediaItemsWithStartMediaItem(startMediaItem, error)) return false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    return dlnaAudioPlayer_->isPlaying() || dlnaAudioPlayer_->play();
  }
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  if (spotifyAudioPlayer_) return play();
  // A network item opened by the rebuild is still loading here and starts by itself in
  // asyncOpenDidComplete. Calling play() now could begin a second open of the same URL.
  if (audioPlayer_->isAsyncLoading() || audioPlayer_->isPlaying()) return true;
  return play();
}

// Pauses while the delegate is still set, then detaches before releasing the player, so no
// callback from its teardown reaches the manager.
void MusicPlayManager::dropStreamingPlayer() {
  if (!spotifyAudioPlayer_) return;
  if (spotifyAudioPlayer_->isPlaying()) spotifyAudioPlayer_->pause();
  spotifyAudioPlayer_->setDelegate(nullptr);
  spotifyAudioPlayer_.reset();
}

bool MusicPlayManager::updatePlayingMediaItemsWithStartMediaItem(const Item& startMediaItem, platform::Error* error) {
  return rebuildPlayingMediaItems(startMediaItem, true, error);
}

// Builds playingMediaItems_ from originalMediaItems_ and picks the start position. With handOver
// true the chosen item is also opened; with false only the list and index change, for a player
// that is already switching to the item. The old list and the next-item fields are cleared at
// once, so a false result does not bring the previous queue back.
bool MusicPlayManager::rebuildPlayingMediaItems(const Item& startMediaItem, bool handOver, platform::Error* error) {
  startShuffleMediaItem_ = nullptr;
  nextPlayingIndex_ = kNotFound;
  nextPlayingItem_ = nullptr;
  playingMediaItems_.clear();
  // An empty source list also ends whatever is playing, since no queue is left for it to belong
  // to.
  if (originalMediaItems_.empty()) {
    if (isPlaying()) stop();
    return false;
  }
  playingIndex_ = 0;
  ItemList candidates;
  // An Apple Music start item narrows the queue to items with a store id, because such a queue is
  // handed to the engine as a whole. Given two Apple Music tracks with ids and a local file, the
  // file is left out.
  if (startMediaItem && OvAppleMusicUtil::isAppleMusicURL(startMediaItem->assetURL())) {
    for (const auto& item : originalMediaItems_) {
      if (hasStoreId(item)) candidates.push_back(item);
    }
  } else {
    candidates = originalMediaItems_;
  }
  // With a streaming player the list keeps its order even in shuffle mode: the player is told to
  // shuffle and reports its place through indexInCollection.
  if (playMode_ == MusicPlayModeShuffle && !spotifyAudioPlayer_) {
    if (startMediaItem) {
      playingMediaItems_.push_back(startMediaItem);
      // Removes every occurrence of the start item, not just one. From A, B, A, C with A as start,
      // the queue is A followed by B and C in random order.
      std::erase(candidates, startMediaItem);
    }
    playingMediaItems_.reserve(playingMediaItems_.size() + candidates.size());
    // Draw without replacement: the drawn entry swaps with the last one, which keeps each draw
    // uniform over the items still left.
    while (!candidates.empty()) {
      // The random source must return a value below the bound it is given, because the result is
      // used as an index unchecked.
      const size_t position = random_(uint32_t(candidates.size()));
      playingMediaItems_.push_back(candidates[position]);
      candidates[position] = std::move(candidates.back());
      candidates.pop_back();
    }
  } else {
    if (spotifyAudioPlayer_) spotifyAudioPlayer_->setQueueShuffle(playMode_ == MusicPlayModeShuffle);
    // In any other play mode the list stays empty, so the index search below finds nothing and the
    // method returns false.
    if (playMode_ == MusicPlayModeNormal || playMode_ == MusicPlayModeShuffle) {
      playingMediaItems_ = std::move(candidates);
      if (startMediaItem) {
        // The start item may be absent, for instance when the store id filter above removed it.
        // The build then fails rather than starting at some other item.
        playingIndex_ = indexOfItem(startMediaItem);
        if (playingIndex_ == kNotFound) return false;
      }
    }
  }
  // With a streaming player, a start item that is null or not in the list is not saved as the last
  // played song.
  if (!(spotifyAudioPlayer_ && indexOfItem(startMediaItem) == kNotFound)) {
    saveUpdatedSongWithMediaList(startMediaItem, playingMediaItems_);
  }
  // The start entry may have no valid URL, so the index moves on to the first entry that has one,
  // wrapping round if needed.
  playingIndex_ = forwardIndexWithStartIndex(playingIndex_);
  if (playingIndex_ < 0) return false;
  if (!handOver) return true;
  const Item& chosen = playingMediaItems_[size_t(playingIndex_)];
  // The engine already has this item open, so reopening it would interrupt the sound. Only the
  // item after it is handed over, since the rebuilt list may have changed what follows.
  if (dataSource() == chosen->assetURL() && !spotifyAudioPlayer_ && !audioPlayer_->queuePlaying()) {
    return setNextDataSourceWithError(error);
  }
  if (!setDataSource(chosen, true, error)) return false;
  ++nowPlayingTrackIdentifier_;  // a position asked for in the song shown before is not for this one
  return true;
}

// Finds the first entry with a valid URL, testing the start itself first and each entry at most
// once. With four entries, start 2 and only entry 1 valid, it looks at 2, 3, 0, 1 and returns 1.
// Callers that must not wrap have to compare the result with their own index.
int64_t MusicPlayManager::forwardIndexWithStartIndex(int64_t start) const {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (start < 0 || count == 0 || start >= count) return kNotFound;
  int64_t p = start;
  do {
    if (playingMediaItems_[size_t(p)]->assetURL().isValid()) return p;
    p = (p + 1) % count;
  } while (p != start);
  return kNotFound;
}

// The mirror of the forward search: from 0 it steps to the last entry, so a result above the start
// means the search passed the front of the list.
int64_t MusicPlayManager::backIndexWithStartIndex(int64_t start) const {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (start < 0 || count == 0 || start >= count) return kNotFound;
  int64_t p = start;
  do {
    if (playingMediaItems_[size_t(p)]->assetURL().isValid()) return p;
    p = p == 0 ? count - 1 : p - 1;
  } while (p != start);
  return kNotFound;
}

// Compares the item objects, not their URLs, and returns the first match. For an item queued
// twice, the later place cannot be found this way.
int64_t MusicPlayManager::indexOfItem(const Item& item) const {
  if (!item) return kNotFound;
  for (size_t i = 0; i < playingMediaItems_.size(); ++i) {
    if (playingMediaItems_[i] == item) return int64_t(i);
  }
  return kNotFound;
}

// Returns the first entry with this URL, so different items that share a URL are not told apart.
int64_t MusicPlayManager::indexOfAssetURL(const platform::Url& url) const {
  for (size_t i = 0; i < playingMediaItems_.size(); ++i) {
    if (playingMediaItems_[i]->assetURL() == url) return int64_t(i);
  }
  return kNotFound;
}

MusicPlayManager::Item MusicPlayManager::playListAtIndex(int64_t index) const {
  if (index < 0 || index >= int64_t(playingMediaItems_.size())) return nullptr;
  return playingMediaItems_[size_t(index)];
}

// ---------------------------------------------------------------------------------------------
// Opening items

bool MusicPlayManager::setDataSource(const Item& item, bool playForNetwork, platform::Error* error) {
  if (!item) return false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->setDataSource(item);
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  const platform::Url url = item->assetURL();
  auto* streamingItem = dynamic_cast<SpotifySongListModel*>(item.get());
  if (spotifyAudioPlayer_ && streamingItem) {
    const int64_t position = indexOfAssetURL(url);
    if (position != kNotFound) {
      std::vector<platform::Url> urls;
      for (const auto& queued : playingMediaItems_) {
        if (queued->assetURL().isValid()) urls.push_back(queued->assetURL());
      }
      return spotifyAudioPlayer_->setPlayQueue(streamingItem->spotifyParentDataSourceId.value_or(""), urls, position);
    }
  }
  // For plain http a true result means only that the open was accepted. Whether it worked arrives
  // later in asyncOpenDidComplete, which also ends the loading state begun here.
  if (url.isValid() && url.scheme() == "http") {
    // The callback may run after the manager is gone. It holds only a weak reference to the token,
    // and touches this only if the token still exists and is true.
    std::weak_ptr<bool> alive = alive_;
    const bool accepted = audioPlayer_->setDataSourceAsync(url, error, [this, alive, url, playForNetwork](bool ok) {
      auto guard = alive.lock();
      if (guard && *guard) asyncOpenDidComplete(url, ok, playForNetwork, true);
    });
    if (!accepted) return false;
    setLoading(true);
    post(MusicPlayManagerDidChangeProccessingNotification);
    return true;
  }
  if (OvAppleMusicUtil::isAppleMusicURL(url)) {
    // The position among the URLs handed over, which leave out items without one.
    std::vector<platform::Url> urls;
    // For a queue of A, an item without a URL, then B, opening B hands over A and B with position
    // 1, although B stands at index 2 in the playing list.
    int64_t position = kNotFound;
    for (const auto& queued : playingMediaItems_) {
      if (!queued->assetURL().isValid()) continue;
      if (position == kNotFound && queued->assetURL() == url) position = int64_t(urls.size());
      urls.push_back(queued->assetURL());
    }
    if (position == kNotFound) return false;
    if (!audioPlayer_->setDataSourceQueue(urls, int(position), error)) return false;
  } else if (!audioPlayer_->setDataSource(url, error)) {
    return false;
  }
  // Reached only after the engine took the source, so a failed open leaves the earlier failure
  // state as it was.
  startFailed_ = false;
  // An open of a network item still pending was for an item left behind: its late answer is
  // dropped, so the loading state it began ends here.
  if (isLoading_) setLoading(false);
  setAnalyzeForUrl(url);
  return true;
}

void MusicPlayManager::setAnalyzeForUrl(const platform::Url& url) {
  audioPlayer_->setAnalyze(OvFileManager::defaultManager().storageTypeForURL(url) != OvStorageTypeWireless);
}

void MusicPlayManager::asyncOpenDidComplete(const platform::Url& url, bool ok, bool playForNetwork,
                                            bool postProcessing) {
  // An answer that comes after the output changed or the queue moved to another URL is dropped
  // before setLoading, so it cannot end the loading state of a newer open.
  if (playOutputMode_ != MusicPlayOutputModeDevice) return;
  Item current = selectedMediaItem();
  if (!current || current->assetURL() != url) return;
  setLoading(false);
  if (postProcessing) post(MusicPlayManagerDidChangeProccessingNotification);
  // Tested before ok, so a source the output cannot play is reported as unsupported and does not
  // go through startDidFail.
  if (!isSupportAudio(audioPlayer_->dataSource(), audioPlayer_->audioFormatType(), audioPlayer_->inputSamplingRate(),
                      audioPlayer_->inputBitCount(), false)) {
    audioPlayer_->stop();
    postNonSupportAudioWithPlayOutputMode(MusicPlayOutputModeDevice, 1);
    return;
  }
  if (ok) {
    startFailed_ = false;
    // When the caller did not ask for playback the item is just left open, ready for a later
    // play().
    if (playForNetwork) audioPlayer_->play();
    return;
  }
  startDidFail();
}

// ---------------------------------------------------------------------------------------------
// Moving through the queue

bool MusicPlayManager::nextDataSource(Item* item) {
  int64_t position = kNotFound;
  return nextDataSourceAt(item, &position);
}

// Works out what follows the current item without moving to it. False means nothing could be
// determined; true with a null item means the queue ends here; true with an item names the next
// one. The position stays kNotFound for an item drawn for a new shuffle, because the list it will
// head does not exist yet.
bool MusicPlayManager::nextDataSourceAt(Item* item, int64_t* position) {
  if (!item) return false;
  *item = nullptr;
  *position = kNotFound;
  // A fresh shuffle's first item drawn before is no longer what follows unless drawn again
  // below: otherwise the will-change step would rebuild the list around it.
  startShuffleMediaItem_ = nullptr;
  const int64_t count = int64_t(playingMediaItems_.size());
  const int64_t current = playingIndex_;
  if (current < 0 || current >= count) return false;
  if (current + 1 < count) {
    // With entries 0 to 3, current 1 and only 0 and 1 valid, the search from 2 comes back with 0.
    // Repeat-all accepts that as the next item, and otherwise the queue ends.
    const int64_t p = forwardIndexWithStartIndex(current + 1);
    if (p < 0) return false;
    // A search that came round to the current item or before it has passed the end of the
    // list: without repeat-all the list ends there rather than playing an item again.
    if (p <= current && repeatMode_ != MusicRepeatModeAll) return true;
    *item = playingMediaItems_[size_t(p)];
    *position = p;
    return true;
  }
  if (repeatMode_ != MusicRepeatModeAll) return true;
  if (playMode_ == MusicPlayModeShuffle) {
    if (originalMediaItems_.size() < 2) {
      startShuffleMediaItem_ = originalMediaItems_.empty() ? nullptr : originalMediaItems_.front();
    } else {
      const Item currentItem = playingMediaItems_[size_t(current)];
      ItemList others;
      // Leaving out the current item keeps the new round from opening with the song that just
      // ended.
      for (const auto& candidate : originalMediaItems_) {
        if (candidate != currentItem && candidate->assetURL().isValid()) others.push_back(candidate);
      }
      // With no other playable item (the current one may stand in the list twice) the next
      // shuffle starts with the current one again, as it does for a list of one.
      if (!others.empty()) {
        startShuffleMediaItem_ = others[random_(uint32_t(others.size()))];
      } else if (currentItem->assetURL().isValid()) {
        startShuffleMediaItem_ = currentItem;
      }
    }
    *item = startShuffleMediaItem_;
    return startShuffleMediaItem_ != nullptr;
  }
  if (playMode_ == MusicPlayModeNormal) {
    const int64_t p = forwardIndexWithStartIndex(0);
    if (p < 0) return false;
    *item = playingMediaItems_[size_t(p)];
    *position = p;
    return true;
  }
  return false;
}

bool MusicPlayManager::setNextDataSourceWithError(platform::Error* error) {
  Item item;
  int64_t position = kNotFound;
  if (!nextDataSourceAt(&item, &position)) return false;
  // A renderer is not given the next item here, and nextPlayingIndex_ stays untouched. The search
  // above has still run, so a shuffle start may have been drawn.
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return true;
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  // The position, not the item: an item that stands in the list twice is found first at its
  // earlier place.
  nextPlayingIndex_ = position != kNotFound ? position : indexOfItem(item);
  nextPlayingItem_ = item;
  // A null item is the normal end of the queue, not a failure: the engine gets a null pointer in
  // place of a URL, so an item handed over earlier does not stay queued.
  if (!item) return audioPlayer_->setNextDataSource(nullptr, error);
  const platform::Url url = item->assetURL();
  return audioPlayer_->setNextDataSource(&url, error);
}

bool MusicPlayManager::goForward() { return goForwardWithPlayingIndex(playingIndex_); }

// Moves on from the given index, which need not be playingIndex_. Past the end it goes on only
// under repeat-all, with a new shuffle or from the top. Streaming and engine queues advance by
// themselves, so just the plain list is walked here.
bool MusicPlayManager::goForwardWithPlayingIndex(int64_t index) {
  startShuffleMediaItem_ = nullptr;
  const int64_t count = int64_t(playingMediaItems_.size());
  if (index < 0 || index >= count) return false;
  int64_t start = index + 1;
  if (start >= count) {
    if (repeatMode_ != MusicRepeatModeAll) return false;
    if (playMode_ == MusicPlayModeShuffle) {
      // The index is on the last entry here, so drawing from 0 to count - 2 leaves that entry out.
      // With five entries the draw gives 0 to 3. A single entry can only follow itself.
      const int64_t r = count < 2 ? 0 : int64_t(random_(uint32_t(count - 1)));
      return updatePlayingMediaItemsWithStartMediaItem(playingMediaItems_[size_t(r)]);
    }
    start = 0;
  }
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->goNextQueue();
  if (audioPlayer_->queuePlaying()) return audioPlayer_->goNextQueue();
  // An item that does not open (its file gone since the list was made) is passed over for the
  // next one that does; when none does, the failure is reported instead of ending silently.
  int64_t p = forwardIndexWithStartIndex(start);
  Item failed;
  // Each failed playAtIndex restores the old position, so the loop can simply try the next one.
  // With three entries, index 0 and no repeat, it tries 1, then 2, then stops; if both fail, the
  // error names entry 1, the first to fail.
  for (int64_t tries = 0; tries < count; ++tries) {
    // Coming back to the index it started from means every other playable entry has been tried.
    if (p < 0 || p == index) break;
    if (p < index && repeatMode_ != MusicRepeatModeAll) break;
    if (playAtIndex(p)) return true;
    if (!failed) failed = playingMediaItems_[size_t(p)];
    if (p + 1 >= count && repeatMode_ != MusicRepeatModeAll) break;
    p = forwardIndexWithStartIndex((p + 1) % count);
  }
  if (failed) {
    postDidOccurError(platform::Dictionary{
        {MusicPlayManagerErrorUserInfoKey,
         musicPlayManagerErrorValue({MusicPlayManagerFailedPlayErrorDomain, 0,
                                     "cannot open " + failed->assetURL().string(), {}})}});
  }
  return false;
}

// Far enough into a song, this returns to its start instead of the previous item. The position is
// rounded down first, so the threshold counts in whole seconds.
bool MusicPlayManager::goBack() {
  if (std::floor(selectedMediaItemCurrentPosition()) >= double(kRestartThresholdSeconds)) return seekTo(0);
  startShuffleMediaItem_ = nullptr;
  if (spotifyAudioPlayer_) return spotifyAudioPlayer_->goPrevQueue();
  if (audioPlayer_->queuePlaying()) return audioPlayer_->goPrevQueue();
  const int64_t count = int64_t(playingMediaItems_.size());
  const int64_t current = playingIndex_;
  if (current < 0 || current >= count) return false;
  int64_t start = current - 1;
  if (current == 0) {
    // Without repeat-all nothing comes before the first entry, so it starts over. With repeat-all
    // and four entries, the search starts from index 3.
    if (repeatMode_ != MusicRepeatModeAll) return replayWithForcePlay(false);
    start = count - 1;
  }
  const int64_t p = backIndexWithStartIndex(start);
  if (p < 0) return false;
  if (p == current) return replayWithForcePlay(false);
  // A result above the current index means the backward search wrapped past the front, which only
  // repeat-all allows.
  if (repeatMode_ != MusicRepeatModeAll && p > current) return replayWithForcePlay(false);
  return playAtIndex(p);
}

bool MusicPlayManager::replayWithForcePlay(bool forcePlay) {
  const bool sought = seekTo(0);
  if (sought && forcePlay && !isPlaying()) return play();
  return sought;
}

// Switches the queue to the entry and opens it, or puts the previous state back and returns false.
// goForwardWithPlayingIndex relies on that restoration when it tries one entry after another.
bool MusicPlayManager::playAtIndex(int64_t index) {
  if (index < 0 || index >= int64_t(playingMediaItems_.size())) return false;
  const bool rendererPlaying = dlnaAudioPlayer_->isPlaying();
  const int64_t oldIndex = playingIndex_;
  const int64_t oldNext = nextPlayingIndex_;
  Item oldNextItem = nextPlayingItem_;
  // A fresh shuffle's first item handed over at the end of the list is not what the engine
  // announces next: the list must not be rebuilt around it.
  Item oldStartShuffle = std::exchange(startShuffleMediaItem_, nullptr);
  // The next-item fields are cleared before the open, so a willChangeMusicURL call it triggers
  // keeps this index instead of moving to the item lined up earlier.
  playingIndex_ = index;
  nextPlayingIndex_ = kNotFound;
  nextPlayingItem_ = nullptr;
  const Item item = playingMediaItems_[size_t(index)];
  if (!setDataSource(item, rendererPlaying)) {
    playingIndex_ = oldIndex;
    nextPlayingIndex_ = oldNext;
    nextPlayingItem_ = std::move(oldNextItem);
    startShuffleMediaItem_ = std::move(oldStartShuffle);
    return false;
  }
  ++nowPlayingTrackIdentifier_;  // a position asked for in the song shown before is not for this one
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    if (rendererPlaying) dlnaAudioPlayer_->play();
  } else {
    setAnalyzeForUrl(item->assetURL());
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Following the players' item changes

void MusicPlayManager::willChangeMusicURL(const platform::Url& url) {
  if (startShuffleMediaItem_) {
    // Copied first, because rebuildPlayingMediaItems resets the member and the item is still
    // needed afterwards.
    Item start = startShuffleMediaItem_;
    playingMediaItems_.clear();
    // The player is already switching to this item: the list is rebuilt around it without
    // opening it again (the did-change step hands over the one after it).
    rebuildPlayingMediaItems(start, false, nullptr);
    saveUpdatedSong(start);
    const int64_t position = indexOfItem(start);
    if (position != kNotFound) playingIndex_ = position;
    startShuffleMediaItem_ = nullptr;
    isAutoPlayNextSong_ = false;
    updateNowPlayingInfo();
    post(MusicPlayManagerWillChangeMusicNotification);
    return;
  }
  if (spotifyAudioPlayer_) {
    const int64_t position = spotifyAudioPlayer_->indexInCollection();
    // When the streaming player cannot name its place, the old index stays and no song is saved,
    // but the notification still goes out.
    if (position != MusicStreamingPlayer::kNotFound) {
      playingIndex_ = position;
      saveUpdatedSong(selectedMediaItem());
    }
    updateNowPlayingInfo();
    post(MusicPlayManagerWillChangeMusicNotification);
    return;
  }
  if (audioPlayer_->queuePlaying()) {
    playingIndex_ = int64_t(audioPlayer_->queueIndex());
    nextPlayingIndex_ = kNotFound;
    nextPlayingItem_ = nullptr;
    saveUpdatedSong(selectedMediaItem());
    updateNowPlayingInfo();
    post(MusicPlayManagerWillChangeMusicNotification);
    return;
  }
  if (nextPlayingIndex_ != kNotFound && isAutoPlayNextSong_) {
    // The position handed over (list edits keep it on its entry), failing that the item found
    // again by its object, and then by the URL the player announced.
    const int64_t count = int64_t(playingMediaItems_.size());
    int64_t position = nextPlayingIndex_ >= 0 && nextPlayingIndex_ < count &&
                               playingMediaItems_[size_t(nextPlayingIndex_)] == nextPlayingItem_
                           ? nextPlayingIndex_
                           : indexOfItem(nextPlayingItem_);
    if (position == kNotFound || playingMediaItems_[size_t(position)]->assetURL() != url) {
      position = kNotFound;
      // Searches from the entry after the current one and reaches the current one last, so a URL
      // queued twice resolves to the nearest place ahead. With index 2 of four entries the order
      // is 3, 0, 1, 2. An index outside the list starts the search at entry 0.
      for (int64_t step = 1; count > 0 && step <= count; ++step) {
        const int64_t candidate = playingIndex_ >= 0 && playingIndex_ < count ? (playingIndex_ + step) % count
                                                                                 : step - 1;
        if (playingMediaItems_[size_t(candidate)]->assetURL() == url) {
          position = candidate;
          break;
        }
      }
    }
    // If no entry has the announced URL, the position handed over is used as it is, and the range
    // check below catches one that no longer fits the list.
    playingIndex_ = position != kNotFound ? position : nextPlayingIndex_;
  }
  nextPlayingIndex_ = kNotFound;
  nextPlayingItem_ = nullptr;
  isAutoPlayNextSong_ = false;
  if (playingIndex_ < 0 || playingIndex_ >= int64_t(playingMediaItems_.size())) return;
  const Item current = playingMediaItems_[size_t(playingIndex_)];
  saveUpdatedSong(current);
  syslog(LOG_DEBUG, "\u2b50\ufe0f willChangeMusicURL _playingIndex=%lld, assetURL=%s", (long long)playingIndex_,
         url.string().c_str());
  // The change is announced only when the queue entry agrees with the player, so observers are not
  // shown a song other than the one starting.
  if (current->assetURL() == url) {
    updateNowPlayingInfo();
    post(MusicPlayManagerWillChangeMusicNotification);
  }
}

// Completes the change begun in willChangeMusicURL, which cleared the next-item fields: the item
// after the new current one is handed over here. It must run after that step, because the choice
// depends on the updated playingIndex_.
void MusicPlayManager::didChangeMusicURL() {
  if (!spotifyAudioPlayer_ && !audioPlayer_->queuePlaying()) setNextDataSourceWithError(nullptr);
  post(MusicPlayManagerDidChangeMusicNotification);
}

// ---------------------------------------------------------------------------------------------
// Transport

bool MusicPlayManager::play() {
  const Item current = selectedMediaItem();
  if (!current) return false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) return dlnaAudioPlayer_->play();
  if (playOutputMode_ != MusicPlayOutputModeDevice) return false;
  if (spotifyAudioPlayer_) {
    audioPlayer_->spotifyBecameActive();
    dlnaAudioPlayer_->spotifyBecameActive();
    return spotifyAudioPlayer_->play();
  }
  const platform::Url url = current->assetURL();
  if (schemeBeginsWithHttp(url)) {
    // With no source open yet, playback starts in asyncOpenDidComplete once the open succeeds.
    // True then means that the open was accepted, not that sound has begun.
    if (!audioPlayer_->dataSource().isValid()) {
      std::weak_ptr<bool> alive = alive_;
      const bool accepted = audioPlayer_->setDataSourceAsync(url, nullptr, [this, alive, url](bool ok) {
        auto guard = alive.lock();
        if (guard && *guard) asyncOpenDidComplete(url, ok, true, false);
      });
      if (accepted) setLoading(true);
      return accepted;
    }
    if (!isSupportAudio(audioPlayer_->dataSource(), audioPlayer_->audioFormatType(), audioPlayer_->inputSamplingRate(),
                        audioPlayer_->inputBitCount(), false)) {
      audioPlayer_->stop();
      postNonSupportAudioWithPlayOutputMode(MusicPlayOutputModeDevice, 1);
      // The request counts as handled: the engine was stopped and the unsupported format has been
      // announced, so callers do not see a failed start as well.
      return true;
    }
  }
  return audioPlayer_->play();
}

bool MusicPlayManager::pause() {
  bool paused = false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    paused = dlnaAudioPlayer_->pause();
  } else if (playOutputMode_ != MusicPlayOutputModeDevice) {
    return false;
  } else if (spotifyAudioPlayer_) {
    // Returns before the now-playing update below, which covers only the renderer and the engine.
    return spotifyAudioPlayer_->pause();
  } else {
    paused = audioPlayer_->pause();
  }
  updateNowPlayingInfoPaused();
  return paused;
}

bool MusicPlayManager::stop() {
  bool stopped = false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    stopped = dlnaAudioPlayer_->stop(nullptr);
  } else if (playOutputMode_ != MusicPlayOutputModeDevice) {
    return false;
  } else {
    stopped = spotifyAudioPlayer_ ? spotifyAudioPlayer_->stop() : audioPlayer_->stop();
  }
  updateNowPlayingInfoStopped();
  return stopped;
}

bool MusicPlayManager::seekTo(double seconds) {
  if (!selectedMediaItem()) return false;
  bool sought = false;
  if (playOutputMode_ == MusicPlayOutputModeRenderer) {
    sought = dlnaAudioPlayer_->seekTo(seconds);
  } else if (playOutputMode_ == MusicPlayOutputModeDevice) {
    sought = spotifyAudioPlayer_ ? spotifyAudioPlayer_->seekTo(seconds) : audioPlayer_->seekTo(seconds);
  }
  // Runs even after a failed seek, so the displayed time is refreshed in either case.
  updateNowPlayingInfoElapsedTime(true);
  return sought;
}

bool MusicPlayManager::startRewind() {
  // Rewind and fast forward, in both their start and stop calls, work only for the engine on the
  // device output, and not while it plays from the network.
  if (playOutputMode_ != MusicPlayOutputModeDevice || spotifyAudioPlayer_ || audioPlayer_->networkPlaying()) return false;
  return audioPlayer_->startRewind();
}

bool MusicPlayManager::stopRewind() {
  if (playOutputMode_ != MusicPlayOutputModeDevice || spotifyAudioPlayer_ || audioPlayer_->networkPlaying()) return false;
  return audioPlayer_->stopRewind();
}

bool MusicPlayManager::startForward() {
  if (playOutputMode_ != MusicPlayOutputModeDevice || spotifyAudioPlayer_ || audioPlayer_->networkPlaying()) return false;
  return audioPlayer_->startForward();
}

bool MusicPlayManager::stopForward() {
  if (playOutputMode_ != MusicPlayOutputModeDevice || spotifyAudioPlayer_ || audioPlayer_->networkPlaying()) return false;
  return audioPlayer_->stopForward();
}

bool MusicPlayManager::setMasterVolume(double volume) {
  // The music comes back up when the prompts are over: their own output is no longer needed.
  promptOutput_.closeIfDone();
  if (playOutputMode_ == MusicPlayOutputModeDevice && !spotifyAudioPlayer_) audioPlayer_->setMasterVolume(float(volume));
  // The result tells whether the device output is in use, not whether the engine took the volume:
  // with a streaming player it is true although the engine was not called.
  return playOutputMode_ == MusicPlayOutputModeDevice;
}

// Mixes the sounds into the engine's output when the engine is the active player. With a renderer
// or a streaming player they go through promptOutput_ instead, which is closed first when the
// engine takes over.
bool MusicPlayManager::playShortSounds(OvShortSoundMixer::Chain sounds) {
  if (playOutputMode_ == MusicPlayOutputModeDevice && !spotifyAudioPlayer_) {
    promptOutput_.close();
    return audioPlayer_->playShortSounds(std::move(sounds));
  }
  return promptOutput_.play(std::move(sounds));
}

// Posts on every call, even if the value did not change, so observers must accept repeated
// notifications.
void MusicPlayManager::setLoading(bool loading) {
  isLoading_ = loading;
  post(MusicPlayManagerDidChangeLoadingNotification);
}
