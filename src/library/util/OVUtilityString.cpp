/*
 * Converts UTF-8 text for markup, URLs, file names, SQL, list sections and number display. The
 * escaping functions work on bytes or through replaceAll, while indexKey and charType classify a
 * text by its first character, decoded by firstCodePoint. The script and width conversions go
 * either to platform::StringTransform or to ICU through stringTransformWithTransform, whose
 * per-thread cache of transliterators is the only state kept between calls.
 */
#include "library/util/OVUtilityString.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "platform/StringTransform.h"

namespace OVUtility {
namespace {

// Entity table in its fixed order: the ampersand must come first in both directions.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kHtmlEntities{{
    {"&amp;", "&"},
    {"&quot;", "\""},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&copy;", "\u00A9"},
}};

std::string utf8Of(char32_t c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool inRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

}  // namespace

std::string stringByAppendingHTMLCharacterEntity(std::string_view text) {
  std::string out(text);
  for (const auto& [entity, character] : kHtmlEntities) replaceAll(out, character, entity);
  return out;
}

std::string stringByReplacingHTMLCharacterEntity(std::string_view text) {
  std::string out(text);
  // Each entity over the whole text before the next, so "&amp;lt;" gives "<".
  for (const auto& [entity, character] : kHtmlEntities) replaceAll(out, entity, character);
  return out;
}

std::string encodedURLParameterString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // As a plain char, a byte from 0x80 up could be negative and index kHex out of bounds. "あ" is
    // E3 81 82 and gives "%E3%81%82".
    const auto byte = static_cast<unsigned char>(ch);
    const bool allowed = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                         byte == '_' || byte == '~';
    if (allowed) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Replaces byte by byte, which cannot damage multi-byte characters because every replaced
// character is ASCII. Blanks are not merged: "a: b" keeps two.
std::string escapeFilePathString(std::string_view text) {
  static constexpr std::string_view kReplaced = ": \\/,;*?\"<>|";
  std::string out(text);
  for (char& ch : out)
    if (kReplaced.find(ch) != std::string_view::npos) ch = ' ';
  return out;
}

std::string escapeSQLValueString(std::string_view text) {
  std::string out(text);
  replaceAll(out, "'", "''");
  return out;
}

