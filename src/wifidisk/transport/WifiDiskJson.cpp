/*
 * Parses, writes and reads JSON on json-c for the device messages. Incoming text is first costed
 * by a scan that builds nothing, then parsed into a tree that its DmJson owner releases, and the
 * typed getters pick members out of it. Strings come out as views into that tree, so they must be
 * copied while it lives.
 */
#include "wifidisk/transport/WifiDiskJson.h"

#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// json-c's own sizes, measured: an object with its member table, an array with its slots, and
// each member or element (its value, and for a member its key and table entry).
constexpr size_t kObjectCost = 1024;
constexpr size_t kArrayCost = 192;
constexpr size_t kItemCost = 128;

}  // namespace

// Does not check the syntax; that is left to json-c. For {"a":1,"b":2} the cost is 128 to start,
// 13 for the bytes, 1024 for the object and 128 for the comma, 1293 in all.
size_t dm_json_cost(std::string_view text, size_t limit) {
  size_t cost = kItemCost;
  int depth = 0;
  bool inString = false, escaped = false, started = false;
  for (const char c : text) {
    if (cost > limit) break;
    ++cost;  // texts and numbers are copied into the tree
    // Inside a string, brackets and commas are text and add no weight; the escape flag keeps an
    // escaped quote from ending it early.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) break;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        if (started && depth == 0) return cost;
        break;
      case '"':
        inString = started = true;
        break;
      case '{':
      case '[':
        cost += c == '{' ? kObjectCost : kArrayCost;
        ++depth;
        started = true;
        break;
      case '}':
      case ']':
        if (--depth <= 0) return cost;
        break;
      case ',':
        if (depth == 0) return cost;
        cost += kItemCost;
        break;
      default:
        started = true;
        break;
    }
  }
  return cost;
}

DmJson dm_json_parse(std::string_view text, size_t budgetBytes) {
  // json-c takes the length as an int, so a longer text would not survive the cast below.
  if (text.size() > size_t(INT32_MAX)) return nullptr;
  if (dm_json_cost(text, budgetBytes) > budgetBytes) {
    DM_ERROR("JSON text of %zu bytes refused: its tree would take more than %zu bytes", text.size(), budgetBytes);
    return nullptr;
  }
  json_tokener* tokener = json_tokener_new();
  if (tokener == nullptr) return nullptr;
  DmJson object(json_tokener_parse_ex(tokener, text.data(), int(text.size())));
  // An incomplete text leaves the tokener waiting for more: that is no JSON here.
  if (json_tokener_get_error(tokener) != json_tokener_success) object.reset();
  json_tokener_free(tokener);
  return object;
}

std::string dm_json_spaced(json_object* object) {
  // The text belongs to the object and lasts no longer than it, hence the copy.
  const char* text = json_object_to_json_string_ext(object, JSON_C_TO_STRING_SPACED);
  return text ? text : "";
}

std::string dm_json_plain(json_object* object) {
  const char* text = json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN);
  return text ? text : "";
}

std::string dm_header_request(int cmd, int seq) {
  DmJson root(json_object_new_object());
  json_object* header = json_object_new_object();
  json_object_object_add(header, "cmd", json_object_new_int(cmd));
  json_object_object_add(header, "seq", json_object_new_int(seq));
  json_object_object_add(header, "error", json_object_new_int(0));
  // The root takes over the header's reference, so releasing the root frees both.
  json_object_object_add(root.get(), "header", header);
  return dm_json_spaced(root.get());
}

std::optional<int> dm_json_int(json_object* object, const char* key) {
  json_object* member = nullptr;
  if (object == nullptr || !json_object_object_get_ex(object, key, &member)) return std::nullopt;
  // json_object_get_int would convert other types, such as the string "5" to 5, so the type is
  // checked first.
  if (!json_object_is_type(member, json_type_int)) return std::nullopt;
  return json_object_get_int(member);
}

std::optional<std::string_view> dm_json_string(json_object* object, const char* key) {
  json_object* member = nullptr;
  if (object == nullptr || !json_object_object_get_ex(object, key, &member)) return std::nullopt;
  if (!json_object_is_type(member, json_type_string)) return std::nullopt;
  return std::string_view(json_object_get_string(member), size_t(json_object_get_string_len(member)));
}

std::string dm_bounded_text(std::string_view text, size_t fieldBytes) {
  if (fieldBytes == 0) return {};
  // A C field keeps its terminator, and a NUL ends the text the device meant.
  text = text.substr(0, text.find('\0'));
  // With fieldBytes 4 and the bytes 61 62 C3 A9, cap is 3; byte 3 is a continuation byte, so end
  // backs off to 2 and C3 goes too, leaving "ab".
  const size_t cap = fieldBytes - 1;
  if (text.size() <= cap) return std::string(text);
  size_t end = cap;
  // Back off continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

int dm_parse_header(client_info& info) {
  DmJson root = dm_json_parse(info.rcv_buf);
  if (!root || !json_object_is_type(root.get(), json_type_object)) return -1;
  json_object* header = nullptr;
  if (!json_object_object_get_ex(root.get(), "header", &header) ||
      !json_object_is_type(header, json_type_object))
    return -1;
  // A member that is absent or of another type leaves the record's value as it was.
  if (auto cmd = dm_json_int(header, "cmd")) info.cmd = *cmd;
  if (auto seq = dm_json_int(header, "seq")) info.seq = *seq;
  if (auto session = dm_json_string(header, "session")) info.session = dm_bounded_text(*session, kDmSessionBytes);
  return 0;
}
