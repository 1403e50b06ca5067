// UTF-8 as the rest of the system needs it: a test of well-formedness and a repair that
// replaces each maximal malformed subsequence with U+FFFD (Unicode's "substitution of maximal
// subparts"), for texts that reach places which accept only Unicode (property lists, D-Bus,
// SQLite's text functions, ICU). No function depends on the locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidUTF8(std::string_view bytes);
// The bytes with each maximal malformed subsequence replaced by U+FFFD; valid text unchanged.
std::string repairedUTF8(std::string_view bytes);
// Appends the code point's UTF-8 form.
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace platform