// The lead byte gives the sequence length and the top bits, and each continuation byte adds six
// more: E3 81 82 starts as 3, becomes 0xC1, then 0x3042. `lengthBytes` stays 0 on failure, which
// tells malformed text from a real NUL character, whose length is 1.
char32_t firstCodePoint(std::string_view text, size_t* lengthBytes) {
  if (lengthBytes) *lengthBytes = 0;
  if (text.empty()) return 0;
  const auto b = reinterpret_cast<const unsigned char*>(text.data());
  size_t length = 1;
  char32_t c = b[0];
  if (b[0] >= 0xF0) { length = 4; c = b[0] & 0x07; }
  else if (b[0] >= 0xE0) { length = 3; c = b[0] & 0x0F; }
  else if (b[0] >= 0xC0) { length = 2; c = b[0] & 0x1F; }
  else if (b[0] >= 0x80) return 0;
  // The text ends in the middle of the sequence.
  if (length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    // Continuation bytes have the form 10xxxxxx; anything else means malformed text.
    if ((b[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b[i] & 0x3F);
  }
  if (lengthBytes) *lengthBytes = length;
  return c;
}

namespace {
// The section keys are taken from the first UTF-16 unit: a character outside the BMP begins with
// a high surrogate, which matches no row, letter or digit.
char32_t firstUtf16Unit(std::string_view text) {
  const char32_t c = firstCodePoint(text);
  // U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D.
  return c > 0xFFFF ? 0xD800 + ((c - 0x10000) >> 10) : c;
}
}  // namespace

std::string indexKey(std::string_view text) {
  if (text.empty()) return "#";
  const char32_t c = firstUtf16Unit(text);
  struct Row { char32_t hiraFirst, hiraLast, kataFirst, kataLast; const char* key; };
  // Each range starts at the row's first kana, small form included, and ends at its last voiced or
  // semi-voiced one, so "ガ" falls within カ to ゴ and gives "か".
  static constexpr Row kRows[] = {
      {U'ぁ', U'お', U'ァ', U'オ', "あ"}, {U'か', U'ご', U'カ', U'ゴ', "か"},
      {U'さ', U'ぞ', U'サ', U'ゾ', "さ"}, {U'た', U'ど', U'タ', U'ド', "た"},
      {U'な', U'の', U'ナ', U'ノ', "な"}, {U'は', U'ぽ', U'ハ', U'ポ', "は"},
      {U'ま', U'も', U'マ', U'モ', "ま"}, {U'ゃ', U'よ', U'ャ', U'ヨ', "や"},
      {U'ら', U'ろ', U'ラ', U'ロ', "ら"},
  };
  // The voiced u comes after ん in Unicode, outside the range of the あ row, so it needs its own
  // test.
  if (c == U'ゔ' || c == U'ヴ') return "あ";
  for (const Row& row : kRows)
    if (inRange(c, row.hiraFirst, row.hiraLast) || inRange(c, row.kataFirst, row.kataLast))
      return row.key;
  if (c == U'わ' || c == U'ワ' || c == U'ゎ' || c == U'ヮ') return "わ";
  if (c == U'を' || c == U'ヲ') return "を";
  if (c == U'ん' || c == U'ン') return "ん";
  if (inRange(c, U'A', U'Z')) return std::string(1, static_cast<char>(c));
  if (inRange(c, U'a', U'z')) return std::string(1, static_cast<char>(c - U'a' + U'A'));
  // u_isdigit accepts decimal digits of other scripts and widths, hence the UTF-8 encoding: a
  // fullwidth "５" is its own key. Fullwidth letters, by contrast, end up under "#".
  if (c != 0 && u_isdigit(static_cast<UChar32>(c))) return utf8Of(c);
  return "#";
}

// Matches kana row keys exactly, so it suits results of indexKey rather than raw names: "か" gives
// 0, but "が" gives 3.
int charType(std::string_view text) {
  if (text.empty()) return 3;
  static constexpr char32_t kRowKeys[] = {U'あ', U'か', U'さ', U'た', U'な', U'は',
                                          U'ま', U'や', U'ら', U'わ', U'を', U'ん'};
  const char32_t c = firstUtf16Unit(text);
  if (std::find(std::begin(kRowKeys), std::end(kRowKeys), c) != std::end(kRowKeys)) return 0;
  if (inRange(c, U'A', U'Z') || inRange(c, U'a', U'z')) return 1;
  if (c != 0 && u_isdigit(static_cast<UChar32>(c))) return 2;
  return 3;
}

// Works on the digits as text, so no binary rounding creeps in. "-1.25" at scale 1 becomes the
// units "12", loses a nonzero digit, steps to "13" and comes out as "-1.3".
std::string floorStringWithScale(std::string_view text, int scale) {
  scale = std::max(scale, 0);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string integerDigits, fractionDigits;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') integerDigits += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fractionDigits += text[i++];
  }
  // The whole text must have been consumed, so "1e3" or a trailing blank gives "NaN"; ".5" and
  // "5." are accepted.
  if (i != text.size() || (integerDigits.empty() && fractionDigits.empty())) return "NaN";

  // The number as an integer count of 10^-scale units, cut toward zero ...
  std::string kept = fractionDigits.substr(0, std::min<size_t>(scale, fractionDigits.size()));
  // Pads short fractions so that the last `scale` digits are always the fraction: "48" at scale 1
  // becomes "480".
  kept.resize(scale, '0');
  std::string units = integerDigits + kept;
  // Only a nonzero dropped digit counts, so "-1.20" stays "-1.2".
  const bool cut = fractionDigits.size() > static_cast<size_t>(scale) &&
                   fractionDigits.find_first_not_of('0', scale) != std::string::npos;
  // ... and one unit further for a negative number that lost digits (toward minus infinity).
  if (negative && cut) {
    // Adds one with carry: "-9.96" at scale 1 has units "99", which turn to "00" and then "100",
    // giving "-10".
    int pos = static_cast<int>(units.size()) - 1;
    while (pos >= 0 && units[pos] == '9') units[pos--] = '0';
    if (pos >= 0) ++units[pos];
    else units.insert(units.begin(), '1');
  }
  // Ensures at least one integer digit before the split: ".5" has units "5", padded to "05".
  if (units.size() < static_cast<size_t>(scale) + 1)
    units.insert(0, static_cast<size_t>(scale) + 1 - units.size(), '0');
  std::string whole = units.substr(0, units.size() - scale);
  std::string fraction = units.substr(units.size() - scale);
  // Drops leading zeros but keeps the last digit, even when all are zero and the search returns
  // npos.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = whole;
  if (!fraction.empty()) out += "." + fraction;
  // Zero never carries a sign: "-0.0" gives "0".
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

std::string stringTransformWithTransform(std::string_view text, std::string_view transformId,
                                         bool reverse) {
  // Transliterators are costly to build and not thread-safe: one per thread, id and direction.
  thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<icu::Transliterator>> cache;
  // A reference into the map, so filling the slot below also fills the cache.
  auto& slot = cache[{std::string(transformId), reverse}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(icu::StringPiece(transformId.data(),
                                                      static_cast<int32_t>(transformId.size()))),
        reverse ? UTRANS_REVERSE : UTRANS_FORWARD, status));
    // A failed creation leaves the slot empty: the text comes back unchanged and the next call
    // tries again.
    if (U_FAILURE(status)) slot.reset();
  }
  if (!slot) return std::string(text);
  icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  slot->transliterate(s);
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string stringToHalfwidth(std::string_view text) {
  return platform::StringTransform::fullwidthToHalfwidth(text);
}
std::string stringToFullwidth(std::string_view text) {
  // The ICU id names the fullwidth-to-halfwidth direction, so widening runs it in reverse. The
  // other wrappers passing true use their ids the same way.
  return stringTransformWithTransform(text, "Fullwidth-Halfwidth", true);
}
std::string stringKatakanaToHiragana(std::string_view text) {
  return platform::StringTransform::katakanaToHiragana(text);
}
std::string stringHiraganaToKatakana(std::string_view text) {
  return stringTransformWithTransform(text, "Katakana-Hiragana", true);
}
std::string stringHiraganaToLatin(std::string_view text) {
  return stringTransformWithTransform(text, "Hiragana-Latin", false);
}
std::string stringLatinToHiragana(std::string_view text) {
  return stringTransformWithTransform(text, "Hiragana-Latin", true);
}
std::string stringKatakanaToLatin(std::string_view text) {
  return stringTransformWithTransform(text, "Katakana-Latin", false);
}
std::string stringLatinToKatakana(std::string_view text) {
  return stringTransformWithTransform(text, "Katakana-Latin", true);
}

// Edits `text` in place, so `from` and `to` must not be views into it.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position, and the loop would not end.
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues after the inserted text; otherwise replacing "'" with "''" would keep finding its
    // own output.
    pos += to.size();
  }
}

}  // namespace OVUtility
