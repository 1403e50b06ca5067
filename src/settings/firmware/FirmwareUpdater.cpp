/*
 * Runs one firmware update from download to result and reports it as events. downloadFirmwareURL
 * and downloadURL start on the main queue and move to a pool thread, which blocks in download; the
 * calls that write to the library go back to the main queue. Both ways end in finish, which cleans
 * up and sends the last event. sleepFor and the disconnect observer share a mutex and condition,
 * so gone_ can cut a wait short. An empty temporaryFolder_ means the private folder could not be
 * made.
 */
#include "settings/firmware/FirmwareUpdater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <span>

#include "earphones/library/OvEarphoneLibrary.h"
#include "library/metadata/OvWaitClock.h"
#include "platform/Crypto.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"
#include "stores/net/DownloadHttpManager.h"

namespace {

constexpr const char* kDownloadProgressKey = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_PROGRESS";
constexpr const char* kDownloadFailedKey = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_FAILED";
constexpr const char* kUpdateProgressKey = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_PROGRESS";
constexpr const char* kUpdateSuccessKey = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_SUCCESS";

// High four bits first: 0xA7 gives the digits 10 and 7, so "a7". checkFirmwareDownload compares
// this text character by character, so a listed digest has to be in lower case too.
std::string hexOf(const platform::Crypto::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string reasonFor(FirmwareDownloadCheck check, const FirmwarePartFile& file, long status, size_t received,
                      const std::string& failure) {
  const std::string listed = std::to_string(file.size.value_or(FirmwareVersionFile::kMaxPartBytes));
  switch (check) {
    case FirmwareDownloadCheck::Ok: return {};
    case FirmwareDownloadCheck::Failed: return "The download of " + file.url + " failed: " + failure;
    case FirmwareDownloadCheck::BadStatus: return "The server answered " + std::to_string(status) + " for " + file.url + ".";
    case FirmwareDownloadCheck::WrongLength:
      return file.url + " has " + std::to_string(received) + " bytes; the version file lists " + listed + ".";
    case FirmwareDownloadCheck::WrongDigest: return file.url + " does not have the SHA-256 the version file lists.";
    case FirmwareDownloadCheck::Empty: return "The server sent nothing for " + file.url + ".";
    case FirmwareDownloadCheck::TooLong:
      return file.url + " is longer than the " + listed + (file.size ? " bytes the version file lists" : " bytes a part may have") +
             "; the download was stopped.";
  }
  return {};
}

}  // namespace

// The first check that fails decides the answer, so the order sets which reason is told: a 404
// with an empty body is BadStatus, not Empty. The digest is computed only once the length has
// passed.
FirmwareDownloadCheck checkFirmwareDownload(bool transferFailed, long httpStatus, const std::vector<uint8_t>& bytes,
                                            const FirmwarePartFile& expected) {
  if (transferFailed) return FirmwareDownloadCheck::Failed;
  // Another 2xx (a partial or empty answer) is no image either.
  if (httpStatus != 200) return FirmwareDownloadCheck::BadStatus;
  if (bytes.empty()) return FirmwareDownloadCheck::Empty;
  // The version file's length and digest where it gives them; the transfer itself already failed
  // a body shorter than the server announced.
  if (expected.size && bytes.size() != *expected.size) return FirmwareDownloadCheck::WrongLength;
  if (expected.sha256 && hexOf(platform::Crypto::sha256(bytes)) != *expected.sha256) return FirmwareDownloadCheck::WrongDigest;
  return FirmwareDownloadCheck::Ok;
}

// The constructor is private, so an updater made here is owned by a shared_ptr from the start;
// post, finish and the start methods call shared_from_this, which throws without one.
std::shared_ptr<FirmwareUpdater> FirmwareUpdater::create(Options options, EventHandler handler) {
  return std::shared_ptr<FirmwareUpdater>(new FirmwareUpdater(std::move(options), std::move(handler)));
}

FirmwareUpdater::FirmwareUpdater(Options options, EventHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  if (!options_.library) options_.library = OvEarphoneLibrary::sharedLibrary();
  if (!options_.clock) options_.clock = &OvWaitClock::steady();
  if (!options_.center) options_.center = &platform::NotificationCenter::defaultCenter();
  const std::filesystem::path base =
      options_.temporaryFolder.empty() ? platform::Paths::temporary() : options_.temporaryFolder;
  // A folder of this update alone: nobody else can place or swap the part file.
  std::string pattern = (base / "firmware-XXXXXX").native();
  // mkdtemp writes the name it chose over the six X of pattern. On failure temporaryFolder_ stays
  // empty, and the update fails at its first download instead of here.
  if (::mkdtemp(pattern.data())) temporaryFolder_ = pattern;
}

FirmwareUpdater::~FirmwareUpdater() {
  if (temporaryFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(temporaryFolder_, ec);
}

void FirmwareUpdater::post(FirmwareUpdateEvent event) {
  platform::MainQueue::async([self = shared_from_this(), event = std::move(event)] {
    if (self->handler_) self->handler_(event);
  });
}

void FirmwareUpdater::finish(const char* titleKey, std::string reason) {
  platform::MainQueue::async([self = shared_from_this(), key = std::string(titleKey), reason = std::move(reason)] {
    // The cleanup and finished_ come before the event, so a handler that asks isFinished gets
    // true. temporaryFolder_ keeps its path although the folder is removed.
    self->disconnectObserver_.remove();
    if (!self->temporaryFolder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(self->temporaryFolder_, ec);
    }
    self->finished_ = true;
    if (self->handler_) self->handler_({FirmwareUpdateEvent::Finish, key, {}, reason});
  });
}

void FirmwareUpdater::watchEarphone() {
  // An earphone that goes away ends the waits at once rather than after the polls ran out.
  std::weak_ptr<FirmwareUpdater> weak = shared_from_this();
  // The callback holds the updater weakly: a strong pointer would keep it alive for as long as the
  // observer stays registered.
  disconnectObserver_ = options_.center->addObserver(
      OvEarphoneLibraryDidDisconnectNotification, nullptr, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        {
          // gone_ is atomic, yet it is set under the mutex: sleepFor tests it and begins to wait
          // under the same lock, so the change cannot fall between the two. Otherwise the wake-up
          // could be missed and the wait would run to its deadline.
          std::lock_guard lock(self->waitMutex_);
          self->gone_ = true;
        }
        self->waitChanged_.notify_all();
      });
}

bool FirmwareUpdater::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(waitMutex_);
  // The deadline is fixed once, so a wait that wakes early goes on only for the rest: woken after
  // 1000 of 3000 ms, it waits 2000 more. With gone_ already set the loop is not entered and the
  // answer is false at once.
  const auto deadline = options_.clock->now() + duration;
  while (!gone_ && options_.clock->now() < deadline) options_.clock->waitUntil(waitChanged_, lock, deadline);
  return !gone_;
}

