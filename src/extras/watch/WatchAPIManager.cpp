/*
 * Sends messages and files to the companion through one WatchSession, which must outlive the
 * manager. Messages go through sendRequest() and files through transferFileRequest(), and both
 * check that the companion is reachable before handing anything over. Cover art is first encoded
 * and written to a new file in the cache folder, then passed on as a file request. Failures found
 * before the hand-over come back as false with the error filled in, while later failures of a
 * message reach only its completion.
 */
#include "extras/watch/WatchAPIManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "extras/watch/WatchSocketSession.h"
#include "platform/Paths.h"

namespace {

// Errors of the cover-art cache folder and its files, with errno as the code.
constexpr const char* kWatchCacheFileErrorDomain = "WatchCacheFileErrorDomain";

platform::Error clientError(WatchAPIClientError code, std::string description) {
  return {kWatchAPIClientErrorDomain, code, std::move(description), {}};
}

// Returns false in every case so that callers can fail in one return statement; a null error just
// drops the details.
bool failWith(platform::Error* error, const platform::Error& e) {
  if (error) *error = e;
  return false;
}

// The generator is thread_local, so threads making names at the same time share no state and need
// no lock. It is seeded once for each thread.
std::string newCoverArtFileName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const uint64_t hi = random(), lo = random();
  uint8_t b[16];
  // Takes the bytes from the highest down: i = 0 shifts by 56 and gives the top byte, i = 7 shifts
  // by 0 and gives the lowest.
  for (int i = 0; i < 8; ++i) {
    b[i] = uint8_t(hi >> (56 - 8 * i));
    b[8 + i] = uint8_t(lo >> (56 - 8 * i));
  }
  // Only the marked bits change: a random 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 group the digits as 8-4-4-4-12, which makes 36 characters
    // before the extension.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out + ".jpg";
}

}  // namespace

WatchAPIManager& WatchAPIManager::shared() {
  static auto* manager = new WatchAPIManager(defaultWatchSession());
  return *manager;
}

WatchAPIManager::WatchAPIManager(WatchSession& session) : session_(session) {}

std::filesystem::path WatchAPIManager::watchCacheFolder() { return platform::Paths::temporary() / "Orvalo_WatchCache"; }

// When this returns false the completion is never called, so the caller has to handle that failure
// from the return value.
bool WatchAPIManager::sendRequest(const Request& request, Completion completion, platform::Error* error) {
  if (!session_.isReachable())
    return failWith(error, clientError(WatchAPIClientErrorNotReachable, "The watch companion is not connected."));
  // Both handlers below need the same completion, and either may run after this method has
  // returned, so they share ownership of it.
  auto shared = std::make_shared<Completion>(std::move(completion));
  session_.sendMessage(
      request.messageDictionary(),
      [shared](const WatchDictionary& reply) {
        // An empty completion is allowed; calling an empty std::function would throw.
        if (!*shared) return;
        if (auto response = Response::responseFromMessage(reply)) {
          (*shared)(std::move(response), std::nullopt);
        } else {
          (*shared)(std::nullopt, clientError(WatchAPIClientErrorInvalidResponse, "The watch's reply cannot be read."));
        }
      },
      [shared](const platform::Error& e) {
        if (*shared) (*shared)(std::nullopt, e);
      });
  return true;
}

bool WatchAPIManager::transferFileRequest(const Request& request, platform::Error* error) {
  if (!session_.isReachable())
    return failWith(error, clientError(WatchAPIClientErrorNotReachable, "The watch companion is not connected."));
  if (!request.fileURL)
    return failWith(error, clientError(WatchAPIClientErrorInvalidParameter, "A file transfer needs a file."));
  // The dictionary holds only the command and its data, so the path has to be passed separately.
  return session_.transferFile(*request.fileURL, request.messageDictionary(), error);
}

bool WatchAPIManager::updatePlayingItemWithPlayingItem(const PlayingItem& item, int32_t updateType,
                                                       platform::Error* error) {
  Request request;
  request.command = kWatchCommandUpdatePlayingItem;
  request.data = {{"PlayingItem", item.toPayload()}, {"UpdateType", WatchValue::int32(updateType)}};
  // The reply and any later session error are ignored; the caller learns only whether the message
  // was handed over.
  return sendRequest(request, [](std::optional<Response>, std::optional<platform::Error>) {}, error);
}

bool WatchAPIManager::transferAlbumCoverArtWithImage(const platform::Image& image, int32_t sourceType, int64_t albumId,
                                                     platform::Error* error) {
  const auto folder = watchCacheFolder();
  std::error_code ec;
  // If exists() itself fails it yields false, and create_directories() then reports the real
  // error. A folder made by another thread in between is not an error.
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return failWith(error, {kWatchCacheFileErrorDomain, ec.value(), "Cannot create " + folder.string() + ": " + ec.message(), {}});
  }
  const auto jpeg = image.jpegRepresentation(kCoverArtJPEGQuality);
  if (!jpeg || jpeg->empty())
    return failWith(error, clientError(WatchAPIClientErrorInvalidResponse, "The cover art cannot be encoded as JPEG."));

  const auto path = folder / newCoverArtFileName();
  // A fresh name, created only by us: never written through a link someone else placed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  // write() may take only part of the data: of 100000 bytes, a first call that takes 65536 leaves
  // 34464 for the next round. An interrupted call is repeated, and a call that writes nothing ends
  // the loop as a failure.
  for (size_t done = 0; written && done < jpeg->size();) {
    const ssize_t n = ::write(fd, jpeg->data() + done, jpeg->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += size_t(n);
  }
  // Keeps the errno of a failed open or write, since close() and remove() may change it.
  const int savedErrno = errno;
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    std::filesystem::remove(path, ec);
    return failWith(error, {kWatchCacheFileErrorDomain, savedErrno, "Cannot write " + path.string() + ": " + std::strerror(savedErrno), {}});
  }

  Request request;
  request.command = kFileTransferAlbumCoverArt;
  request.fileURL = path.string();
  request.data = {{"SourceType", WatchValue::int32(sourceType)}, {"AlbumId", WatchValue::int64(albumId)}};
  if (!transferFileRequest(request, error)) {
    // Nothing will take this file any more: it must not pile up in the cache folder.
    std::filesystem::remove(path, ec);
    return false;
  }
  // The file stays in the folder, because the transfer may still need it after this returns.
  return true;
}
