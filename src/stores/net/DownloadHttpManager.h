// One file download into a temporary file, with progress and one completion report: the demo
// songs, firmware files and store tracks all come through it. One instance per transfer, made
// with create(), given its blocks, started once with the request form of its user, and held
// by the caller until the completion block ran.
//
// A transfer succeeds only with a 2xx status other than 202 and 206 whose body arrived whole (as
// long as its Content-Length says, when it says); anything else ends with an error giving the
// reason, and the partial file is gone. No transfer asks for a range, so a 206 is never the whole
// file. A 202 ("being prepared") stops the transfer and ends it with kDownloadErrorAccepted: it
// belongs to this transfer alone, for its caller to act on. The blocks run on a serial queue, the
// transfer's own or one its caller shares among its transfers, never on the main thread. While the completion block runs the file exists; it
// is deleted after the block returns, so the block moves it away itself.
//
// The store forms take a file only when its end is known: a Content-Length met or a chunked body
// to its last chunk. A body that ends with its connection cannot be told from one cut short, so
// it ends with kDownloadErrorUnknownLength. At most one transfer of a URL runs at a time in the
// store forms: a second one ends at once with kDownloadErrorAlreadyRunning.
//
// The temporary file ("download-XXXXXX") is made as any new file (0644 less the umask), which the
// finished file keeps, and stays locked while its transfer runs. Each transfer first removes the
// unlocked ones in its folder: what a killed program left. A file size limit fails the transfer
// (kPosixErrorFileTooLarge) instead of ending the program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/net/HttpWorker.h"

namespace platform {
class DispatchQueue;
}

inline constexpr const char* DownloadHttpManagerErrorDomain = "DownloadHttpManagerErrorDomain";
enum DownloadHttpManagerError : long {
  // The answer was 202: the store is still preparing the file.
  kDownloadErrorAccepted = 202,
  // A status other than 2xx; userInfo "HTTPStatusCode" holds it.
  kDownloadErrorBadStatus = -1011,
  // The body ended before the announced length.
  kDownloadErrorShortBody = -1005,
  // Another transfer of the same URL runs.
  kDownloadErrorAlreadyRunning = -1,
  // A token or cookie for a header held a control character: nothing was sent.
  kDownloadErrorUnsafeHeader = -2,
  // A store file came without a length or chunks: a cut could not be told from its end.
  kDownloadErrorUnknownLength = -3,
  // The answer was 206: a part of the file only.
  kDownloadErrorPartialContent = 206,
  // The file went past the length its caller set as the most it takes: stopped there.
  kDownloadErrorTooLong = -4,
};
// Device full, and a file past the size this system allows (the POSIX domain, as the callers
// test it).
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr long kPosixErrorNoSpace = 28;
inline constexpr long kPosixErrorFileTooLarge = 27;

class DownloadHttpManager : public std::enable_shared_from_this<DownloadHttpManager> {
 public:
  using Handler = std::function<void(DownloadHttpManager& manager, const std::optional<std::filesystem::path>& file,
                                     const std::optional<platform::Error>& error)>;
  using ProgressHandler = std::function<void(DownloadHttpManager& manager, int64_t written, int64_t expected)>;

  static constexpr std::chrono::milliseconds kPlainTimeout{60000};
  static constexpr std::chrono::milliseconds kStoreTimeout{20000};
  // A file arriving slower than this on average (after the worker's grace) is given up.
  static constexpr uint64_t kMinimumBytesPerSecond = 2048;

  // `queue`: where the blocks run (default: a queue of the transfer's own).
  static std::shared_ptr<DownloadHttpManager> create(std::shared_ptr<platform::HttpWorker> worker = nullptr,
                                                     std::shared_ptr<platform::DispatchQueue> queue = nullptr);
  ~DownloadHttpManager();
  DownloadHttpManager(const DownloadHttpManager&) = delete;
  DownloadHttpManager& operator=(const DownloadHttpManager&) = delete;

  void setHandler(Handler handler);
  void setHandlerProgress(ProgressHandler handler);
  // Where the temporary file goes (default: Paths::temporary()).
  void setTemporaryFolder(std::filesystem::path folder);
  // The most bytes the file may have: one announced or arriving longer ends the transfer with
  // kDownloadErrorTooLong at once (set before the start; none by default).
  void setMaximumLength(uint64_t bytes) { maximumLength_ = bytes; }

  // A plain GET.
  void startConnectionWithURL(const std::string& url);
  // The store forms. One whose token or cookie holds a control character ends at once with
  // kDownloadErrorUnsafeHeader and sends nothing. Those that send a token or cookie never follow
  // a redirect to another origin (kHttpErrorUnsupportedURL).
  // POST with the client token as "User-Agent" and the session cookie as "Cookie", no body,
  // 20 s, no cookie handling.
  void startMoraConnectionWithURL(const std::string& url, const std::string& agent, const std::string& session);
  // A GET of the URL alone; the token is not sent.
  void startEOrvaloConnectionWithURL(const std::string& url, const std::string& session);
  // GET with "Cookie: app_token=TOKEN", 20 s, no cookie handling.
  void startOtotoyConnectionWithURL(const std::string& url, const std::string& session);
  // The completion block then runs once with kHttpErrorCancelled (-999), unless it already ran;
  // before the start, the transfer ends so and a later start does nothing.
  void cancel();

  // The temporary file while the completion block runs; none before and after.
  std::optional<std::filesystem::path> location() const;
  const std::string& url() const { return url_; }
  // The HTTP status of the final answer (0 before one arrived).
  long statusCode() const { return status_.load(); }

 private:
  DownloadHttpManager(std::shared_ptr<platform::HttpWorker> worker, std::shared_ptr<platform::DispatchQueue> queue);
  // `storeFile`: one transfer per URL, and a file only with a known end.
  void start(platform::HttpRequest request, bool storeFile);
  // Ends the transfer before anything is sent: refuse() in place of start(), endUnsent() within it.
  void refuse(const std::string& url, platform::Error error);
  void endUnsent(platform::Error error);
  void complete(std::optional<platform::Error> error);

  std::shared_ptr<platform::HttpWorker> worker_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  Handler handler_;
  ProgressHandler progress_;
  std::filesystem::path temporaryFolder_;
  std::optional<uint64_t> maximumLength_;
  std::string url_;
  bool oneAtATime_ = false;
  bool needsKnownEnd_ = false;
  std::atomic<bool> started_{false};
  std::atomic<long> status_{0};
  std::optional<platform::HttpWorker::TransferId> transfer_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> location_;
  // Worker-thread state of the body being written. The file stays open (and so locked) until
  // the completion block has moved it away.
  int fd_ = -1;
  std::filesystem::path partPath_;
  int64_t written_ = 0;
  int64_t expected_ = -1;
  std::optional<platform::Error> writeError_;
  bool accepted_ = false;
};
