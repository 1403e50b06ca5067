// What every kit record shares: texts taken from the client core (a byte field that is not UTF-8
// has no text at all, an empty one is the empty text) and the "<Class : address, {…}>" form of
// their descriptions, fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using KitText = std::optional<std::string>;

// The core's bytes as a kit text: nullopt when they are not valid UTF-8.
KitText kitText(std::string_view coreBytes);

// A name sent by a device, as a log line carries it: control characters escaped ("\012"), so
// the name cannot forge further lines.
std::string kitLogText(std::string_view text);

class KitDescription {
 public:
  KitDescription(std::string_view className, const void* address);
  KitDescription& add(std::string_view field, int64_t value);
  KitDescription& add(std::string_view field, uint64_t value);
  KitDescription& add(std::string_view field, int value) { return add(field, int64_t(value)); }
  KitDescription& add(std::string_view field, uint32_t value) { return add(field, uint64_t(value)); }
  KitDescription& addFlag(std::string_view field, bool value);
  // A missing text shows as the empty text. Texts are quoted and escaped, so a name sent by a
  // device cannot forge further fields or log lines.
  KitDescription& add(std::string_view field, const KitText& value);
  KitDescription& addRaw(std::string_view field, std::string_view text);
  std::string text() const;

 private:
  std::string head_;
  std::string body_;
};
