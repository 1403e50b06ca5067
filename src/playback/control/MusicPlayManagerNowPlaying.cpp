// MusicPlayManager: what plays, published to the desktop's now-playing display, and the desktop's
// remote-control commands. Main thread, except the two RemoteCommandHandler entry points, which
// arrive on the bus thread and are carried to the main queue.
#include <algorithm>
#include <string_view>

#include "engine/output/OvAudioDeviceManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/NASObjectItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/MainQueue.h"

namespace {

// The phone asked for artwork of its screen's size; a desktop display wants no more than this.
constexpr double kNowPlayingArtworkSide = 600.0;
// Items of the Wi-Fi storage are known by their kind's name and ask for their own artwork size
// (WirelessStorageItem::maxArtworkSize); the storage item headers and the engine's cannot be
// included together (both define OvAudioFormatType).
constexpr const char* kWirelessStorageItemKind = "WirelessStorageItem";
constexpr double kWirelessStorageArtworkSide = 600.0;

bool isWirelessStorageItem(const BaseMediaItem* item) {
  return item && std::string_view(item->archiveClassName()) == kWirelessStorageItemKind;
}

// Artwork a server sends comes through the cache's loader: fetched on the window's thread, a
// server slow to answer held it, and the song's change was shown only once the server answered.
bool artworkComesFromServer(const BaseMediaItem* item) {
  return isWirelessStorageItem(item) || dynamic_cast<const NASObjectItem*>(item) != nullptr;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

bool MusicPlayManager::nowPlayingIndexIsInList() const {
  return playingIndex_ >= 0 && static_cast<uint64_t>(playingIndex_) < playingMediaItems_.size();
}

void MusicPlayManager::setNowPlayingCenter(platform::NowPlayingCenter* center) {
  nowPlayingCenter_ = center;
  if (observingArtwork_) return;
  observingArtwork_ = true;
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      ArtworkImageCacheManagerDidLoadedNotification, nullptr,
      [this](const platform::Notification& notification) { artworkImageCacheManagerDidLoaded(notification); }));
}

platform::NowPlayingCenter::PlaybackStatus MusicPlayManager::nowPlayingStatus() {
  using Status = platform::NowPlayingCenter::PlaybackStatus;
  if (isPlaying()) return Status::Playing;
  return nowPlayingStopped_ ? Status::Stopped : Status::Paused;
}

void MusicPlayManager::publishNowPlayingInfo() {
  if (!nowPlayingCenter_) return;
  nowPlayingCenter_->setNowPlayingInfo(nowPlayingInfo_);
  if (!nowPlayingInfo_) return;
  nowPlayingCenter_->setPlaybackStatus(nowPlayingStatus());
}

std::shared_ptr<const platform::Image> MusicPlayManager::nowPlayingArtwork(const Item& item, bool mayLoad) {
  const bool wireless = isWirelessStorageItem(item.get());
  if (artworkComesFromServer(item.get())) {
    auto& cache = ArtworkImageCacheManager::sharedManager();
    const double side = wireless ? kWirelessStorageArtworkSide : kNowPlayingArtworkSide;
    if (auto image = cache.cacheImageWithMediaItem(*item, side, side)) return image;
    if (mayLoad) artworkIdentifier_ = cache.asyncLoadImageWithMediaItem(item, side, side);
    return nullptr;
  }
  if (auto image = item->artworkImageWithSize(kNowPlayingArtworkSide, kNowPlayingArtworkSide))
    return std::make_shared<const platform::Image>(std::move(*image));
  return nullptr;
}

bool MusicPlayManager::updateNowPlayingInfo() {
  artworkIdentifier_ = 0;
  if (!nowPlayingIndexIsInList()) return false;
  const Item item = playingMediaItems_[static_cast<size_t>(playingIndex_)];
  if (!item) return false;
  platform::NowPlayingInfo info;
  info.trackIdentifier = ++nowPlayingTrackIdentifier_;
  info.albumTitle = nonEmpty(item->albumTitle());
  info.albumTrackCount = item->albumTrackCount();
  info.albumTrackNumber = item->albumTrackNumber();
  info.artist = nonEmpty(item->artist());
  info.composer = nonEmpty(item->composer());
  info.discCount = item->discCount();
  info.discNumber = item->discNumber();
  info.genre = nonEmpty(item->genre());
  if (const double duration = item->playbackDuration(); duration > 0) info.playbackDuration = duration;
  info.elapsedPlaybackTime = std::max(0.0, selectedMediaItemCurrentPosition());
  info.title = nonEmpty(item->title());
  info.artwork = nowPlayingArtwork(item, true);
  info.playbackRate = 1.0;
  nowPlayingInfo_ = std::move(info);
  publishNowPlayingInfo();
  return true;
}

bool MusicPlayManager::updateNowPlayingInfoElapsedTime(bool afterSeek) {
  if (!nowPlayingIndexIsInList() || !nowPlayingInfo_) return false;
  nowPlayingInfo_->elapsedPlaybackTime = std::max(0.0, selectedMediaItemCurrentPosition());
  nowPlayingInfo_->playbackRate = 1.0;
  publishNowPlayingInfo();
  if (afterSeek && nowPlayingCenter_) nowPlayingCenter_->seeked();
  return true;
}

