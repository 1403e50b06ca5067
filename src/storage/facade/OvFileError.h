// The one error domain every storage reports in, whatever the storage, with its codes and the
// fixed messages that go with them. Codes 0, 2 and 5 are never produced.
#pragma once

#include <string>

#include "platform/Error.h"

inline constexpr const char* OvFileErrorDomain = "jp.co.brevant.ExternalStorage";

enum OvFileError : long {
  OvFileErrorUnknown = 1,
  OvFileErrorOutOfMemory = 3,
  OvFileErrorStorageNotInitialized = 4,
  OvFileErrorFileNotFound = 6,
  OvFileErrorFailedFileOpen = 7,
  OvFileErrorFailedRemoveDirectory = 8,
  OvFileErrorFailedCreateDirectory = 9,
  OvFileErrorFailedMoveFile = 10,
  OvFileErrorFailedRenameFile = 11,
  OvFileErrorNotEnoughDiskSpace = 12,
  OvFileErrorFailedWriteFile = 13,
  OvFileErrorNotConneted = 14,
  OvFileErrorFailedInitialize = 15,
  OvFileErrorNoMedia = 16,
  OvFileErrorTooLarge = 17,
};

// The message of a code without a placeholder ("OvFileErrorNoMedia"); empty for code 1, whose
// plain form carries no description.
std::string OvFileErrorMessage(long code);

// Fills *error with the code and the given message; returns false.
bool OvFileFail(platform::Error* error, long code, std::string message);
// Fills *error with the code and its fixed message; returns false.
bool OvFileFail(platform::Error* error, long code);
