/*
 * Turns JSON text into a tree of values and back. Parsing is recursive descent over one cursor: a
 * value reads its nested values through the same method, and a failure at any depth passes up as
 * an empty optional, so no partial tree comes out. Writing walks the tree recursively and appends
 * to one string. The accessors let callers probe a tree without exceptions, giving null or an
 * empty optional when the kind does not match.
 */
#include "fakes/wifidisk/FakeJson.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace fakejson {

// Null means either that this is not an object or that the key is absent. Members are searched in
// order, so the first of duplicate keys wins. The pointer refers into this tree and must not
// outlive it.
const Value* Value::member(std::string_view key) const {
  if (const Object* o = object())
    for (const auto& [name, value] : *o)
      if (name == key) return &value;
  return nullptr;
}

// Doubles are not converted: 3 parses as an integer, but 3.0 gives an empty optional.
std::optional<int64_t> Value::integer() const {
  if (auto* i = std::get_if<int64_t>(&data)) return *i;
  return std::nullopt;
}

const std::string* Value::string() const { return std::get_if<std::string>(&data); }
const Array* Value::array() const { return std::get_if<Array>(&data); }
const Object* Value::object() const { return std::get_if<Object>(&data); }

namespace {

// A failed read does not restore the cursor or the depth, so a Reader is of no further use after a
// failure.
struct Reader {
  std::string_view text;
  size_t at = 0;
  int depth = 0;

  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  // Skips blanks even when the character does not match, which is why callers need not skip them
  // before punctuation.
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Does not skip blanks itself; value() has already done so. The cursor moves only on a full
  // match, so the next word can be tried at the same place.
  bool word(std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }

  // Bytes other than quotes and backslashes are copied unchanged, so UTF-8 text passes through.
  // Text that ends before the closing quote is a failure.
  std::optional<std::string> str() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= text.size()) return std::nullopt;
      const char e = text[at++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at + 4 > text.size()) return std::nullopt;
          const unsigned code = unsigned(std::strtoul(std::string(text.substr(at, 4)).c_str(), nullptr, 16));
          at += 4;
          // Enough for the fake: the basic plane, no surrogate pairs.
          if (code < 0x80) {
            out += char(code);
          } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
          } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Value> value() {
    // Limits the recursion so that deep nesting cannot exhaust the stack: 64 levels are read, the
    // 65th fails.
    if (++depth > 64) return std::nullopt;
    blanks();
    std::optional<Value> result;
    if (at >= text.size()) {
      result = std::nullopt;
    } else if (text[at] == '{') {
      ++at;
      Object o;
      // Empty objects are settled here, because the loop demands a key after the brace and after
      // each comma. A trailing comma therefore fails.
      if (!take('}')) {
        do {
          auto key = str();
          if (!key || !take(':')) return std::nullopt;
          auto v = value();
          if (!v) return std::nullopt;
          o.emplace_back(std::move(*key), std::move(*v));
        } while (take(','));
        if (!take('}')) return std::nullopt;
      }
      result = Value(std::move(o));
    } else if (text[at] == '[') {
      ++at;
      Array a;
      if (!take(']')) {
        do {
          auto v = value();
          if (!v) return std::nullopt;
          a.push_back(std::move(*v));
        } while (take(','));
        if (!take(']')) return std::nullopt;
      }
      result = Value(std::move(a));
    } else if (text[at] == '"') {
      if (auto s = str()) result = Value(std::move(*s));
    } else if (word("true")) {
      result = Value(true);
    } else if (word("false")) {
      result = Value(false);
    } else if (word("null")) {
      result = Value(nullptr);
    } else {
      const size_t start = at;
      while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                  text[at] == '+' || text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
        ++at;
      const std::string number(text.substr(start, at - start));
      // No number characters at all means that the text starts no known kind of value, including
      // the "]" after a trailing comma.
      if (number.empty()) return std::nullopt;
      // Without a point or exponent the number stays an integer, so large ids keep all their
      // digits. Beyond the 64-bit range strtoll clamps to the nearest limit.
      if (number.find_first_of(".eE") == std::string::npos) {
        result = Value(int64_t(std::strtoll(number.c_str(), nullptr, 10)));
      } else {
        Value v;
        // Assigned directly because Value has no constructor for double, and the bool and integer
        // ones would make the call ambiguous.
        v.data = std::strtod(number.c_str(), nullptr);
        result = v;
      }
    }
    --depth;
    return result;
  }
};

void writeString(const std::string& s, std::string& out) {
  out += '"';
  for (const char c : s) {
    // Where char is signed, UTF-8 bytes are negative and would be taken for control characters
    // without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Adds no blanks and keeps members in their stored order. Doubles go through to_string with six
// decimals, so 0.5 is written as 0.500000.
void writeValue(const Value& value, std::string& out) {
  if (std::holds_alternative<std::nullptr_t>(value.data)) out += "null";
  else if (auto* b = std::get_if<bool>(&value.data)) out += *b ? "true" : "false";
  else if (auto* i = std::get_if<int64_t>(&value.data)) out += std::to_string(*i);
  else if (auto* d = std::get_if<double>(&value.data)) out += std::to_string(*d);
  else if (auto* s = value.string()) writeString(*s, out);
  else if (auto* a = value.array()) {
    out += '[';
    for (size_t n = 0; n < a->size(); ++n) {
      if (n) out += ',';
      writeValue((*a)[n], out);
    }
    out += ']';
  } else if (auto* o = value.object()) {
    out += '{';
    for (size_t n = 0; n < o->size(); ++n) {
      if (n) out += ',';
      writeString((*o)[n].first, out);
      out += ':';
      writeValue((*o)[n].second, out);
    }
    out += '}';
  }
}

}  // namespace

// The whole text must be one value with nothing but blanks around it: "1 2" stops at the 2 and is
// refused, as is empty text.
std::optional<Value> parse(std::string_view text) {
  Reader reader{text};
  auto value = reader.value();
  reader.blanks();
  if (!value || reader.at != text.size()) return std::nullopt;
  return value;
}

std::string write(const Value& value) {
  std::string out;
  writeValue(value, out);
  return out;
}

}  // namespace fakejson
