/*
 * Splits an absolute URL into ranges over one stored string and turns text to and from percent
 * escapes. Parsing first checks the characters and escapes of the whole input, then walks from
 * scheme to fragment; a failure on the way returns a default, invalid Url rather than a
 * half-filled one. The accessors cut their part out on demand: host and path are decoded at that
 * point, and the file-name helpers build on the decoded path. File URLs are made by encoding a
 * path and parsing the result, so they pass the same checks.
 */
#include "platform/Url.h"

#include <charconv>

namespace platform {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The characters a path segment may hold unescaped besides the unreserved ones (RFC 3986 pchar),
// plus the separator.
constexpr std::string_view kPathAllowed = "/!$&'()*+,;=:@";

}  // namespace

Url Url::parse(std::string_view s) {
  size_t colon = s.find(':');
  // A colon beyond index 0 proves that s[0] exists. In "a/b:c" the loop below meets '/' and
  // rejects the text as having no scheme.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(s[0])) return {};
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up compare above 0x20: raw UTF-8 passes, while as negative
    // chars it would be refused.
    auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c == 0x7f) return {};
    if (c == '%' && (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)) return {};
  }

  Url u;
  u.string_ = std::string(s);
  // Offsets rather than views: they stay right when the Url, and with it string_, is copied or
  // moved.
  u.scheme_ = {0, colon, true};
  size_t pos = colon + 1;
  const size_t end = s.size();

  if (s.substr(pos, 2) == "//") {
    pos += 2;
    size_t authorityEnd = s.find_first_of("/?#", pos);
    if (authorityEnd == std::string_view::npos) authorityEnd = end;
    std::string_view authority = s.substr(pos, authorityEnd - pos);
    size_t hostBegin = pos;
    // User info up to the last '@' is left out of the host but stays in string_.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) hostBegin = pos + at + 1;
    std::string_view hostPort = s.substr(hostBegin, authorityEnd - hostBegin);
    std::string_view portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
      size_t close = hostPort.find(']');
      if (close == std::string_view::npos) return {};
      // The brackets are dropped: in "[::1]:80" close is 4, so the size is 3 and the host "::1".
      u.host_ = {hostBegin + 1, close - 1, true};
      std::string_view rest = hostPort.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() != ':') return {};
        portText = rest.substr(1);
      }
    } else {
      size_t portColon = hostPort.rfind(':');
      size_t hostSize = portColon == std::string_view::npos ? hostPort.size() : portColon;
      u.host_ = {hostBegin, hostSize, true};
      if (portColon != std::string_view::npos) portText = hostPort.substr(portColon + 1);
    }
    if (!portText.empty()) {
      int port = -1;
      auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
      // The end check refuses "80x", which from_chars would read as 80. An empty port, as in
      // "host:", never gets here and leaves -1.
      if (ec != std::errc() || ptr != portText.data() + portText.size() || port < 0 || port > 65535)
        return {};
      u.port_ = port;
    }
    pos = authorityEnd;
  }

  // Stopping at whichever comes first keeps a '?' after '#' in the fragment.
  size_t pathEnd = s.find_first_of("?#", pos);
  if (pathEnd == std::string_view::npos) pathEnd = end;
  u.path_ = {pos, pathEnd - pos, true};
  pos = pathEnd;
  if (pos < end && s[pos] == '?') {
    size_t queryEnd = s.find('#', pos);
    if (queryEnd == std::string_view::npos) queryEnd = end;
    u.query_ = {pos + 1, queryEnd - pos - 1, true};
    pos = queryEnd;
  }
  if (pos < end && s[pos] == '#') u.fragment_ = {pos + 1, end - pos - 1, true};
  u.valid_ = true;
  return u;
}

Url Url::fileUrl(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::filesystem::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = std::filesystem::absolute(path, ec);
    if (ec) return {};
  }
  return parse("file://" + percentEncode(absolute.native(), kPathAllowed));
}

bool Url::isFileUrl() const { return valid_ && equalsIgnoringCase(part(scheme_), "file"); }

std::string Url::scheme() const { return std::string(part(scheme_)); }
std::string Url::host() const { return percentDecode(part(host_)); }
std::string Url::path() const { return percentDecode(part(path_)); }
std::string Url::query() const { return std::string(part(query_)); }
std::string Url::fragment() const { return std::string(part(fragment_)); }

std::string Url::lastPathComponent() const {
  // Decoded before splitting, so an escaped "%2F" separates components too.
  std::string p = path();
  size_t last = p.find_last_not_of('/');
  if (last == std::string::npos) return p.empty() ? std::string() : std::string("/");
  p.resize(last + 1);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Url::pathExtension() const {
  std::string name = lastPathComponent();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::filesystem::path Url::filePath() const {
  if (!isFileUrl()) return {};
  return std::filesystem::path(path());
}

std::string percentEncode(std::string_view text, std::string_view extraAllowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool keep = isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
                extraAllowed.find(c) != std::string_view::npos;
    if (keep) {
      out += c;
    } else {
      // Unsigned, or the shift of a negative char would index before kHex; 0xE9 gives "%E9".
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // Output is not scanned again: "%2541" gives "%41", not "A".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform
