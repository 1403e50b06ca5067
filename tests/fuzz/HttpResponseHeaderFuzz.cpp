// Fuzz target: the HTTP response header reader (OvHttpResponseHeader) over any bytes, cut
// into lines at each LF as a transfer hands them over. Whatever the input, the fields it
// reports must be consistent: a range it reports lies inside its total.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/net/OvHttpResponseHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  OvHttpResponseHeader header;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    end = end == std::string_view::npos ? input.size() : end + 1;
    header.addLine(input.substr(start, end - start));
    const uint64_t first = header.rangeFirst(), last = header.rangeLast(), total = header.rangeTotal();
    if ((first == OvHttpResponseHeader::kNone) != (last == OvHttpResponseHeader::kNone)) std::abort();
    if (first != OvHttpResponseHeader::kNone && last < first) std::abort();
    if (first != OvHttpResponseHeader::kNone && total != OvHttpResponseHeader::kNone && last >= total) std::abort();
    if (header.status() < 0 || header.status() > 999) std::abort();
    start = end;
  }
  return 0;
}
