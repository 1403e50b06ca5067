// Fuzz target: what the renderer HTTP server reads from a request before it opens anything, the
// request target (split and percent-decoded) and the Range header (resolved against a length).
// Input: the target, a newline, the Range header, a newline, the body length in decimal (5000
// when absent). Whatever the input: no component can climb out or hide a separator, each
// component survives encoding and decoding, and every range lies inside the body, apart from the
// others and after them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "playback/server/HTTPByteRanges.h"
#include "playback/server/HTTPRequestPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\n');
  std::string_view target = input.substr(0, first);
  std::string_view rest = first == std::string_view::npos ? std::string_view{} : input.substr(first + 1);
  size_t second = rest.find('\n');
  std::string_view range = rest.substr(0, second);
  uint64_t length = 5000;
  if (second != std::string_view::npos) {
    std::string lengthText(rest.substr(second + 1, 19));
    length = std::strtoull(lengthText.c_str(), nullptr, 10);
  }

  if (auto components = HTTPRequestPath::componentsOfTarget(target)) {
    for (const std::string& component : *components) {
      if (component.empty() || component == "." || component == "..") std::abort();
      if (component.find('/') != std::string::npos || component.find('\0') != std::string::npos) std::abort();
      auto again = HTTPRequestPath::componentsOfTarget(std::string("/").append(HTTPRequestPath::encodedSegment(component)));
      if (!again || again->size() != 1 || again->front() != component) std::abort();
    }
  }

  auto resolved = HTTPByteRanges::resolve(range, length);
  using Kind = HTTPByteRanges::Resolved::Kind;
  if (resolved.kind != Kind::Ranges && !resolved.ranges.empty()) std::abort();
  if (resolved.kind == Kind::Ranges && resolved.ranges.empty()) std::abort();
  if (resolved.ranges.size() > HTTPByteRanges::kMaxRanges) std::abort();
  for (size_t i = 0; i < resolved.ranges.size(); ++i) {
    const auto& r = resolved.ranges[i];
    if (r.length == 0 || r.offset >= length || r.length > length - r.offset) std::abort();
    // Coalesced: ascending, with a gap between neighbours, so no byte goes out twice.
    if (i > 0 && resolved.ranges[i - 1].offset + resolved.ranges[i - 1].length >= r.offset) std::abort();
  }
  return 0;
}
