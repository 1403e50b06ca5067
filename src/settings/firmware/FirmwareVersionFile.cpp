/*
 * Turns the bytes of a version file into a FirmwareVersionFile and that into a decision for the
 * user. FirmwareVersionFile::parse reduces the body to plain text through firmwareHtmlText, reads
 * the JSON object in it and fills the parts; nothing here throws on malformed JSON, it ends in an
 * empty optional. decideFirmwareCheck then compares the result with the device and calls
 * firmwareVersionNumber only for a four-part update. The functions keep no state between calls, so
 * the one order that matters is parsing before deciding.
 */
#include "settings/firmware/FirmwareVersionFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "settings/dac/DACInfo.h"

namespace {

// `at` must not exceed text.size(), or the unsigned subtraction wraps round. `prefix` must be
// lower case, since only the text's side is lowered.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// Appends one code point as one to four bytes of UTF-8: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 |
// 0x29 = 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  // Zero, surrogates and values past the Unicode range have no usable encoding here and become
  // U+FFFD, so the JSON parser, which refuses invalid UTF-8, is not handed any from a reference.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The longest reference decoded, '&' to ';' ("&#x00010FFFF;").
constexpr size_t kLongestReference = 13;

// Decodes the reference at `at` ('&'); answers how many characters it took (0: not one).
size_t decodeReference(std::string_view text, size_t at, std::string& out) {
  // The ';' is looked for only as far as a reference can reach: searching the rest of the text
  // for every '&' made a page of them quadratic.
  const size_t end = text.substr(at, kLongestReference).find(';');
  // With 0 returned nothing has been appended, so the caller writes the '&' as ordinary text and
  // goes on behind it.
  if (end == std::string_view::npos) return 0;
  const std::string_view name = text.substr(at + 1, end - 1);
  // "nbsp" becomes an ordinary space, which JSON accepts between its tokens, unlike U+00A0.
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"nbsp", ' '}};
  for (const auto& [n, c] : kNamed)
    if (name == n) {
      out += c;
      return end + 1;
    }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The digits must be used up to the last one: "&#12a;" is left as text, as is a number that
    // overflows 32 bits. For "&#34;" `end` is 4, the digits are "34", and 5 characters are taken.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return 0;
    appendUtf8(out, cp);
    return end + 1;
  }
  return 0;
}

// The type is checked before get(), which would throw on a number or null; a value of another kind
// counts as absent.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

FirmwarePartFile partOf(const nlohmann::json& object, const std::string& part) {
  FirmwarePartFile file;
  file.url = textOf(object, (part + "URL").c_str()).value_or("");
  // The parser stores only integers without a minus sign as unsigned, so -1 and 10.0 are both
  // taken as no size; zero is dropped below.
  if (const auto it = object.find(part + "Size"); it != object.end() && it->is_number_unsigned()) {
    const uint64_t size = it->get<uint64_t>();
    if (size > 0 && size <= FirmwareVersionFile::kMaxPartBytes) file.size = size;
  }
  if (auto digest = textOf(object, (part + "SHA256").c_str())) {
    // Lowered before the check, so that a digest published in capitals is kept, in the one form
    // `sha256` promises.
    std::transform(digest->begin(), digest->end(), digest->begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (digest->size() == 64 && std::all_of(digest->begin(), digest->end(), [](unsigned char c) { return std::isxdigit(c); }))
      file.sha256 = *digest;
  }
  return file;
}

}  // namespace

