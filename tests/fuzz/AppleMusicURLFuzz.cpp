// Play parameters read back from "applemusic:///" URLs: the input is the text after the three
// slashes (strict Base64 of a JSON object) and, raw, the Base64 decoder's input.
#include <cstdint>
#include <string>

#include "streaming/urls/OvAppleMusicUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)OvAppleMusicUtil::decodeBase64(text);
  const platform::Url url = platform::Url::parse("applemusic:///" + text);
  if (const auto parameters = OvAppleMusicUtil::playParametersWithURL(url))
    (void)OvAppleMusicUtil::storeIdWithPlayParameters(*parameters);
  return 0;
}