std::optional<std::vector<uint8_t>> FirmwareUpdater::download(const FirmwarePartFile& file, std::string& reason) {
  if (temporaryFolder_.empty()) {
    reason = reasonFor(FirmwareDownloadCheck::Failed, file, 0, 0, "no private folder for the download");
    return std::nullopt;
  }
  struct Transfer {
    // The download's queue writes these until `ended`; this thread reads them after.
    std::vector<uint8_t> bytes;
    long status = 0;
    bool tooLong = false;
    std::optional<platform::Error> error;
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
  };
  // Shared with the handler: this method can return while the handler is still releasing the
  // mutex, and the handler's own reference keeps that mutex alive.
  auto transfer = std::make_shared<Transfer>();
  const uint64_t limit = file.size.value_or(FirmwareVersionFile::kMaxPartBytes);
  // The files' plain GET of the download machinery, into this update's own folder; stopped at
  // the first byte past the listed length (or the largest part), so a server that never ends
  // fills nothing.
  auto manager = DownloadHttpManager::create(options_.worker);
  manager->setTemporaryFolder(temporaryFolder_);
  manager->setMaximumLength(limit);
  manager->setHandler([transfer, limit](DownloadHttpManager& self, const std::optional<std::filesystem::path>& path,
                                        const std::optional<platform::Error>& error) {
    std::vector<uint8_t> bytes;
    std::optional<platform::Error> failure = error;
    if (path && !failure) {
      // The file is at most `limit` long: the transfer stopped past it.
      std::ifstream in(*path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // A file that did not open has failbit without eofbit; it becomes an error here instead of
      // passing for an empty download.
      if (!in.eof() && in.fail()) failure = platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorCannotWriteToFile,
                                                            "The downloaded file could not be read.", {}};
      if (bytes.size() > limit) bytes.clear();
    }
    std::lock_guard lock(transfer->mutex);
    transfer->status = self.statusCode();
    transfer->tooLong = failure && failure->domain == DownloadHttpManagerErrorDomain && failure->code == kDownloadErrorTooLong;
    transfer->bytes = std::move(bytes);
    transfer->error = std::move(failure);
    transfer->ended = true;
    transfer->done.notify_all();
  });
  manager->startConnectionWithURL(file.url);
  // The manager reports the end exactly once, whatever happens.
  std::unique_lock lock(transfer->mutex);
  transfer->done.wait(lock, [&] { return transfer->ended; });
  manager.reset();
  // A stop at the limit keeps this answer and skips the other checks, which would report the error
  // of a 200 answer as a plain Failed.
  FirmwareDownloadCheck check = FirmwareDownloadCheck::TooLong;
  if (!transfer->tooLong) {
    // A status refused by the download is reported as the status, not as a failed transfer.
    const bool stoppedHere = transfer->status != 0 && transfer->status != 200;
    // With an error set, status 404 makes stoppedHere true and the check answers BadStatus; status
    // 200 or 0 leaves it false and gives Failed.
    check = checkFirmwareDownload(transfer->error && !stoppedHere, transfer->status, transfer->bytes, file);
  }
  if (check == FirmwareDownloadCheck::Ok) return std::move(transfer->bytes);
  reason = reasonFor(check, file, transfer->status, transfer->bytes.size(),
                     transfer->error ? transfer->error->description : std::string());
  return std::nullopt;
}

