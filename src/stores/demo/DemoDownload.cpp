/*
 * Downloads one demo song and files it in the library folder. The start step resolves the folder,
 * gives a transfer manager its progress and completion handlers, and only then opens the
 * connection. When the transfer ends, its handler passes the file or the error to the finish step,
 * which checks the size, moves the file to its final name and informs the library. The
 * string-table key that results goes to the caller's completion.
 */
#include "stores/demo/DemoDownload.h"

#include <cerrno>
#include <system_error>

#include "library/build/DocumentDataManager.h"
#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"

namespace {

// Only the POSIX no-space error has a message of its own here; other transfer errors share the
// general failure key.
const char* demoFailureKey(const platform::Error& error) {
  return error.domain == kPosixErrorDomain && error.code == kPosixErrorNoSpace ? kDemoDownloadNoSpaceKey
                                                                              : kDemoDownloadFailedKey;
}

}  // namespace

std::optional<std::filesystem::path> DemoDownload::downloadFolder(const Environment& environment) {
  if (environment.folder) return environment.folder;
  const std::filesystem::path documents = platform::Paths::documents();
  if (documents.empty()) return std::nullopt;
  return documents;
}

bool DemoDownload::isDownloaded(const OvDemoItem& item, const Environment& environment) {
  const auto folder = downloadFolder(environment);
  std::error_code ignored;
  // Tests the name alone: the size is not compared, and a folder holding the name counts as
  // downloaded too. An error while looking gives false instead of an exception.
  return folder && std::filesystem::exists(*folder / item.fileName(), ignored);
}

std::shared_ptr<DemoDownload> DemoDownload::start(const OvDemoItem& item, Environment environment, Progress progress,
                                                  Completion completion) {
  const auto folder = downloadFolder(environment);
  if (!folder) return nullptr;
  std::shared_ptr<DemoDownload> download(new DemoDownload);
  download->manager_ = DownloadHttpManager::create(environment.worker);
  if (!environment.temporaryFolder.empty()) download->manager_->setTemporaryFolder(environment.temporaryFolder);
  const int64_t fileSize = item.fileSize();
  // An expected length of -1 is replaced by the item's own size, 6524434 for the AAC song. An item
  // whose size is 0 then reports a total of 0.
  download->manager_->setHandlerProgress([progress, fileSize](DownloadHttpManager&, int64_t written, int64_t expected) {
    if (progress) progress(written, expected == -1 ? fileSize : expected);
  });
  auto library = environment.libraryDidAddFiles;
  if (!library)
    library = [](const std::vector<std::string>& paths) { DocumentDataManager::sharedManager().reloadWithDatas(paths); };
  // The transfer holds the download (and so itself) until its completion has run.
  download->manager_->setHandler([download, item, folder = *folder, library, completion](
                                     DownloadHttpManager&, const std::optional<std::filesystem::path>& file,
                                     const std::optional<platform::Error>& error) {
    // The download owns the manager, and the manager's handler holds the download. The reset below
    // ends that cycle, after the completion has had its key.
    const std::string key = finish(item, file, error, folder, library);
    if (completion) completion(key);
    download->manager_.reset();
  });
  // Comes last, so that the handlers and the temporary folder are in place before the transfer can
  // report anything.
  download->manager_->startConnectionWithURL(item.downloadURL().string());
  return download;
}

std::string DemoDownload::finish(const OvDemoItem& item, const std::optional<std::filesystem::path>& file,
                                 const std::optional<platform::Error>& error, const std::filesystem::path& folder,
                                 const std::function<void(const std::vector<std::string>&)>& libraryDidAddFiles) {
  if (error) return demoFailureKey(*error);
  if (!file) return kDemoDownloadFailedKey;
  std::error_code ec;
  // A body of another size is not the song (an error page, a file cut short or replaced).
  const auto size = std::filesystem::file_size(*file, ec);
  // With 6524434 bytes expected, a body of 6524433 fails. An expected size of 0 means unknown, and
  // then a body of whatever length passes.
  if (ec || (item.fileSize() > 0 && int64_t(size) != item.fileSize())) return kDemoDownloadFailedKey;
  const std::filesystem::path target = folder / item.fileName();
  // A file at the song's hidden name (one that came meanwhile) gives way to the whole song just
  // received; a folder there is never removed.
  int errorNumber = 0;
  bool moved = StoreFileNames::moveFile(*file, target, &errorNumber);
  // The status is taken without following links, so a symbolic link at the name is not a regular
  // file and stays, as a folder does. The removal is tried only after a move failed with EEXIST,
  // and the move is then repeated just once.
  if (!moved && errorNumber == EEXIST && std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ec)) &&
      std::filesystem::remove(target, ec))
    moved = StoreFileNames::moveFile(*file, target, &errorNumber);
  if (!moved) {
    // The number is from the last move tried. EEXIST here means that the name is held by something
    // other than a regular file, that the old file could not be removed, or that the name was
    // taken again in between.
    if (errorNumber == EEXIST) return kDemoDownloadAlreadyKey;
    return errorNumber == ENOSPC ? kDemoDownloadNoSpaceKey : kDemoDownloadFailedKey;
  }
  // The library folder is this machine's own: there is no backup marking to make here.
  if (libraryDidAddFiles) libraryDidAddFiles({target.string()});
  return kDemoDownloadFinishedKey;
}
