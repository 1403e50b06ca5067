// Text helpers that the library and the screens share: the HTML/XML character entities,
// the section-index key of a name (kana rows of the Japanese syllabary, Latin letters,
// digits, "#"), decimal truncation for display, and the ICU script and width transforms.
// All take and give UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace OVUtility {

// "&" first, then the double quote, "<", ">" and U+00A9 become "&amp;", "&quot;", "&lt;",
// "&gt;", "&copy;"; escaping the ampersand first keeps entities from being escaped twice.
std::string stringByAppendingHTMLCharacterEntity(std::string_view text);
// The five entities back to their characters, "&amp;" first, each over the whole text.
std::string stringByReplacingHTMLCharacterEntity(std::string_view text);

// Percent-encodes every byte of the UTF-8 text except A-Z, a-z, 0-9 and "-._~", so the
// result is safe as one URL query value ("a=b&c" cannot split into two parameters).
std::string encodedURLParameterString(std::string_view text);
// Colon, blank, backslash, slash, comma, semicolon, asterisk, question mark, double quote,
// "<", ">" and "|" each become one blank: "a/b:c" → "a b c".
std::string escapeFilePathString(std::string_view text);
// Doubles every single quote, for a value inside '...' in SQL.
std::string escapeSQLValueString(std::string_view text);

// Section-index key of a name: "あ" ... "ん" for kana (small and voiced forms in their row),
// the upper-case letter for A-Z/a-z, a decimal digit itself, "#" otherwise and for "".
std::string indexKey(std::string_view text);
// 0 a kana row key, 1 a Latin letter, 2 a decimal digit, 3 anything else or an empty text.
int charType(std::string_view text);

// The decimal text cut (toward minus infinity) to `scale` places, without trailing zeros:
// "2.8224" → "2.8", "48" → "48", "-1.25" → "-1.3". A text that is not a number gives "NaN".
std::string floorStringWithScale(std::string_view decimalText, int scale);

// The ICU transliterator `transformId` ("Katakana-Hiragana", "Fullwidth-Halfwidth", ...) over
// the text, in reverse when asked; the text unchanged when the transform is unknown.
std::string stringTransformWithTransform(std::string_view text, std::string_view transformId,
                                         bool reverse);
std::string stringToHalfwidth(std::string_view text);
std::string stringToFullwidth(std::string_view text);
std::string stringKatakanaToHiragana(std::string_view text);
std::string stringHiraganaToKatakana(std::string_view text);
std::string stringHiraganaToLatin(std::string_view text);
std::string stringLatinToHiragana(std::string_view text);
std::string stringKatakanaToLatin(std::string_view text);
std::string stringLatinToKatakana(std::string_view text);

// First code point of a UTF-8 text (0 for an empty or malformed text) and its byte length.
char32_t firstCodePoint(std::string_view text, size_t* lengthBytes = nullptr);

// Replaces every occurrence of `from` (not empty) in `text` with `to`, left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace OVUtility
