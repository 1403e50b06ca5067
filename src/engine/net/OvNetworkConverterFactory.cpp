#include "engine/net/OvNetworkConverterFactory.h"

#include <algorithm>
#include <cctype>

#include "engine/net/OvDSDNetworkAudioConverter.h"
#include "engine/net/OvFlacNetworkAudioConverter.h"
#include "engine/net/OvStreamNetworkAudioConverter.h"

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

namespace OvNetworkConverterFactory {

bool handles(const platform::Url& url) {
  if (!url.isValid()) return false;
  const std::string scheme = lowered(url.scheme());
  return scheme == "http" || scheme == "https";
}

std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url) {
  if (!handles(url)) return nullptr;
  const std::string extension = lowered(url.pathExtension());
  if (extension == "flac") return std::make_unique<OvFlacNetworkAudioConverter>();
  if (extension == "dsf" || extension == "dff") return std::make_unique<OvDSDNetworkAudioConverter>();
  return std::make_unique<OvStreamNetworkAudioConverter>();
}

}  // namespace OvNetworkConverterFactory
