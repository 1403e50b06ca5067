/*
 * Turns bytes from the device into optional texts and renders records as printable descriptions. A
 * description is built by chained calls: the constructor fills head_, each add formats its value
 * and ends in addRaw, and text() joins the two parts, so fields appear in call order.
 */
#include "wifidisk/records/KitRecordText.h"

#include <cstdio>

#include "platform/Utf8.h"

KitText kitText(std::string_view coreBytes) {
  if (!platform::isValidUTF8(coreBytes)) return std::nullopt;
  return std::string(coreBytes);
}

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and be escaped too;
// with it, UTF-8 sequences pass whole. A newline (10) becomes "\012", four characters that fit the
// 8-byte buffer.
void appendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (const char c : text) {
    if (quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string kitLogText(std::string_view text) {
  std::string out;
  appendEscaped(out, text, false);
  return out;
}

KitDescription::KitDescription(std::string_view className, const void* address) {
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", address);
  head_.append("<").append(className).append(" : ").append(pointer).append(", ");
}

KitDescription& KitDescription::add(std::string_view field, int64_t value) {
  return addRaw(field, std::to_string(value));
}

KitDescription& KitDescription::add(std::string_view field, uint64_t value) {
  return addRaw(field, std::to_string(value));
}

KitDescription& KitDescription::addFlag(std::string_view field, bool value) { return addRaw(field, value ? "1" : "0"); }

KitDescription& KitDescription::add(std::string_view field, const KitText& value) {
  std::string quoted = "\"";
  appendEscaped(quoted, value.value_or(""), true);
  quoted += '"';
  return addRaw(field, quoted);
}

// The text goes in as given; the KitText overload escapes its value before coming here.
KitDescription& KitDescription::addRaw(std::string_view field, std::string_view text) {
  body_ += "    ";
  body_ += field;
  body_ += " = ";
  body_ += text;
  body_ += ";\n";
  return *this;
}

std::string KitDescription::text() const { return head_ + "{\n" + body_ + "}>"; }
