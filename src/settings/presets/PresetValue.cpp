/*
 * Converts property-list values and text to float and unsigned numbers. floatValue and
 * unsignedValue both send text through floatValueOfText, and narrowed brings doubles down to
 * float.
 */
#include "settings/presets/PresetValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace presetvalue {
namespace {

// The range is tested before the cast, because casting a double beyond the float range is
// undefined in C++.
float narrowed(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) return 0.0f;
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

float floatValueOfText(std::string_view text) {
  // from_chars skips neither blanks nor a plus sign, so both are passed over here. It stops at the
  // first character that does not fit: "125 Hz" gives 125.
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
  if (start < text.size() && text[start] == '+') ++start;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return 0.0f;
  return error == std::errc() ? narrowed(value) : 0.0f;
}

float floatValue(const platform::Value& value) {
  if (value.isString()) return floatValueOfText(value.stringValue());
  return value.isNumber() ? narrowed(value.toDouble()) : 0.0f;
}

uint32_t unsignedValue(const platform::Value& value) {
  // Text passes through a float, which holds every whole number only up to 16777216: "16777217"
  // gives 16777216.
  if (value.isString()) return static_cast<uint32_t>(platform::Value(double{floatValueOfText(value.stringValue())}).toInt());
  return value.isNumber() ? static_cast<uint32_t>(value.toInt()) : 0u;
}

}  // namespace presetvalue