bool MusicPlayManager::updateNowPlayingInfoImage() {
  if (!nowPlayingIndexIsInList() || !nowPlayingInfo_) return false;
  const Item item = playingMediaItems_[static_cast<size_t>(playingIndex_)];
  if (!item) return false;
  if (auto artwork = nowPlayingArtwork(item, false)) nowPlayingInfo_->artwork = std::move(artwork);
  publishNowPlayingInfo();
  return true;
}

void MusicPlayManager::updateNowPlayingInfoPaused() {
  if (nowPlayingInfo_) nowPlayingInfo_->playbackRate = 0.0;
  if (!nowPlayingCenter_) return;
  nowPlayingCenter_->setNowPlayingInfo(nowPlayingInfo_);
  if (nowPlayingInfo_) nowPlayingCenter_->setPlaybackStatus(platform::NowPlayingCenter::PlaybackStatus::Paused);
}

void MusicPlayManager::updateNowPlayingInfoPlaying(bool playing) {
  if (playing) nowPlayingStopped_ = false;
  if (!nowPlayingInfo_) return;
  nowPlayingInfo_->elapsedPlaybackTime = std::max(0.0, selectedMediaItemCurrentPosition());
  nowPlayingInfo_->playbackRate = playing ? 1.0 : 0.0;
  publishNowPlayingInfo();
}

void MusicPlayManager::updateNowPlayingInfoStopped() {
  nowPlayingStopped_ = true;
  updateNowPlayingInfoPlaying(false);
}

void MusicPlayManager::artworkImageCacheManagerDidLoaded(const platform::Notification& notification) {
  const auto identifier = static_cast<uint64_t>(notification.userInfo.count(ArtworkImageCacheManagerIdentifierUserInfoKey)
                                                    ? notification.userInfo.at(ArtworkImageCacheManagerIdentifierUserInfoKey).toInt()
                                                    : 0);
  if (artworkIdentifier_ == 0 || identifier != artworkIdentifier_) return;
  artworkIdentifier_ = 0;
  const Item item = nowPlayingIndexIsInList() ? playingMediaItems_[static_cast<size_t>(playingIndex_)] : nullptr;
  if (artworkComesFromServer(item.get())) updateNowPlayingInfoImage();
}

void MusicPlayManager::remoteControlReceivedWithEvent(int64_t subtype) {
  // An open in progress decides what plays next: commands now would act on the wrong item.
  if (isProccessing()) return;
  if (subtype < int64_t(platform::RemoteCommand::Play) || subtype > int64_t(platform::RemoteCommand::EndSeekingForward)) return;
  switch (static_cast<platform::RemoteCommand>(subtype)) {
    case platform::RemoteCommand::Play:
      if (!isPlaying()) play();
      break;
    case platform::RemoteCommand::Pause:
      if (isPlaying()) pause();
      break;
    case platform::RemoteCommand::Stop: stop(); break;
    case platform::RemoteCommand::TogglePlayPause:
      if (isPlaying()) pause();
      else play();
      break;
    case platform::RemoteCommand::NextTrack: goForward(); break;
    case platform::RemoteCommand::PreviousTrack: goBack(); break;
    case platform::RemoteCommand::BeginSeekingBackward: startRewind(); break;
    case platform::RemoteCommand::EndSeekingBackward: stopRewind(); break;
    case platform::RemoteCommand::BeginSeekingForward: startForward(); break;
    case platform::RemoteCommand::EndSeekingForward: stopForward(); break;
  }
}

void MusicPlayManager::remoteSeekReceived(double seconds, uint64_t trackIdentifier) {
  if (isProccessing() || !nowPlayingIndexIsInList()) return;
  // The position was asked for in the song then shown; another may have started since.
  if (!nowPlayingInfo_ || trackIdentifier != nowPlayingInfo_->trackIdentifier ||
      trackIdentifier != nowPlayingTrackIdentifier_) {
    return;
  }
  seekTo(seconds);  // publishes the new time and announces the jump
}

void MusicPlayManager::volumeViewWirelessRouteActiveDidChange(bool wirelessRouteActive) {
  if (wirelessRouteActive) setUdn(std::nullopt);
}

// A route whose device is of the wireless kind (the sound server on a network sink) is active.
void MusicPlayManager::outputDeviceDidChange(const platform::Notification& notification) {
  const auto type = notification.userInfo.find(OvAudioDeviceManagerDeviceChangeDeviceTypeKey);
  if (type == notification.userInfo.end()) return;
  volumeViewWirelessRouteActiveDidChange(type->second.toInt() == OvDeviceTypeAirPlay);
}

void MusicPlayManager::remoteCommandReceived(platform::RemoteCommand command) {
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive, command] {
    if (auto guard = alive.lock(); guard && *guard) remoteControlReceivedWithEvent(static_cast<int64_t>(command));
  });
}

void MusicPlayManager::remoteSeekRequested(double seconds, uint64_t trackIdentifier) {
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive, seconds, trackIdentifier] {
    if (auto guard = alive.lock(); guard && *guard) remoteSeekReceived(seconds, trackIdentifier);
  });
}
