// Reads a model's version file from the firmware server: one GET of its address through a
// JSONHttpManager (10 s without an answer fails it, no cookies, no cache), the body read as a
// version file. An answer longer
// than FirmwareVersionFile::kMaxFileBytes is cut off there and refused unread. The body is read
// on the shared pool, never on the main thread. The completion runs once on the main queue:
// with the file, or with none and the reason (no answer, an answer too long, a body that is no
// version file). Holds itself until then.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "settings/firmware/FirmwareVersionFile.h"

namespace platform {
class HttpWorker;
}

inline constexpr const char* FirmwareVersionFetchErrorDomain = "FirmwareVersionFetchErrorDomain";
// Any other failure keeps the transport's code (platform::HttpErrorCode, all negative), a
// refused address included.
enum FirmwareVersionFetchError : long {
  // The answer went past FirmwareVersionFile::kMaxFileBytes.
  kFirmwareVersionFileTooLong = 1,
  // The answer arrived whole but holds no version file.
  kFirmwareVersionFileUnreadable = 2,
};

namespace FirmwareVersionFetch {

constexpr std::chrono::milliseconds kTimeout{10000};

struct Result {
  std::optional<FirmwareVersionFile> file;
  std::optional<platform::Error> error;  // set exactly when there is no file
};

using Completion = std::function<void(const std::optional<FirmwareVersionFile>& file)>;
using ResultCompletion = std::function<void(const Result& result)>;

void fetch(const std::string& url, ResultCompletion completion, std::shared_ptr<platform::HttpWorker> worker = nullptr);
// The same, for callers that need no reason.
void fetch(const std::string& url, Completion completion, std::shared_ptr<platform::HttpWorker> worker = nullptr);

}  // namespace FirmwareVersionFetch
