/*
 * Downloads a version file and reports on the main queue with either a parsed file or an error.
 * The request runs in a JSONHttpManager, whose handler passes body and failure to a pool thread;
 * that thread parses or words the error and sends the result to the main queue. The Completion
 * overload wraps the other and passes on the file alone.
 */
#include "settings/firmware/FirmwareVersionFetch.h"

#include <span>
#include <string>
#include <vector>
#include <utility>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/net/HttpWorker.h"
#include "stores/net/JSONHttpManager.h"

namespace FirmwareVersionFetch {

namespace {

// A transport failure keeps its own code number but is reported under this module's domain.
platform::Error fetchError(long code, std::string description) {
  return platform::Error{FirmwareVersionFetchErrorDomain, code, std::move(description), {}};
}

}  // namespace

void fetch(const std::string& url, ResultCompletion completion, std::shared_ptr<platform::HttpWorker> worker) {
  // One request through the version checks' own manager, held by its handler until it ran.
  auto manager = JSONHttpManager::create(std::move(worker));
  manager->setTimeout(kTimeout);
  // Stopped at the cap: the rest of an endless answer is never received.
  manager->setMaximumLength(FirmwareVersionFile::kMaxFileBytes);
  // held sits in the handler and the handler in the manager, a ring that keeps the manager alive
  // after fetch returns. The reset at the handler's end opens it; without that the manager would
  // never be freed.
  auto held = std::make_shared<std::shared_ptr<JSONHttpManager>>(manager);
  manager->setHandler([held, completion = std::move(completion)](JSONHttpManager&, const std::optional<platform::Data>& data,
                                                                 const std::optional<platform::Error>& failure) {
    // The main thread carries the window: the body is read on the pool.
    platform::DispatchQueue::globalAsync([completion, data, failure] {
      Result result;
      if (failure && failure->code == platform::kHttpErrorDataLengthExceedsMaximum) {
        result.error = fetchError(kFirmwareVersionFileTooLong,
                                  "The firmware version file is longer than " +
                                      std::to_string(FirmwareVersionFile::kMaxFileBytes / 1024) + " KiB.");
      } else if (failure || !data) {
        result.error = failure ? fetchError(failure->code, failure->description)
                               : fetchError(kFirmwareVersionFileUnreadable, "The answer is no firmware version file.");
      } else {
        result.file = FirmwareVersionFile::parse(std::span<const uint8_t>(data->data(), data->size()));
        if (!result.file) result.error = fetchError(kFirmwareVersionFileUnreadable, "The answer is no firmware version file.");
      }
      platform::MainQueue::async([completion, result = std::move(result)] {
        if (completion) completion(result);
      });
    });
    held->reset();
  });
  manager->startConnectionWithURL(url, std::vector<std::string>{});
}

void fetch(const std::string& url, Completion completion, std::shared_ptr<platform::HttpWorker> worker) {
  // Naming ResultCompletion picks the overload above. The error is dropped, so the caller sees
  // each failure as a missing file.
  fetch(
      url, ResultCompletion([completion = std::move(completion)](const Result& result) {
        if (completion) completion(result.file);
      }),
      std::move(worker));
}

}  // namespace FirmwareVersionFetch
