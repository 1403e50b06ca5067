/*
 * Gives storage error codes their fixed texts and fills the caller's error under the shared
 * domain. The shorter OvFileFail looks the text up and passes it to the longer one, so both report
 * alike.
 */
#include "storage/facade/OvFileError.h"

std::string OvFileErrorMessage(long code) {
  switch (code) {
    case OvFileErrorOutOfMemory: return "OvFileErrorOutOfMemory";
    case OvFileErrorStorageNotInitialized: return "OvFileErrorStorageNotInitialized";
    case OvFileErrorFileNotFound: return "OvFileErrorFileNotFound";
    case OvFileErrorFailedFileOpen: return "OvFileErrorFailedFileOpen";
    case OvFileErrorFailedRemoveDirectory: return "OvFileErrorFailedRemoveDirectory";
    case OvFileErrorFailedCreateDirectory: return "OvFileErrorFailedCreateDirectory";
    case OvFileErrorFailedMoveFile: return "OvFileErrorFailedMoveFile";
    case OvFileErrorFailedRenameFile: return "OvFileErrorFailedRenameFile";
    case OvFileErrorNotEnoughDiskSpace: return "OvFileErrorNotEnoughDiskSpace";
    case OvFileErrorFailedWriteFile: return "OvFileErrorFailedWriteFile";
    case OvFileErrorNotConneted: return "OvFileErrorNotConneted";
    case OvFileErrorFailedInitialize: return "OvFileErrorFailedInitialize";
    case OvFileErrorNoMedia: return "OvFileErrorNoMedia";
    case OvFileErrorTooLarge: return "OvFileErrorTooLarge";
    // Code 1 and numbers outside the enum end here, so the shorter OvFileFail reports them with an
    // empty message.
    default: return {};
  }
}

// Returning the result lets a failing function report and leave in one statement.
bool OvFileFail(platform::Error* error, long code, std::string message) {
  return platform::setError(error, OvFileErrorDomain, code, std::move(message));
}

bool OvFileFail(platform::Error* error, long code) { return OvFileFail(error, code, OvFileErrorMessage(code)); }
