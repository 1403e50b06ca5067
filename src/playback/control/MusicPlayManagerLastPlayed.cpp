// MusicPlayManager: the last-played record (the current item in Documents/"data", the list in
// the user defaults under "StartItemKey", kept in a file of its own) and the edits of the
// playing list. The defaults are written on their own thread: the list can be megabytes.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/DamagedFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"

namespace {

bool isRecordedType(DeviceType type) {
  return type == DeviceTypeiTunes || type == DeviceTypeDocument || type == DeviceTypeSpotify ||
         type == DeviceTypeAppleMusic;
}

// A record this start could not read stays as it is: no save replaces or removes it.
std::atomic<bool>& recordKeptUnread() {
  static std::atomic<bool> kept{false};
  return kept;
}

// Written beside the target (".data.XXXXXX") and renamed over it, so a reader sees the old
// file or the new one; what a kill leaves is removed at the next start.
bool writeAtomically(const std::filesystem::path& path, const platform::Data& bytes) {
  if (recordKeptUnread()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  platform::Error error;
  if (platform::PropertyList::writeBytes(bytes, path, &error)) return true;
  std::fprintf(stderr, "Last played record: %s\n", error.description.c_str());
  return false;
}

// One item's archive is a few kilobytes; anything this large is not one.
constexpr uint64_t kMaxRecordBytes = uint64_t(16) << 20;

// The record file's bytes; none when it is not a regular file (a folder, or a FIFO that would
// hold the start-up until someone writes to it), is too large, or cannot be read.
std::optional<platform::Data> readFile(const std::filesystem::path& path) {
  platform::RegularFileRead read = platform::readRegularFile(path, kMaxRecordBytes);
  if (!read) return std::nullopt;
  return std::move(read.bytes);
}

platform::DispatchQueue& archiveQueue() {
  static platform::DispatchQueue queue("MusicPlayManager.lastPlayed");
  return queue;
}

}  // namespace

void MusicPlayManager::waitForLastPlayedArchives() { archiveQueue().sync([] {}); }

void MusicPlayManager::keepLastPlayedListApart() {
  platform::UserDefaults::standard().keepApart(kStartItemKey, kLastPlayedListFileName);
}

std::string MusicPlayManager::saveMediaFile() { return (platform::Paths::documents() / kSaveMediaFileName).string(); }

void MusicPlayManager::saveUpdatedSong(const Item& item) {
  if (!item || !isRecordedType(OVUtility::deviceTypeOfMediaItem(item.get()))) return;
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive, item] {
    auto guard = alive.lock();
    if (!guard || !*guard) return;
    auto data = item->archivedData();
    if (data) writeAtomically(saveMediaFile(), *data);
    post(UpdateHomeLastPlayedSongCellNotification);
  });
}

void MusicPlayManager::saveUpdatedSongWithMediaList(const Item& startMediaItem, const ItemList& mediaList) {
  const DeviceType type = OVUtility::deviceTypeOfMediaItem(startMediaItem.get());
  auto& defaults = platform::UserDefaults::standard();
  if (!isRecordedType(type)) {
    defaults.setInteger(int64_t(type), kSelectedDeviceInfoKey);
    defaults.synchronizeInBackground();
    return;
  }
  latestPlayedMediaList_ = mediaList;
  std::error_code ec;
  if (!recordKeptUnread()) std::filesystem::remove(saveMediaFile(), ec);
  defaults.removeObject(kStartItemKey);
  std::weak_ptr<bool> alive = alive_;
  platform::MainQueue::async([this, alive] {
    auto guard = alive.lock();
    if (guard && *guard) post(UpdateHomeLastPlayedSongCellNotification);
  });
  const uint64_t generation = ++*listSaveGeneration_;
  archiveQueue().async([this, alive, startMediaItem, list = mediaList, type, generation,
                        latest = listSaveGeneration_] {
    // Nobody keeps a list that a newer one overtook or whose manager is gone.
    auto abandoned = [&] { return latest->load() != generation || alive.expired(); };
    if (abandoned()) return;
    auto archive = BaseMediaItem::archivedList(list, nullptr, abandoned);
    if (!archive && abandoned()) return;
    platform::MainQueue::async([this, alive, startMediaItem, list, type, archive = std::move(archive)] {
      auto guard = alive.lock();
      if (!guard || !*guard) return;
      // A save overtaken by a newer list writes nothing: its item would stand beside the
      // newer list.
      if (latestPlayedMediaList_ != list) return;
      if (!std::filesystem::exists(saveMediaFile()) && startMediaItem) {
        auto data = startMediaItem->archivedData();
        if (data) writeAtomically(saveMediaFile(), *data);
      }
      auto& defaults = platform::UserDefaults::standard();
      defaults.setInteger(int64_t(type), kSelectedDeviceInfoKey);
      if (archive) defaults.setObject(platform::Value(*archive), kStartItemKey);
      defaults.synchronizeInBackground();
      post(UpdateHomeLastPlayedSongCellNotification);
    });
  });
}

MusicPlayManager::Item MusicPlayManager::lastPlayedMediaItem() {
  auto bytes = readFile(saveMediaFile());
  if (!bytes || bytes->empty()) return nullptr;
  return BaseMediaItem::unarchivedItem(*bytes);
}

