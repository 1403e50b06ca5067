// JSON text read with a bound on its nesting. nlohmann's parser itself does not recurse, but
// copying, comparing or writing a parsed value does, once per level: a text nested a few thousand
// levels deep would end the program on the first copy. Such a text is refused before it is
// parsed, by a scan that keeps no stack of its own. Read with a bound on its size as well, a text
// whose parsed value would cost more memory than the reader allows is refused while it is read.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::BoundedJson {

// Far beyond any answer or settings file we read (they nest four or five levels), far below what
// a copy's recursion can bear.
inline constexpr int kMaxDepth = 64;

// Whether no array or object of `text` lies deeper than `maxDepth` levels (the outermost is
// level 1). Brackets inside strings do not count, nor does anything after a NUL byte, where the
// parser's input ends; text that is no JSON is judged the same way, so that the parser then
// refuses it.
bool nestingWithin(std::string_view text, int maxDepth = kMaxDepth);

// The parsed text; a discarded value when it is no JSON or nested deeper than kMaxDepth.
nlohmann::json parse(std::string_view text);

// About what one value, member or element of a parsed value costs in memory besides its texts.
// A text of small members costs tens of times its size parsed (about seventy for an object of
// one-letter keys): a bound on the text alone does not bound the value.
inline constexpr size_t kBytesPerNode = 96;

// The same, the value built only while it costs at most `maxBytes` (each value, member and
// element counted at kBytesPerNode plus its text): a larger one is refused as soon as it passes
// the bound, nothing more of it is built, and *tooLarge says so.
nlohmann::json parse(std::string_view text, size_t maxBytes, bool* tooLarge);

}  // namespace platform::BoundedJson
