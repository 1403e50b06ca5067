#include "library/metadata/LRCParser.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr size_t kTimeTagBytes = 10;  // "[mm:ss.xx]"
// Each tag repeats its line's text, so a long line of many tags would multiply into a text
// of gigabytes; lyrics that would grow past this are kept as they are instead.
constexpr size_t kMaxTextBytes = size_t(16) << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The time in milliseconds of a "[mm:ss.xx]" tag at the start of `s`, or -1.
int32_t timeTagAt(std::string_view s) {
  if (s.size() < kTimeTagBytes) return -1;
  if (s[0] != '[' || s[3] != ':' || s[6] != '.' || s[9] != ']') return -1;
  for (size_t k : {1, 2, 4, 5, 7, 8}) {
    if (!isDigit(s[k])) return -1;
  }
  auto two = [&](size_t k) { return (s[k] - '0') * 10 + (s[k + 1] - '0'); };
  return two(1) * 60000 + two(4) * 1000 + two(7) * 10;
}

// The lines of the text with CR LF and lone CR read as LF; a line end at the very end
// starts no further line.
std::vector<std::string_view> splitLines(std::string_view text, std::string& normalized) {
  normalized.clear();
  normalized.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized.push_back(text[i]);
    }
  }
  std::vector<std::string_view> lines;
  std::string_view rest(normalized);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(rest);
      break;
    }
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

LRCParser::LRCParser(std::string source) : _source(std::move(source)) {}

bool LRCParser::parse() {
  try {
    return scan();
  } catch (...) {  // memory ran out: not timed lyrics, the value is kept as it is
    return false;
  }
}

bool LRCParser::scan() {
  std::string normalized;
  const std::vector<std::string_view> lines = splitLines(_source, normalized);

  bool anyText = false;
  for (const std::string_view line : lines) {
    if (line.empty()) continue;
    anyText = true;
    if (line[0] != '[' || line.find(']', 1) == std::string_view::npos) return false;
  }

  struct Timed {
    int32_t ms;
    std::string_view text;
  };
  std::vector<Timed> timed;
  size_t textBytes = 0;
  for (const std::string_view line : lines) {
    std::vector<int32_t> times;
    size_t textStart = 0;
    size_t i = 0;
    while (i + kTimeTagBytes <= line.size()) {
      // Every tag starts with "[": jump between them.
      const size_t open = line.find('[', i);
      if (open == std::string_view::npos) break;
      const int32_t ms = timeTagAt(line.substr(open));
      if (ms >= 0) {
        times.push_back(ms);
        i = open + kTimeTagBytes;
        textStart = i;
      } else {
        i = open + 1;
      }
    }
    if (times.empty()) continue;
    const std::string_view text = line.substr(textStart);
    for (const int32_t ms : times) {
      timed.push_back({ms, text});
      textBytes += text.size() + 1;
      if (textBytes > kMaxTextBytes) return false;
    }
  }
  // Bracketed lines without any time ("[Instrumental]", "[ar:...]" alone) are not timed lyrics:
  // parsing them would leave an empty text in place of the value.
  if (anyText && timed.empty()) return false;

  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
  std::vector<LyricsData> entries;
  entries.reserve(timed.size());
  std::string text;
  text.reserve(textBytes);
  for (size_t k = 0; k < timed.size(); ++k) {
    if (k > 0) text.push_back('\n');
    text += timed[k].text;
    entries.emplace_back(timed[k].ms, std::string(timed[k].text));
  }
  _entries = std::move(entries);
  _text = std::move(text);
  return true;
}
