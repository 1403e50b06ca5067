#include "streaming/services/web/StreamingReply.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/LocalizedString.h"
#include "platform/Url.h"
#include "platform/net/HttpWorker.h"

namespace StreamingReply {
namespace {

// Deep replies are refused rather than recursed into without limit.
constexpr int kMaxDepth = 64;

std::optional<platform::Value> replyValue(const nlohmann::json& json, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (json.type()) {
    case nlohmann::json::value_t::null: return platform::Value();
    case nlohmann::json::value_t::boolean: return platform::Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer: return platform::Value(json.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const uint64_t n = json.get<uint64_t>();
      if (n <= uint64_t(INT64_MAX)) return platform::Value(int64_t(n));
      return platform::Value(double(n));
    }
    case nlohmann::json::value_t::number_float: return platform::Value(json.get<double>());
    case nlohmann::json::value_t::string: return platform::Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      platform::Array array;
      array.reserve(json.size());
      for (const auto& element : json) {
        auto value = replyValue(element, depth + 1);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return platform::Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
      platform::Dictionary dictionary;
      for (const auto& [key, element] : json.items()) {
        auto value = replyValue(element, depth + 1);
        if (!value) return std::nullopt;
        dictionary[key] = std::move(*value);
      }
      return platform::Value(std::move(dictionary));
    }
    default: return std::nullopt;
  }
}

platform::Error streamingError(long code, std::string description) {
  return platform::Error{OvStreamingErrorDomain, code, std::move(description), {}};
}

// "401" and 401 alike.
std::string statusText(const platform::Value& status) {
  if (status.isString()) return status.stringValue();
  if (status.isInteger()) return std::to_string(status.toInt());
  if (status.isReal() && std::isfinite(status.toDouble())) return std::to_string(int64_t(status.toDouble()));
  return {};
}

const platform::Value& nullValue() {
  static const platform::Value null;
  return null;
}

}  // namespace

std::optional<platform::Value> parseJson(std::string_view body) {
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return replyValue(json, 0);
}

const platform::Value& member(const platform::Value& dictionary, const char* key) {
  if (!dictionary.isDictionary()) return nullValue();
  const auto& entries = dictionary.dictionaryValue();
  auto it = entries.find(key);
  return it == entries.end() ? nullValue() : it->second;
}

std::optional<std::string> text(const platform::Value& dictionary, const char* key) {
  const auto& value = member(dictionary, key);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

std::optional<platform::Error> spotifyError(const platform::Value& reply) {
  if (reply.isString()) return streamingError(kStreamingErrorMessage, reply.stringValue());
  if (!reply.isDictionary() || !reply.dictionaryValue().count("error")) return std::nullopt;
  const std::string status = statusText(member(member(reply, "error"), "status"));
  if (status == "401") return streamingError(kStreamingErrorTokenExpired, platform::localizedString("IDS_TOKEN_EXPIERED"));
  if (status == "400" || status == "429")
    return streamingError(kStreamingErrorServer, platform::localizedString("IDS_SERVER_ERROR"));
  return streamingError(kStreamingErrorService, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
}

std::optional<platform::Error> appleMusicError(const platform::Value& reply, bool accept50001) {
  if (reply.isString()) return streamingError(kStreamingErrorMessage, reply.stringValue());
  if (!reply.isDictionary() || !reply.dictionaryValue().count("errors")) return std::nullopt;
  const auto& errors = member(reply, "errors");
  if (errors.isArray() && !errors.arrayValue().empty()) {
    const auto& first = errors.arrayValue().front();
    const auto code = text(first, "code");
    const auto title = text(first, "title");
    if (code && title && (*code == "40403" || (accept50001 && *code == "50001")))
      return streamingError(kStreamingErrorService, *title);
  }
  return streamingError(kStreamingErrorService, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
}

platform::Error transportError(const platform::Error& cause) {
  platform::Error error = streamingError(kStreamingErrorTransport, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  error.userInfo["httpErrorCode"] = platform::Value(int64_t(cause.code));
  return error;
}

std::optional<uint64_t> nextOffset(const platform::Value& next) {
  if (!next.isString()) return std::nullopt;
  const std::string& address = next.stringValue();
  const size_t question = address.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(address).substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.rfind("offset=", 0) == 0) {
      const std::string_view digits = pair.substr(7);
      uint64_t offset = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
      if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      return offset;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> safeImageUrl(const platform::Value& url) {
  if (!url.isString() || url.stringValue().empty()) return std::nullopt;
  if (!platform::Url::parse(url.stringValue()).isValid()) return std::nullopt;
  if (!platform::HttpWorker::isAllowedWebUrl(url.stringValue())) return std::nullopt;
  return url.stringValue();
}

std::optional<std::string> appleMusicArtworkUrl(const platform::Value& artwork, int pixels) {
  auto url = text(artwork, "url");
  if (!url) return std::nullopt;
  const std::string size = std::to_string(pixels);
  for (const char* placeholder : {"{w}", "{h}"}) {
    for (size_t at = url->find(placeholder); at != std::string::npos; at = url->find(placeholder, at + size.size()))
      url->replace(at, 3, size);
  }
  return safeImageUrl(platform::Value(*url));
}

}  // namespace StreamingReply
