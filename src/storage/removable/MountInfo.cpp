/*
 * Turns the text of a mount table into entries, one line at a time. A line is cut at its spaces
 * first and its text fields are unescaped afterwards, so an escaped space never splits a path. A
 * line that fails a check is dropped whole and the lines after it are still read. The views used
 * on the way point into the caller's text, while the entries own their strings.
 */
#include "storage/removable/MountInfo.h"

#include <charconv>
#include <optional>

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end > i) fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: "8" passes, while "8a", an empty text or a value too
  // large for T gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<MountInfoEntry> parseLine(std::string_view line) {
  const auto fields = splitFields(line);
  // Six fixed fields, any optional ones, the separator and three more.
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // In "25 1 8:17 / /media/card rw shared:4 - vfat /dev/sdb1 rw" the dash is field 7, so the type
  // is field 8 and the source field 9. Without a dash the search runs to the field count and the
  // line is refused here.
  if (fields.size() < 6 || separator + 2 >= fields.size()) return std::nullopt;
  MountInfoEntry entry;
  const auto id = number<int>(fields[0]);
  const auto parent = number<int>(fields[1]);
  const size_t colon = fields[2].find(':');
  if (!id || !parent || colon == std::string_view::npos) return std::nullopt;
  const auto major = number<unsigned>(fields[2].substr(0, colon));
  const auto minor = number<unsigned>(fields[2].substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  entry.mountId = *id;
  entry.parentId = *parent;
  entry.major = *major;
  entry.minor = *minor;
  entry.root = MountInfo::unescape(fields[3]);
  entry.mountPoint = MountInfo::unescape(fields[4]);
  entry.fsType = MountInfo::unescape(fields[separator + 1]);
  entry.source = MountInfo::unescape(fields[separator + 2]);
  if (separator + 3 < fields.size()) entry.superOptions = MountInfo::unescape(fields[separator + 3]);
  if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') return std::nullopt;
  return entry;
}

}  // namespace

std::string MountInfo::unescape(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // "\040" gives 0*64 + 4*8 + 0 = 32, a space. "\777" would be 511, more than a byte holds, so
      // it stays as written.
      if (value < 256) {
        out += char(value);
        // Steps past the digits, so a decoded backslash is not read again: "\134040" becomes the
        // text "\040".
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<MountInfoEntry> MountInfo::parse(std::string_view text) {
  std::vector<MountInfoEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto entry = parseLine(text.substr(start, end - start))) entries.push_back(std::move(*entry));
    start = end + 1;
  }
  return entries;
}