std::optional<std::filesystem::path> FirmwareUpdater::writePartFile(const std::vector<uint8_t>& bytes) {
  if (temporaryFolder_.empty()) return std::nullopt;
  const std::filesystem::path path = temporaryFolder_ / kTemporaryFileName;
  // The previous part's file goes first: never appended to, never followed through a link.
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  size_t written = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 go, the next call starts at offset
  // 4096 with 5904 left. An error or a zero ends the loop with written short, which makes ok
  // false.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is closed after a failed write too;
  // a close that fails also discards the file.
  if (::close(fd) != 0 || !ok) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

// isFailed_ is not touched and no disconnect observer is registered on this way, so isFailed stays
// false even when the update fails: the outcome is in the Finish event alone.
void FirmwareUpdater::downloadFirmwareURL(const FirmwarePartFile& firmware) {
  post({FirmwareUpdateEvent::ShowDialog, kDownloadProgressKey, {}, {}});
  platform::DispatchQueue::globalAsync([self = shared_from_this(), firmware] {
    std::string reason;
    auto image = self->download(firmware, reason);
    if (!image) {
      self->finish(kDownloadFailedKey, std::move(reason));
      return;
    }
    platform::MainQueue::async([self, image = std::move(*image)]() mutable {
      // This already runs on the main queue, so the handler is called directly and the title
      // changes before the library starts; a posted event would come after this closure.
      if (self->handler_) self->handler_({FirmwareUpdateEvent::SetTitle, kUpdateProgressKey, {}, {}});
      // The old-type library lives on the main queue and tells the outcome once the earphone
      // is back; a library that does not start answers at once.
      const bool started = self->options_.library->updateFirmware(image, FirmwarePartTypeFirmware, [self](bool ok) {
        self->finish(ok ? kUpdateSuccessKey : kUpdateFailedKey);
      });
      if (!started) self->finish(kUpdateFailedKey);
    });
  });
}

void FirmwareUpdater::downloadURL(const FirmwarePartFile& firmware, const FirmwarePartFile& param,
                                  const FirmwarePartFile& data, const FirmwarePartFile& persist, uint32_t version) {
  options_.library->statusRefresh();
  isFailed_ = false;
  watchEarphone();
  post({FirmwareUpdateEvent::ShowDialog, kUpdateProgressKey, "0%", {}});
  // The writing order is set here and differs from the parameter order. Each percentage is shown
  // once its part has completed, so the dialog stays at 0% through the whole first part.
  std::vector<Part> parts = {{persist, FirmwarePartTypePersist, "25%"},
                             {param, FirmwarePartTypeParam, "50%"},
                             {firmware, FirmwarePartTypeFirmware, "75%"},
                             {data, FirmwarePartTypeData, "100%"}};
  platform::DispatchQueue::globalAsync(
      [self = shared_from_this(), parts = std::move(parts), version] { self->runParts(parts, version); });
}

void FirmwareUpdater::runParts(std::vector<Part> parts, uint32_t version) {
  OvEarphoneLibrary& library = *options_.library;
  // The library is the main queue's; the steps wait here, between its calls.
  const auto onMain = [](const std::function<bool()>& call) {
    bool answer = false;
    // sync returns only after the call has run, so the closures can capture locals such as answer
    // and pathBytes by reference.
    platform::MainQueue::sync([&] { answer = call(); });
    return answer;
  };
  for (const Part& part : parts) {
    if (!sleepFor(kPartDelay)) return finish(kUpdateFailedKey);
    std::string reason;
    const auto bytes = download(part.file, reason);
    // A disconnect does not interrupt a running download, so it is asked for afterwards. If the
    // download itself succeeded, reason is empty and the event carries only the title.
    if (!bytes || earphoneGone()) return finish(kUpdateFailedKey, std::move(reason));
    const auto path = writePartFile(*bytes);
    if (!path) return finish(kUpdateFailedKey);
    const std::string pathText = path->native();
    // updateFirmware gets the characters of the path here, while downloadFirmwareURL passes it the
    // image itself.
    const std::vector<uint8_t> pathBytes(pathText.begin(), pathText.end());
    // A library that refuses the part never completes it: no use polling.
    if (!onMain([&] { return library.updateFirmware(pathBytes, part.type); })) return finish(kUpdateFailedKey);
    bool completed = false;
    // Each poll is followed by its wait, the successful one too. A part complete at the third poll
    // takes 9 s while isFailed_ goes true, true, false; one that never completes takes 50 times 3
    // s, so 150 s, and leaves it true.
    for (int poll = 0; poll < kPartPolls && !completed; ++poll) {
      const bool answer = onMain([&] {
        switch (part.type) {
          case FirmwarePartTypePersist: return library.isPersistCompleted();
          case FirmwarePartTypeParam: return library.isParamCompleted();
          case FirmwarePartTypeFirmware: return library.isFWCompleted();
          default: return library.isDataCompleted();
        }
      });
      if (!sleepFor(kPollInterval)) return finish(kUpdateFailedKey);
      completed = answer;
      isFailed_ = !answer;
    }
    if (isFailed_) return finish(kUpdateFailedKey);
    post({FirmwareUpdateEvent::SetProgress, {}, part.progress, {}});
  }
  if (!sleepFor(kStartDelay)) return finish(kUpdateFailedKey);
  if (!onMain([&] { return library.updateVersion(version); })) return finish(kUpdateFailedKey);
  if (!sleepFor(kStartDelay)) return finish(kUpdateFailedKey);
  if (!onMain([&] { return library.startUpdate(); })) return finish(kUpdateFailedKey);
  // Ten polls have nine waits between them, so the result gets about 27 s to turn up; no wait
  // follows the last. isFailed_ speaks of the parts only and stays false when this runs out.
  for (int poll = 0; poll < kResultPolls; ++poll) {
    if (onMain([&] { return library.isSucceeded(); })) return finish(kUpdateSuccessKey);
    if (poll + 1 < kResultPolls && !sleepFor(kPollInterval)) return finish(kUpdateFailedKey);
  }
  finish(kUpdateFailedKey);
}
