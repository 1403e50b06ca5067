#include "settings/firmware/FirmwareVersionFetch.h"

#include <span>
#include <utility>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/net/HttpWorker.h"

namespace FirmwareVersionFetch {

namespace {

platform::Error fetchError(long code, std::string description) {
  return platform::Error{FirmwareVersionFetchErrorDomain, code, std::move(description), {}};
}

}  // namespace

void fetch(const std::string& url, ResultCompletion completion, std::shared_ptr<platform::HttpWorker> worker) {
  if (!worker) worker = platform::HttpWorker::shared();
  struct Body {
    std::string bytes;
    bool tooLong = false;
  };
  auto body = std::make_shared<Body>();  // the worker's thread only, until the transfer ended
  platform::HttpRequest request;
  request.url = url;
  request.timeout = kTimeout;
  platform::HttpCallbacks callbacks;
  callbacks.data = [body](std::span<const char> bytes) {
    // Stopped at the cap: the rest of an endless answer is never received.
    if (body->bytes.size() + bytes.size() > FirmwareVersionFile::kMaxFileBytes) {
      body->tooLong = true;
      return false;
    }
    body->bytes.append(bytes.data(), bytes.size());
    return true;
  };
  callbacks.complete = [body, completion = std::move(completion)](const std::optional<platform::Error>& failure,
                                                                  const platform::HttpResponseHead&) {
    // The worker's thread carries every transfer and the main thread the window: the body is
    // read on the pool.
    platform::DispatchQueue::globalAsync([body, completion, failure] {
      Result result;
      if (body->tooLong) {
        result.error = fetchError(kFirmwareVersionFileTooLong,
                                  "The firmware version file is longer than " +
                                      std::to_string(FirmwareVersionFile::kMaxFileBytes / 1024) + " KiB.");
      } else if (failure) {
        result.error = fetchError(failure->code, failure->description);
      } else {
        const auto* data = reinterpret_cast<const uint8_t*>(body->bytes.data());
        result.file = FirmwareVersionFile::parse(std::span<const uint8_t>(data, body->bytes.size()));
        if (!result.file) result.error = fetchError(kFirmwareVersionFileUnreadable, "The answer is no firmware version file.");
      }
      platform::MainQueue::async([completion, result = std::move(result)] {
        if (completion) completion(result);
      });
    });
  };
  worker->start(std::move(request), std::move(callbacks));
}

void fetch(const std::string& url, Completion completion, std::shared_ptr<platform::HttpWorker> worker) {
  fetch(
      url, ResultCompletion([completion = std::move(completion)](const Result& result) {
        if (completion) completion(result.file);
      }),
      std::move(worker));
}

}  // namespace FirmwareVersionFetch
