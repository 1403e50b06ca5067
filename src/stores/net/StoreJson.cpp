#include "stores/net/StoreJson.h"

#include <iterator>

namespace StoreJson {

namespace {

// Texts only: what a member held otherwise (a number, or a container the reading dropped and
// left as a discarded value) is taken out.
void keepTexts(nlohmann::json& object) {
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end();) it = it->is_string() ? std::next(it) : object.erase(it);
}

}  // namespace

nlohmann::json parseSelected(std::string_view text, const Selection& selection) {
  using Event = nlohmann::json::parse_event_t;
  if (!nestingWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  const bool hasList = !selection.list.empty();
  std::string member;     // the answer's member being read
  bool inList = false;    // within the list's array
  bool listDone = false;  // its reader wants no more entries
  // Depth 0 is the answer, 1 its members, 2 the list's entries, 3 their members. A value not
  // kept is never built, nor anything inside it; the callback is still told of it, at its depth.
  auto keep = [&](int depth, Event event, nlohmann::json& parsed) -> bool {
    if (depth == 0) {
      if (event == Event::object_end) {
        // The list stays as an empty array.
        for (auto it = parsed.begin(); it != parsed.end();)
          it = it->is_string() || (it->is_array() && it.key() == selection.list) ? std::next(it) : parsed.erase(it);
      }
      // An answer that is a list would be built whole.
      return event != Event::array_start;
    }
    if (depth == 1) {
      switch (event) {
        case Event::key:
          member = parsed.get<std::string>();
          if (hasList && member == selection.list) {
            // The parser keeps the last of repeated members: so does the list's reader.
            inList = listDone = false;
            if (selection.restart) selection.restart();
            return true;
          }
          return selection.texts.count(member) > 0;
        case Event::value:
          return parsed.is_string() && selection.texts.count(member) > 0;
        case Event::array_start:
          inList = hasList && member == selection.list;
          return inList;
        case Event::array_end:  // only a kept array's: the list's
          inList = false;
          return true;
        default:
          return false;
      }
    }
    if (!inList) return false;
    if (depth == 2) {
      if (event == Event::object_start) return !listDone;
      if (event == Event::object_end) {
        keepTexts(parsed);
        if (selection.entry && !selection.entry(parsed)) listDone = true;
      }
      return false;  // read, or no object
    }
    if (depth == 3) {
      if (event == Event::key) return selection.fields.count(parsed.get<std::string>()) > 0;
      return event == Event::value;
    }
    return false;
  };
  return nlohmann::json::parse(text, keep, /*allow_exceptions=*/false);
}

}  // namespace StoreJson
