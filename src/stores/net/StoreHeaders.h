// Header values of the stores' requests: tokens and cookies the stores issued, and texts of the
// settings file. libcurl writes each value as given, so a CR or LF in one would end its line and
// start headers of the sender's choosing; no token has any other control character either.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/net/HttpWorker.h"

namespace StoreHeaders {

// No byte below 0x20 (tab included) and no DEL.
inline bool isSafeValue(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Adds the header unless its value is unsafe; false then, and the request must not go.
[[nodiscard]] inline bool add(platform::HttpHeaders& headers, std::string name, std::string value) {
  if (!isSafeValue(value)) return false;
  headers.emplace_back(std::move(name), std::move(value));
  return true;
}

}  // namespace StoreHeaders
