// Fuzz target: the request a later start of the player writes on the running player's local
// socket (HandOverRequest), on any bytes, whole and in two parts. Any outcome but a crash, a
// hang or a sanitizer report is fine; every path read is absolute and travels again unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/HandOverRequest.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "HandOverRequestFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const HandOverRequest::Parsed parsed = HandOverRequest::parse(received);
  if (parsed.status != HandOverRequest::Status::Complete) {
    check(parsed.files.empty(), "files from an unfinished request");
    return 0;
  }
  for (const std::string& file : parsed.files) check(HandOverRequest::isSendable(file), "a path that cannot travel");
  const HandOverRequest::Parsed again = HandOverRequest::parse(HandOverRequest::encode(parsed.files));
  check(again.status == HandOverRequest::Status::Complete && again.files == parsed.files, "a request that does not travel again");
  std::vector<std::string> batched;
  for (const std::string& request : HandOverRequest::encodeBatches(parsed.files)) {
    const HandOverRequest::Parsed batch = HandOverRequest::parse(request);
    check(batch.status == HandOverRequest::Status::Complete, "a batch that is not read whole");
    batched.insert(batched.end(), batch.files.begin(), batch.files.end());
  }
  check(batched == parsed.files, "batches that do not add up to the list");
  // A first part never completes a request the whole would not.
  const HandOverRequest::Parsed head = HandOverRequest::parse(received.substr(0, size / 2));
  if (head.status == HandOverRequest::Status::Complete) check(head.files == parsed.files, "a part read differently");
  return 0;
}
