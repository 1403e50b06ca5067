// One demo song's download into the library folder: a plain GET through DownloadHttpManager, its
// progress (an unknown total replaced by the song's expected size), then the finished file moved
// to the song's hidden name and handed to the library. The file is taken only when it arrived
// whole at the song's expected size; a body of another size is a failure and leaves nothing.
// How it went is one string-table key: finished (a file that took the song's name meanwhile is
// replaced), failed (with the reason where one is known: no space, no such song on the server, an
// error of the server, the server out of reach), or already there (a folder holds the name).
// Progress and completion run on the transfer's queue, never on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "stores/demo/OvDemoItem.h"

class DownloadHttpManager;
namespace platform {
class HttpWorker;
}

inline constexpr const char* kDemoDownloadFinishedKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FINISHED";
inline constexpr const char* kDemoDownloadFailedKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED";
inline constexpr const char* kDemoDownloadNoSpaceKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED_STORAGE";
// Something other than a file holds the song's name; it stays.
inline constexpr const char* kDemoDownloadAlreadyKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY";

class DemoDownload {
 public:
  struct Environment {
    // The library folder; none: the Documents folder.
    std::optional<std::filesystem::path> folder;
    // The transport; null: the program's worker.
    std::shared_ptr<platform::HttpWorker> worker;
    // Where the transfer writes before the move; empty: the temporary folder.
    std::filesystem::path temporaryFolder;
    // The library's update with the stored file's path; empty: the imported-file library's.
    std::function<void(const std::vector<std::string>& paths)> libraryDidAddFiles;
  };
  using Progress = std::function<void(int64_t written, int64_t expected)>;
  using Completion = std::function<void(const std::string& messageKey)>;

  // The library folder of `environment` (nullopt when there is none).
  static std::optional<std::filesystem::path> downloadFolder(const Environment& environment);
  // Whether the song is already in the library folder.
  static bool isDownloaded(const OvDemoItem& item, const Environment& environment);

  // Starts the transfer; the object lives until its completion has run. Null (and `completion`
  // is not called) when there is no library folder.
  static std::shared_ptr<DemoDownload> start(const OvDemoItem& item, Environment environment, Progress progress,
                                             Completion completion);

  // The completion step: the delivered file (or the transfer's error) put in its place.
  static std::string finish(const OvDemoItem& item, const std::optional<std::filesystem::path>& file,
                            const std::optional<platform::Error>& error, const std::filesystem::path& folder,
                            const std::function<void(const std::vector<std::string>&)>& libraryDidAddFiles);

 private:
  DemoDownload() = default;
  std::shared_ptr<DownloadHttpManager> manager_;
};
