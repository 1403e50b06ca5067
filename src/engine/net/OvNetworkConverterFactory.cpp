#include "engine/net/OvNetworkConverterFactory.h"

#include <algorithm>
#include <cctype>

#include "engine/net/OvDSDNetworkAudioConverter.h"
#include "engine/net/OvFlacNetworkAudioConverter.h"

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
  if (scheme != "http" && scheme != "https") return false;
  const std::string extension = lowered(url.pathExtension());
  return extension == "flac" || extension == "dsf" || extension == "dff";
}

std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url) {
  if (!handles(url)) return nullptr;
  if (lowered(url.pathExtension()) == "flac") return std::make_unique<OvFlacNetworkAudioConverter>();
  return std::make_unique<OvDSDNetworkAudioConverter>();
}

}  // namespace OvNetworkConverterFactory
