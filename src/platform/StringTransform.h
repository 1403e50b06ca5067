// Unicode text transforms used to file names under section initials: katakana to hiragana,
// full-width forms to half-width, and upper case. UTF-8 in and out; the transforms are ICU's
// "Katakana-Hiragana" and "Fullwidth-Halfwidth" transliterators (CLDR transform rules) and
// ICU's root-locale full case mapping (Unicode SpecialCasing).
#pragma once

#include <string>
#include <string_view>

namespace platform::StringTransform {

// "アイウヴ" → "あいうゔ"; half-width katakana ("ｱ") become hiragana too.
std::string katakanaToHiragana(std::string_view utf8);

// "ＡＢＣ１２３" → "ABC123"; full-width katakana become half-width katakana.
std::string fullwidthToHalfwidth(std::string_view utf8);

// Locale-independent upper case ("straße" → "STRASSE", full-width "ａ" → "Ａ").
std::string upperCase(std::string_view utf8);

// ASCII letters to lower case, every other byte as it is: file extensions, URL schemes.
std::string asciiLowerCase(std::string_view text);

}  // namespace platform::StringTransform
