/*
 * Turns the number and genre texts of tags into values. Both genre functions read digits through
 * leadingInteger and look names up in OvMetaData; text that is no genre number passes through
 * unchanged.
 */
#include "library/metadata/ContainerTags.h"

#include <charconv>

#include "library/metadata/OvMetaData.h"

namespace ContainerTagText {

namespace {

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<int64_t> leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  // from_chars takes a minus but no plus, so a plus is skipped here; "+-5" keeps its plus and
  // gives none.
  if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // Too many digits clamp to the nearest limit rather than counting as no number.
  if (error == std::errc::result_out_of_range) return text[i] == '-' ? INT64_MIN : INT64_MAX;
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::string id3Genre(std::string text) {
  std::optional<int64_t> index;
  // "(17)", or "17" as version 2.4 tags write the reference: kept as text, a bare one would
  // show the genre as "17".
  if (text.size() >= 3 && text[0] == '(' && text.find(')') != std::string::npos)
    index = leadingInteger(std::string_view(text).substr(1));
  else if (allDigits(text) && text.size() <= 3)
    index = leadingInteger(text);
  // "(17)Rock" gives index 17, while "(200)" is out of range and stays as text.
  if (index && *index >= 0 && *index < 148) return OvMetaData::convertGenreIdToString(*index);
  return text;
}

std::string plainGenre(std::string text) {
  if (allDigits(text) && text.size() <= 3) return OvMetaData::convertGenreIdToString(*leadingInteger(text));
  return text;
}

}  // namespace ContainerTagText
