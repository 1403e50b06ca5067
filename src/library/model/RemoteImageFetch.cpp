#include "library/model/RemoteImageFetch.h"

#include <vector>

#include "engine/net/OvNetworkFileHandle.h"
#include "platform/Url.h"

namespace RemoteImageFetch {

std::optional<platform::Image> imageWithURL(std::string_view address) {
  const platform::Url url = platform::Url::parse(address);
  if (!url.isValid()) return std::nullopt;
  const std::string scheme = url.scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + kTotalLimit;
  auto handle = OvNetworkFileHandle::initWithContentsOfURL(url);
  if (!handle) return std::nullopt;
  const uint64_t announced = handle->fileSize();
  if (announced != kOvFileFailed && announced > kMaxBodyBytes) {
    handle->close();
    return std::nullopt;
  }

  std::vector<uint8_t> body;
  constexpr uint64_t kChunkBytes = 65536;
  while (body.size() <= kMaxBodyBytes && std::chrono::steady_clock::now() < deadline) {
    const size_t offset = body.size();
    body.resize(offset + kChunkBytes);
    const uint64_t got = handle->read(kChunkBytes, body.data() + offset);
    body.resize(offset + got);
    if (got == 0) break;
    if (announced != kOvFileFailed && body.size() >= announced) break;
  }
  const bool complete = announced == kOvFileFailed || body.size() == announced;
  handle->close();
  if (body.empty() || body.size() > kMaxBodyBytes || !complete) return std::nullopt;
  return platform::Image::decode(body);
}

}  // namespace RemoteImageFetch