MusicPlayManager::RecordCheck MusicPlayManager::checkLastPlayedRecord() {
  const std::filesystem::path file = saveMediaFile();
  platform::DamagedFiles::removeInterruptedSaves(file);
  recordKeptUnread() = false;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return RecordCheck::Missing;
  const platform::RegularFileRead read = platform::readRegularFile(file, kMaxRecordBytes);
  if (read.outcome == platform::RegularFileRead::Outcome::CannotOpen ||
      read.outcome == platform::RegularFileRead::Outcome::CannotRead) {
    std::fprintf(stderr, "Last played record %s %s; kept as it is\n", file.c_str(), read.reason().c_str());
    recordKeptUnread() = true;
    return RecordCheck::Unreadable;
  }
  if (read && !read.bytes.empty() && BaseMediaItem::unarchivedItem(read.bytes)) return RecordCheck::Sound;
  if (!platform::DamagedFiles::setAside(file)) {
    recordKeptUnread() = true;
    return RecordCheck::Unreadable;
  }
  return RecordCheck::SetAside;
}

std::optional<MusicPlayManager::ItemList> MusicPlayManager::lastPlayedMediaList() {
  const platform::Value stored = platform::UserDefaults::standard().objectForKey(kStartItemKey);
  if (!stored.isData() || stored.dataValue().empty()) return std::nullopt;
  return BaseMediaItem::unarchivedList(stored.dataValue());
}

// ---------------------------------------------------------------------------------------------
// Items around the current one

MusicPlayManager::Item MusicPlayManager::backPlayingMediaItem() const {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (count == 0 || playingIndex_ < 0 || playingIndex_ >= count) return nullptr;
  if (playingIndex_ > 0) return playingMediaItems_[size_t(playingIndex_ - 1)];
  if (repeatMode_ == MusicRepeatModeOne) return playingMediaItems_[size_t(playingIndex_)];
  if (repeatMode_ == MusicRepeatModeAll &&
      (playMode_ == MusicPlayModeNormal || playMode_ == MusicPlayModeShuffle)) {
    return playingMediaItems_.back();
  }
  return nullptr;
}

MusicPlayManager::Item MusicPlayManager::forwardPlayingMediaItem() const {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (count == 0 || playingIndex_ < 0 || playingIndex_ >= count) return nullptr;
  if (playingIndex_ + 1 < count) return playingMediaItems_[size_t(playingIndex_ + 1)];
  if (repeatMode_ == MusicRepeatModeOne) return playingMediaItems_[size_t(playingIndex_)];
  if (repeatMode_ == MusicRepeatModeAll) {
    if (playMode_ == MusicPlayModeShuffle) return startShuffleMediaItem_;
    if (playMode_ == MusicPlayModeNormal) return playingMediaItems_.front();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// List edits

void MusicPlayManager::moveSongAtIndex(int64_t from, int64_t to) {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (playingIndex_ < 0 || playingIndex_ >= count) return;
  int64_t source = 0;
  int64_t destination = 0;
  if (__builtin_add_overflow(playingIndex_, from, &source) || __builtin_add_overflow(playingIndex_, to, &destination)) {
    return;
  }
  if (source < 0 || source >= count || destination < 0 || destination > count - 1) return;
  const Item moved = playingMediaItems_[size_t(source)];
  playingMediaItems_.erase(playingMediaItems_.begin() + source);
  playingMediaItems_.insert(playingMediaItems_.begin() + destination, moved);
  listDidChange([source, destination](int64_t old) {
    if (old == source) return destination;
    const int64_t afterErase = old > source ? old - 1 : old;
    return afterErase >= destination ? afterErase + 1 : afterErase;
  });
}

void MusicPlayManager::insertSongAtTopIndex(const Item& item) {
  if (!item || playingIndex_ < 0 || playingIndex_ >= int64_t(playingMediaItems_.size())) return;
  const int64_t inserted = playingIndex_ + 1;
  playingMediaItems_.insert(playingMediaItems_.begin() + inserted, item);
  listDidChange([inserted](int64_t old) { return old >= inserted ? old + 1 : old; });
}

void MusicPlayManager::listDidChange(const std::function<int64_t(int64_t)>& position) {
  // The positions follow their entries (by position: an item may stand in the list more than
  // once), and the engine is handed the item that now follows the current one: otherwise an
  // inserted "play next" item would be skipped and the item handed over before the edit would
  // play twice.
  playingIndex_ = position(playingIndex_);
  if (nextPlayingIndex_ != kNotFound) nextPlayingIndex_ = position(nextPlayingIndex_);
  if (playOutputMode_ == MusicPlayOutputModeDevice && !spotifyAudioPlayer_ && !audioPlayer_->queuePlaying() &&
      audioPlayer_->dataSource().isValid()) {
    setNextDataSourceWithError(nullptr);
  }
}

MusicPlayManager::ItemList MusicPlayManager::getPlayingItemList() const {
  const int64_t count = int64_t(playingMediaItems_.size());
  if (playingIndex_ < 0 || playingIndex_ > count) return {};
  return ItemList(playingMediaItems_.begin() + playingIndex_, playingMediaItems_.end());
}

void MusicPlayManager::clearPlaylist() {
  playingMediaItems_.clear();
  originalMediaItems_.clear();
  nextPlayingIndex_ = kNotFound;
  nextPlayingItem_ = nullptr;
  startShuffleMediaItem_ = nullptr;
  // The item already handed to the engine belongs to the cleared list: it must not start.
  if (playOutputMode_ == MusicPlayOutputModeDevice && !spotifyAudioPlayer_ && !audioPlayer_->queuePlaying() &&
      audioPlayer_->dataSource().isValid()) {
    audioPlayer_->setNextDataSource(nullptr, nullptr);
    // Stopped, the engine's own song belongs to the cleared list too: its file is let go, as an
    // open file keeps a removed volume busy.
    if (!audioPlayer_->isPlaying()) audioPlayer_->setDataSource(platform::Url(), nullptr);
  }
  post(MusicPlayManagerDidFinishPlayingNotification);
}
