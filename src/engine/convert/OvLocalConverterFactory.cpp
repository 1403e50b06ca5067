/*
 * Checks run from the URL's validity through its scheme to its extension, and the first match
 * decides: a converter that fails to open is not retried as another class. The caller owns the
 * result, which is already open.
 */
#include "engine/convert/OvLocalConverterFactory.h"

#include <string>

#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/convert/OvDSDAudioConverter.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "platform/StringTransform.h"

std::unique_ptr<IOvAudioConverter> OvLocalConverterFactory::create(const platform::Url& url) {
  if (!url.isValid()) return nullptr;
  // Tested before the extension, so a library URL ending in "flac" is refused too.
  if (platform::StringTransform::asciiLowerCase(url.scheme()) == "ipod-library") return nullptr;
  const std::string extension = platform::StringTransform::asciiLowerCase(url.pathExtension());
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
