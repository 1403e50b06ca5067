// Text helpers of the DIDL-Lite records: XML escaping for writing elements back out, and the
// lenient number reading servers' attribute values get (leading blanks, an optional sign, the
// leading digits; anything else reads as 0), clamped to the field's range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace XmlText {

// "&", "<" and ">" as entities; in attribute values also the double quote and the tab,
// line feed and carriage return (which a parser would otherwise fold into blanks). Characters
// XML 1.0 cannot carry are left out and malformed UTF-8 becomes U+FFFD, so the text always
// stands in a well-formed document.
std::string escapedText(std::string_view text);
std::string escapedAttribute(std::string_view value);

// The leading decimal integer of the text, saturated at the bounds of the type; 0 when the
// text does not begin with one.
int64_t integerValue(std::string_view text);
// As integerValue, with negative numbers read as 0.
uint64_t unsignedValue(std::string_view text);
uint32_t unsigned32Value(std::string_view text);

}  // namespace XmlText
