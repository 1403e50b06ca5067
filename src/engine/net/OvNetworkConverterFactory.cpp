#include "engine/net/OvNetworkConverterFactory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "engine/net/OvDSDNetworkAudioConverter.h"
#include "engine/net/OvFlacNetworkAudioConverter.h"
#include "engine/net/OvNetworkFileHandle.h"
#include "engine/net/OvStreamNetworkAudioConverter.h"

namespace {

using OvNetworkConverterFactory::Kind;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The containers the system decoders read, by their usual extensions.
constexpr std::array<std::string_view, 16> kStreamExtensions{"mp3", "m4a", "m4b", "mp4",  "aac",  "adts", "wav", "wave",
                                                             "aif", "aiff", "aifc", "caf", "mov", "ogg", "oga", "opus"};

// The first bytes of the file, asked for with a request of their own; empty when the server
// does not answer in time. The transfer stops after a packet or two. A server is given as long
// for them as a download is before it counts as stalled: one slow to start still plays as what
// it is (the engine asks off the thread that starts the play).
std::vector<uint8_t> firstBytes(const platform::Url& url) {
  OvNetworkFileHandle::Options options;
  options.queueLimitBytes = OvNetworkFileHandle::kPacketBytesMax;
  options.responseTimeout = options.stallTimeout;
  options.readTimeout = options.stallTimeout;
  const std::shared_ptr<OvNetworkFileHandle> handle = OvNetworkFileHandle::initWithContentsOfURL(url, options);
  if (!handle) return {};
  std::vector<uint8_t> bytes(4);
  bytes.resize(size_t(handle->read(bytes.size(), bytes.data())));
  handle->close();
  return bytes;
}

}  // namespace

namespace OvNetworkConverterFactory {

bool handles(const platform::Url& url) {
  if (!url.isValid()) return false;
  const std::string scheme = lowered(url.scheme());
  return scheme == "http" || scheme == "https";
}

bool asksFirstBytes(const platform::Url& url) { return handles(url) && !kindOfExtension(url); }

std::optional<Kind> kindOfExtension(const platform::Url& url) {
  const std::string extension = lowered(url.pathExtension());
  if (extension == "flac") return Kind::Flac;
  if (extension == "dsf" || extension == "dff") return Kind::DSD;
  if (std::find(kStreamExtensions.begin(), kStreamExtensions.end(), extension) != kStreamExtensions.end())
    return Kind::Stream;
  return std::nullopt;
}

Kind kindOfFirstBytes(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 4) return Kind::Stream;
  if (std::memcmp(bytes, "DSD ", 4) == 0 || std::memcmp(bytes, "FRM8", 4) == 0) return Kind::DSD;
  if (std::memcmp(bytes, "fLaC", 4) == 0) return Kind::Flac;
  return Kind::Stream;
}

std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url) {
  if (!handles(url)) return nullptr;
  Kind kind = Kind::Stream;
  if (const std::optional<Kind> named = kindOfExtension(url)) {
    kind = *named;
  } else {
    // A media server's address need not end in the file's extension (minidlna serves a DSF file
    // at ".dsd"): the system decoders read no DSD, so the file says what it is.
    const std::vector<uint8_t> bytes = firstBytes(url);
    kind = kindOfFirstBytes(bytes.data(), bytes.size());
  }
  switch (kind) {
    case Kind::Flac: return std::make_unique<OvFlacNetworkAudioConverter>();
    case Kind::DSD: return std::make_unique<OvDSDNetworkAudioConverter>();
    case Kind::Stream: break;
  }
  return std::make_unique<OvStreamNetworkAudioConverter>();
}

}  // namespace OvNetworkConverterFactory
