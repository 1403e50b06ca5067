#include "streaming/services/web/StreamingReply.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BoundedJson.h"
#include "platform/LocalizedString.h"
#include "platform/Url.h"
#include "platform/net/HttpWorker.h"

namespace StreamingReply {
namespace {

// Deep replies are refused rather than recursed into without limit.
constexpr int kMaxDepth = 64;

// Builds the reply's value straight from the parser's events (no parsed JSON beside it), and
// stops the parser at the first value past the depth or the size bound.
class ReplyBuilder {
 public:
  explicit ReplyBuilder(size_t maxBytes) : maxBytes_(maxBytes) {}

  bool null() { return add(platform::Value()); }
  bool boolean(bool value) { return add(platform::Value(value)); }
  bool number_integer(nlohmann::json::number_integer_t value) { return add(platform::Value(int64_t(value))); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) {
    if (value <= uint64_t(INT64_MAX)) return add(platform::Value(int64_t(value)));
    return add(platform::Value(double(value)));
  }
  bool number_float(nlohmann::json::number_float_t value, const nlohmann::json::string_t&) {
    return add(platform::Value(double(value)));
  }
  bool string(nlohmann::json::string_t& value) {
    return charge(value.size()) && add(platform::Value(std::move(value)));
  }
  bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(platform::Value(platform::Dictionary{})); }
  bool key(nlohmann::json::string_t& name) {
    key_ = std::move(name);
    return charge(platform::BoundedJson::kBytesPerNode + key_.size());
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(platform::Value(platform::Array{})); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

  bool tooLarge() const { return tooLarge_; }
  platform::Value take() { return std::move(root_); }

 private:
  bool charge(size_t bytes) {
    cost_ += bytes;
    tooLarge_ = cost_ > maxBytes_;
    return !tooLarge_;
  }
  // The value in its place (the reply, the open array's end, the open object's member under the
  // last key; a repeated key keeps the last value); null when it is too deep or too large.
  platform::Value* place(platform::Value value) {
    if (open_.size() > size_t(kMaxDepth) || !charge(platform::BoundedJson::kBytesPerNode)) return nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    platform::Value& parent = *open_.back();
    if (parent.isArray()) {
      platform::Array& array = parent.mutableArray();
      array.push_back(std::move(value));
      return &array.back();
    }
    platform::Value& member = parent.mutableDictionary()[key_];
    member = std::move(value);
    return &member;
  }
  bool add(platform::Value value) { return place(std::move(value)) != nullptr; }
  // Only the innermost open container grows, so the places of those around it stay put.
  bool open(platform::Value container) {
    platform::Value* slot = place(std::move(container));
    if (!slot) return false;
    open_.push_back(slot);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const size_t maxBytes_;
  size_t cost_ = 0;
  bool tooLarge_ = false;
  platform::Value root_;
  std::vector<platform::Value*> open_;
  std::string key_;
};

platform::Error streamingError(long code, std::string description) {
  return platform::Error{OvStreamingErrorDomain, code, std::move(description), {}};
}

// "401" and 401 alike.
std::string statusText(const platform::Value& status) {
  if (status.isString()) return status.stringValue();
  if (status.isInteger()) return std::to_string(status.toInt());
  // A real past int64 (or no number) names no status.
  const double real = status.isReal() ? status.toDouble() : 0;
  if (status.isReal() && real > -9.2e18 && real < 9.2e18) return std::to_string(int64_t(real));
  return {};
}

const platform::Value& nullValue() {
  static const platform::Value null;
  return null;
}

}  // namespace

std::optional<platform::Value> parseJson(std::string_view body, bool* tooLarge) {
  ReplyBuilder builder(kMaxParsedBytes);
  const bool parsed = nlohmann::json::sax_parse(body, &builder);
  if (tooLarge) *tooLarge = builder.tooLarge();
  if (!parsed) return std::nullopt;
  return builder.take();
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

platform::Error tooLargeError() {
  return streamingError(kStreamingErrorTooLarge, platform::localizedString("IDS_SERVER_ERROR"));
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
