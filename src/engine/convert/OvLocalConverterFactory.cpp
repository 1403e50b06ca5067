#include "engine/convert/OvLocalConverterFactory.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/convert/OvDSDAudioConverter.h"
#include "engine/convert/OvFlacAudioConverter.h"

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

std::unique_ptr<IOvAudioConverter> OvLocalConverterFactory::create(const platform::Url& url) {
  if (!url.isValid()) return nullptr;
  if (lowered(url.scheme()) == "ipod-library") return nullptr;
  const std::string extension = lowered(url.pathExtension());
  if (extension == "flac") {
    auto converter = std::make_unique<OvFlacAudioConverter>();
    if (converter->open(url) != kOvAudioConverterOpenOK) return nullptr;
    return converter;
  }
  if (extension == "dsf" || extension == "dff") {
    auto converter = std::make_unique<OvDSDAudioConverter>();
    if (converter->open(url) != kOvAudioConverterOpenOK) return nullptr;
    return converter;
  }
  if (extension.empty()) return nullptr;
  auto converter = std::make_unique<OvAppleAudioConverter>();
  if (converter->open(url) != kOvAudioConverterOpenOK) return nullptr;
  return converter;
}
