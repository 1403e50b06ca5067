// Reads a model's version file from the firmware server: one GET of its address (10 s without
// an answer fails it, no cookies, no cache), the body read as a version file. The completion
// runs once on the main queue: with the file, or with none when no answer came or the body is
// no version file. Holds itself until then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/firmware/FirmwareVersionFile.h"

namespace platform {
class HttpWorker;
}

namespace FirmwareVersionFetch {

using Completion = std::function<void(const std::optional<FirmwareVersionFile>& file)>;

void fetch(const std::string& url, Completion completion, std::shared_ptr<platform::HttpWorker> worker = nullptr);

}  // namespace FirmwareVersionFetch
