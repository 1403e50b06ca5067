// Form values of the stores' sign-in requests: every byte of the UTF-8 text but the ASCII letters
// and digits percent-encoded, so no value can add or end a field.
#pragma once

#include <string>
#include <string_view>

namespace StoreFormEncoding {

inline std::string alphanumericOnly(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

}  // namespace StoreFormEncoding
