// Reading the numbers of preset property lists as the presets' floats and integers: numbers and
// numeric text (leading blanks, then a decimal number, as a text's float value reads it) convert;
// anything else, or nothing, reads as 0. Values beyond the float range become ±infinity.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Value.h"

namespace presetvalue {

float floatValue(const platform::Value& value);
float floatValueOfText(std::string_view text);
// Integers wrap to 32 bits as an unsigned read of a number does; reals are truncated first.
uint32_t unsignedValue(const platform::Value& value);

}  // namespace presetvalue
