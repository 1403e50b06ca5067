// Serves the byte-range requests that the tag parser makes while it reads an M4A or MP3 file on
// a storage accessory ("storage" and "wireless" URLs), from one block-cached reader over the
// byte-stream API: the first request opens the file and fixes its content type, later ones
// reuse both, and once the tags are read the metadata reader takes the reader over for the
// stream properties, so the file is opened once. Requests are answered on the caller's thread,
// one at a time: our tag parser asks for its bytes and waits for them, so no work queue of the
// delegate's own serialises them as it must for an asset that asks from a queue of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/OvBufferedReader.h"
#include "platform/Error.h"
#include "platform/Url.h"

// One request for bytes of a resource, and the answer to it.
struct OvResourceLoadingRequest {
  platform::Url url;
  // What is asked for: bytes from the offset (the current one when not 0, else the
  // requested one), either a bounded range of the requested length or all to the end.
  int64_t requestedOffset = 0;
  int64_t currentOffset = 0;
  int64_t requestedLength = 0;
  bool requestsAllDataToEndOfResource = false;
  bool wantsContentInformation = false;
  bool cancelled = false;

  // The answer.
  bool finished = false;
  std::optional<platform::Error> error;
  bool byteRangeAccessSupported = false;
  std::string contentType;
  uint64_t contentLength = 0;
  std::vector<uint8_t> data;
};

class OvCustomAVARLDelegate {
 public:
  static constexpr uint64_t kBlockBytes = 262144;
  static constexpr uint32_t kBlockCount = 16;
  // No answer to a request for everything to the end carries more than this.
  static constexpr uint64_t kMaxBytesToEnd = 262144;
  // The content types served; files of other types get no data.
  static constexpr const char* kContentTypeM4A = "audio/mp4";
  static constexpr const char* kContentTypeMP3 = "audio/mpeg";
  // A file that cannot be opened finishes its request with this error.
  static constexpr const char* kURLErrorDomain = "URLErrorDomain";
  static constexpr long kURLErrorBadURL = -1000;

  OvCustomAVARLDelegate() = default;
  // Closes a reader that was not taken over.
  ~OvCustomAVARLDelegate();
  OvCustomAVARLDelegate(const OvCustomAVARLDelegate&) = delete;
  OvCustomAVARLDelegate& operator=(const OvCustomAVARLDelegate&) = delete;

  // Answers a request that is neither cancelled nor finished; true: the request is taken
  // (always).
  bool shouldWaitForLoadingOfRequestedResource(OvResourceLoadingRequest& request);
  // Answers one request and finishes it; true when it responded with data.
  bool handleCustomKeyRequest(OvResourceLoadingRequest& request);
  // The reader the requests opened, forgotten here: the caller closes it from then on. Null
  // when no request opened one.
  std::unique_ptr<OvBufferedReader> detachAndGetFileReader();

  const std::string& contentType() const { return _contentType; }

 private:
  std::unique_ptr<OvBufferedReader> _reader;
  std::string _contentType;
};
