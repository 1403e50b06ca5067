#include "storage/facade/StagedName.h"

#include <cctype>

#include "platform/Uuid.h"

namespace stagedname {

namespace {

constexpr std::string_view kPart = ".ovpart-";
constexpr std::string_view kOld = ".ovold-";

// "8-4-4-4-12" hexadecimal digits, as newUUIDString writes them.
bool isTag(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Where the suffix starts, or npos.
size_t suffixAt(std::string_view name, std::string_view suffix) {
  const size_t whole = suffix.size() + 36;
  if (name.size() <= whole) return std::string_view::npos;
  const size_t at = name.size() - whole;
  if (name.substr(at, suffix.size()) != suffix || !isTag(name.substr(at + suffix.size()))) return std::string_view::npos;
  return at;
}

}  // namespace

std::string make(std::string_view name, Kind kind) {
  if (kind == Kind::None) return std::string(name);
  return std::string(name) + std::string(kind == Kind::Part ? kPart : kOld) + platform::newUUIDString();
}

Kind kindOf(std::string_view name) {
  if (suffixAt(name, kPart) != std::string_view::npos) return Kind::Part;
  if (suffixAt(name, kOld) != std::string_view::npos) return Kind::Old;
  return Kind::None;
}

std::string original(std::string_view name) {
  size_t at = suffixAt(name, kPart);
  if (at == std::string_view::npos) at = suffixAt(name, kOld);
  return std::string(at == std::string_view::npos ? name : name.substr(0, at));
}

}  // namespace stagedname
