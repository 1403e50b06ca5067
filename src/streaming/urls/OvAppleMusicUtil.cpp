/*
 * Packs a dictionary of play parameters into a URL and reads it back. On the way out the
 * dictionary becomes compact JSON, then Base64, placed after the scheme and ":///";
 * playParametersWithURL undoes these steps in reverse order. A failure at any step gives an empty
 * result, a default Url or nullopt, and not an exception. toJson and fromJson convert between
 * platform::Value and the JSON library, and have to stay in step for the values to survive the
 * round trip.
 */
#include "streaming/urls/OvAppleMusicUtil.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace OvAppleMusicUtil {

namespace {

// Gives the 6-bit value of a Base64 character, such as 26 for 'a' and 52 for '0'. Anything else
// gives -1, including "=", which decodeBase64 handles before it calls this.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

platform::Value fromJson(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean: return json.get<bool>();
    case nlohmann::json::value_t::number_integer: return json.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const uint64_t n = json.get<uint64_t>();
      // The parser reports non-negative integers as unsigned, so ordinary ids pass here and become
      // int64_t. Only values above INT64_MAX, from 9223372036854775808 on, become a double, which
      // can lose their last digits.
      if (n > uint64_t(INT64_MAX)) return double(n);
      return int64_t(n);
    }
    case nlohmann::json::value_t::number_float: return json.get<double>();
    case nlohmann::json::value_t::string: return json.get<std::string>();
    case nlohmann::json::value_t::array: {
      platform::Array array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(fromJson(element));
      return array;
    }
    case nlohmann::json::value_t::object: {
      platform::Dictionary dictionary;
      for (auto it = json.begin(); it != json.end(); ++it) dictionary[it.key()] = fromJson(it.value());
      return dictionary;
    }
    // Null becomes an empty value.
    default: return {};
  }
}

// The JSON form of a value; false when it has none.
bool toJson(const platform::Value& value, nlohmann::json& out) {
  // Works recursively, and one element without a JSON form fails the whole value. After a false
  // return, out may be partly filled and must not be used.
  switch (value.type()) {
    case platform::Value::Type::Null: out = nullptr; return true;
    case platform::Value::Type::Bool: out = value.toBool(); return true;
    case platform::Value::Type::Integer: out = value.toInt(); return true;
    case platform::Value::Type::Real:
      // JSON has no NaN or infinity, and the library would write them as null, so they are refused
      // here.
      if (!std::isfinite(value.toDouble())) return false;
      out = value.toDouble();
      return true;
    case platform::Value::Type::String: out = value.stringValue(); return true;
    case platform::Value::Type::Array:
      out = nlohmann::json::array();
      for (const auto& element : value.arrayValue()) {
        nlohmann::json item;
        if (!toJson(element, item)) return false;
        out.push_back(std::move(item));
      }
      return true;
    case platform::Value::Type::Dictionary:
      out = nlohmann::json::object();
      for (const auto& [key, element] : value.dictionaryValue()) {
        // out[key] creates the member and the call fills it in place.
        if (!toJson(element, out[key])) return false;
      }
      return true;
    default: return false;
  }
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // Up to three bytes fill a 24-bit group from the top, read as four 6-bit digits. "Hi" is 0x48
    // 0x69, so the group is 0x486900, the digits are 18, 6 and 36, and the missing third byte
    // gives "=": "SGk=". The cast to uint8_t keeps bytes from 0x80 up from being sign-extended
    // into the other bits.
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (n > 1) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (n > 2) group |= uint32_t(uint8_t(bytes[i + 2]));
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += n > 1 ? kDigits[group >> 6 & 63] : '=';
    out += n > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

// Returns a default Url when a value has no JSON form. The library keeps object keys sorted, so
// equal parameters give the same text.
platform::Url URLWithPlayParameters(const platform::Dictionary& parameters) {
  nlohmann::json json;
  if (!toJson(platform::Value(parameters), json)) return {};
  // Invalid UTF-8 in a text has no JSON form either: replace it rather than throw.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return platform::Url::parse(std::string(kScheme) + ":///" + encodeBase64(text));
}

bool isAppleMusicURL(const platform::Url& url) { return url.isValid() && url.scheme() == kScheme; }

// Strict decoding: the length must be a multiple of 4, and line breaks, spaces or other foreign
// characters give nullopt. Empty text decodes to an empty string.
std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int digits[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. Elsewhere "="
      // falls through to the checks below and fails.
      if (c == '=' && last && k >= 2) {
        digits[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // a digit after "="
      digits[k] = base64Digit(c);
      if (digits[k] < 0) return std::nullopt;
    }
    const uint32_t group = uint32_t(digits[0]) << 18 | uint32_t(digits[1]) << 12 | uint32_t(digits[2]) << 6 |
                           uint32_t(digits[3]);
    // The group has at most 24 bits, so the first byte needs no mask. Each "=" drops one byte from
    // the end: "SGk=" gives 0x486900 with one padding and yields only 0x48 and 0x69.
    out.push_back(char(group >> 16));
    if (padding < 2) out.push_back(char(group >> 8 & 0xff));
    if (padding < 1) out.push_back(char(group & 0xff));
  }
  return out;
}

std::optional<platform::Dictionary> playParametersWithURL(const platform::Url& url) {
  if (!url.isValid()) return std::nullopt;
  // Built from the URL's own scheme, so this tests only the form of the URL; isAppleMusicURL is
  // the test for the scheme.
  const std::string prefix = url.scheme() + ":///";
  const std::string& text = url.string();
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::optional<std::string> json = decodeBase64(std::string_view(text).substr(prefix.size()));
  if (!json) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(*json, nullptr, /*allow_exceptions=*/false);
  // Text that doesn't parse yields a discarded value, which is no object either, so this one test
  // covers bad JSON, an empty payload and JSON of another type.
  if (!parsed.is_object()) return std::nullopt;
  return fromJson(parsed).dictionaryValue();
}

// A "catalogId" wins whenever the key is present, even for a library item. Without it,
// {"isLibrary": true} selects "purchasedId" and otherwise "id" is read.
platform::Value storeIdWithPlayParameters(const platform::Dictionary& parameters) {
  const platform::Value dictionary(parameters);
  if (dictionary.contains("catalogId")) return dictionary["catalogId"];
  return dictionary[dictionary["isLibrary"].toBool() ? "purchasedId" : "id"];
}

}  // namespace OvAppleMusicUtil