// Walks the text once with `i`; each branch moves it past what it consumed. Dropped markup leaves
// nothing behind, not even a space.
std::string firmwareHtmlText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        // A comment is handled before other tags because it may contain '>'; one that is never
        // closed swallows the rest.
        const size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      // A '<' that opens no tag is text.
      if (i + 1 >= html.size() || !(std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
                                    html[i + 1] == '!' || html[i + 1] == '?')) {
        out += c;
        ++i;
        continue;
      }
      const size_t close = html.find('>', i);
      // A tag that is never closed ends the text; what was gathered before it is kept.
      if (close == std::string_view::npos) break;
      for (std::string_view raw : {std::string_view("script"), std::string_view("style")}) {
        if (startsWithNoCase(html, i + 1, raw)) {
          // The element's contents are no text; skip to its end tag.
          size_t end = close;
          while ((end = html.find("</", end)) != std::string_view::npos && !startsWithNoCase(html, end + 2, raw)) end += 2;
          const size_t endClose = end == std::string_view::npos ? std::string_view::npos : html.find('>', end);
          i = endClose == std::string_view::npos ? html.size() : endClose;
          break;
        }
      }
      // For an ordinary tag `i` still stands on its '<', so `close` wins; after a script or style
      // element `i` is already on the end tag's '>' or at the end of the text.
      i = std::max(i, close) + 1;
      continue;
    }
    if (c == '&') {
      if (const size_t taken = decodeReference(html, i, out)) {
        i += taken;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

std::optional<FirmwareVersionFile> FirmwareVersionFile::parse(std::span<const uint8_t> body) {
  // The size is checked before any decoding, so the work is bounded by kMaxFileBytes.
  if (body.empty() || body.size() > kMaxFileBytes) return std::nullopt;
  const std::string text = firmwareHtmlText(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // Exceptions are turned off: bad input gives a discarded value, for which is_object() is false.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) {
    // A page may hold other text (its title) around the object.
    const size_t open = text.find('{'), close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    // Tries again from the first '{' to the last '}', so "Title {...} footer" still reads. Braces
    // in the surrounding text would widen the range and make it fail.
    json = nlohmann::json::parse(std::string_view(text).substr(open, close - open + 1), nullptr, false);
    if (!json.is_object()) return std::nullopt;
  }
  // Absent keys leave empty strings or unset optionals and do not fail the parse;
  // decideFirmwareCheck judges whether what is there suffices.
  FirmwareVersionFile file;
  file.displayName = textOf(json, "displayName").value_or("");
  file.displayVersion = textOf(json, "displayVersion").value_or("");
  file.firmware = partOf(json, "firmware");
  file.param = partOf(json, "param");
  file.data = partOf(json, "data");
  file.persist = partOf(json, "persist");
  return file;
}

std::optional<uint32_t> firmwareVersionNumber(std::string_view displayVersion) {
  uint32_t number = 0;
  size_t at = 0;
  for (int parts = 0; parts < 3; ++parts) {
    // Fewer than three parts: the text ended early.
    if (at == std::string_view::npos) return std::nullopt;
    const size_t dot = displayVersion.find('.', at);
    const std::string_view part = displayVersion.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // At most three characters, so leading zeros are accepted only within that width: "010" reads
    // as 10, "0010" is refused.
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
    if (ec != std::errc() || ptr != part.data() + part.size() || value > 255) return std::nullopt;
    // Each part moves the earlier ones up a byte: "1.2.10" goes 0x01, 0x0102, 0x01020A.
    number = (number << 8) | value;
    at = dot == std::string_view::npos ? std::string_view::npos : dot + 1;
  }
  // A build number behind the third part ("2.0.1.5") is not part of what the device is told.
  return number;
}

bool canCheckFirmware(int64_t deviceType, bool isBrevantDAC, bool hasDACRecord) {
  return (deviceType == kFirmwareDeviceTypeUSBAudio || deviceType == kFirmwareDeviceTypeHeadphones) && isBrevantDAC &&
         hasDACRecord;
}

FirmwareCheckDecision decideFirmwareCheck(const std::optional<FirmwareVersionFile>& file, const std::string& modelName,
                                          const std::string& revision, int64_t deviceType) {
  using Outcome = FirmwareCheckOutcome;
  // An empty decision means NetworkError with no update kind, here and in the returns below.
  if (!file) return {};
  // Comes before the name check, so a USB audio device gets this answer whatever model the file
  // names.
  if (deviceType == kFirmwareDeviceTypeUSBAudio) return {Outcome::LatestVersion};
  if (file->displayName != modelName) return {};
  // Compared as text, not as numbers: the two must be written alike to count as the same version.
  if (file->displayVersion == revision) return {Outcome::LatestVersion};
  if (file->firmware.url.empty() || modelName == DACInfo::kModelVXT47) return {Outcome::NewFirmwareNotice};
  // The data address alone tells the two kinds apart; without it, param and persist addresses are
  // ignored.
  if (file->data.url.empty()) return {Outcome::UpdateConfirmation, FirmwareUpdateKind::SingleImage};
  const auto version = firmwareVersionNumber(file->displayVersion);
  if (!version || file->param.url.empty() || file->persist.url.empty()) return {};
  return {Outcome::UpdateConfirmation, FirmwareUpdateKind::FourPart, *version};
}
