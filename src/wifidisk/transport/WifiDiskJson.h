// JSON of the Wi-Fi disk client on json-c, written as the device's own library writes it: the
// spaced serialiser (members in the order added, "/" escaped as "\/") for messages and the plain
// one for the client's settings files. Texts read from a device are bounded to their field's size.
#pragma once

#include <json-c/json.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wifidisk/transport/ClientInfo.h"

struct DmJsonRelease {
  void operator()(json_object* object) const { json_object_put(object); }
};
using DmJson = std::unique_ptr<json_object, DmJsonRelease>;

// What json-c spends on a text's tree is far more than the text: an empty object, 2 bytes, takes
// about 800. Every text is costed before it is parsed, and one whose tree would take more than
// the budget is refused (no text the device or this client writes comes near it).
constexpr size_t kDmJsonParseBudgetBytes = 8u * 1024 * 1024;

// The estimated cost in bytes of the tree of the JSON value at the start of text (leading blanks
// skipped): its bytes plus a weight for each object, array and member or element. Counting ends
// at the end of that value, or as soon as the cost passes `limit`.
size_t dm_json_cost(std::string_view text, size_t limit = kDmJsonParseBudgetBytes);

// Parses exactly these bytes (a NUL inside ends nothing early); nullptr when they are no JSON or
// their tree would cost more than budgetBytes (logged).
DmJson dm_json_parse(std::string_view text, size_t budgetBytes = kDmJsonParseBudgetBytes);
std::string dm_json_spaced(json_object* object);
std::string dm_json_plain(json_object* object);

// The header-only request { "header": { "cmd": N, "seq": S, "error": 0 } } in that member order.
std::string dm_header_request(int cmd, int seq);

// The member's value when it is there and of that type.
std::optional<int> dm_json_int(json_object* object, const char* key);
std::optional<std::string_view> dm_json_string(json_object* object, const char* key);

// The text cut to fit a C field of fieldBytes (terminator included), on a UTF-8 character boundary.
std::string dm_bounded_text(std::string_view text, size_t fieldBytes);

// Reads "header" of a received message into the record: "cmd" and "seq" (integers) and "session"
// (text, bounded) when present. 0, or -1 when the text is no JSON object with a "header" object.
int dm_parse_header(client_info& info);
