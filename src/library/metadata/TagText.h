// Text of tags made safe for the library: every string a tag reader gives is valid UTF-8, so
// nothing malformed reaches SQLite or ICU. Malformed UTF-8 and unpaired UTF-16 surrogates
// become U+FFFD; ISO-8859-1 text becomes its UTF-8 form. No function depends on the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TagText {

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidUTF8(std::string_view bytes);
// The bytes with each maximal malformed subsequence replaced by U+FFFD; valid text unchanged.
std::string repairedUTF8(std::string_view bytes);
// Each byte as the code point of the same value.
std::string latin1ToUTF8(std::string_view bytes);
// Valid UTF-8 stays as it is (taggers often write UTF-8 where Latin-1 is declared); anything
// else is read as ISO-8859-1, which every byte sequence is.
std::string latin1OrUTF8(std::string_view bytes);
// UTF-16 code units (big- or little-endian) to UTF-8, up to the first zero unit; an odd last
// byte is dropped and an unpaired surrogate becomes U+FFFD.
std::string utf16ToUTF8(const uint8_t* bytes, size_t lengthBytes, bool bigEndian);

}  // namespace TagText
