/*
 * Collects header lines into the few values a ranged download needs. addLine trims each line and
 * sorts it: a blank line ends the block, a status line goes through startResponse and wipes the
 * whole object, and other lines are split at their first colon. Numbers pass through parseNumber,
 * which gives kNone for text it cannot use.
 */
#include "engine/net/OvHttpResponseHeader.h"

#include <cctype>

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A run of decimal digits, the whole of the text; kNone when empty, not digits or too large.
uint64_t parseNumber(std::string_view s) {
  // Nineteen nines are still below 2^64, so the loop cannot overflow or produce kNone by accident.
  // Leading zeros count towards the 19.
  if (s.empty() || s.size() > 19) return OvHttpResponseHeader::kNone;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return OvHttpResponseHeader::kNone;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

}  // namespace

// Resetting everything keeps a redirect's length or range from being taken for the final
// response's.
void OvHttpResponseHeader::startResponse(int status) {
  *this = OvHttpResponseHeader();
  status_ = status;
}

bool OvHttpResponseHeader::addLine(std::string_view line) {
  const std::string_view text = trim(line);
  if (text.empty()) return status_ != 0;
  if (text.size() >= 5 && text.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 206 Partial Content", "HTTP/2 200"
    const size_t space = text.find(' ');
    int status = 0;
    if (space != std::string_view::npos && text.size() >= space + 4) {
      const std::string_view code = text.substr(space + 1, 3);
      const uint64_t value = parseNumber(code);
      // The code must be exactly three digits: "HTTP/2 200" ends right after them, while "HTTP/1.1
      // 2000" gives status 0 but still starts a new response.
      const bool ends = text.size() == space + 4 || text[space + 4] == ' ';
      if (value != kNone && ends) status = int(value);
    }
    startResponse(status);
    return false;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = trim(text.substr(0, colon));
  const std::string_view value = trim(text.substr(colon + 1));
  if (equalsIgnoringCase(name, "Content-Length")) {
    contentLength_ = parseNumber(value);
  } else if (equalsIgnoringCase(name, "Location")) {
    hasLocation_ = !value.empty();
  } else if (equalsIgnoringCase(name, "Content-Range")) {
    rangeFirst_ = rangeLast_ = rangeTotal_ = kNone;
    // bytes first-last/total | bytes */total
    if (value.size() < 6 || !equalsIgnoringCase(value.substr(0, 5), "bytes") || (value[5] != ' ' && value[5] != '\t'))
      return false;
    const std::string_view spec = trim(value.substr(6));
    const size_t slash = spec.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view range = spec.substr(0, slash), total = spec.substr(slash + 1);
    if (total != "*") rangeTotal_ = parseNumber(total);
    if (range == "*") return false;
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos) return false;
    const uint64_t first = parseNumber(range.substr(0, dash)), last = parseNumber(range.substr(dash + 1));
    // An inconsistent range drops the total too: "bytes 0-99/99" names byte 99 of a 99-byte file,
    // so all three values stay kNone.
    if (first == kNone || last == kNone || last < first || (rangeTotal_ != kNone && last >= rangeTotal_)) {
      rangeTotal_ = kNone;
      return false;
    }
    rangeFirst_ = first;
    rangeLast_ = last;
  }
  return false;
}
