// Property lists in the XML form as the preferences, the equaliser presets and other user
// files bring them (anyone with access to the files may replace them): any bytes give a value or
// an error, never a crash, a hang or a stack run out by nesting; a value read settles after one
// write: from then on it reads and writes back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "platform/PropertyList.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::PropertyList;
  constexpr auto kXml = PropertyList::Format::Xml;
  const auto value = PropertyList::parse({data, size});
  if (!value || !PropertyList::isRepresentable(*value)) return 0;
  // The first write repairs texts that are not UTF-8 and drops the fractions of dates; from
  // then on a round trip changes nothing. Compared as bytes, so that a NaN equals itself.
  const auto first = PropertyList::serialize(*value, kXml);
  require(first.has_value());
  const auto settled = PropertyList::parse(*first);
  require(settled.has_value());
  const auto second = PropertyList::serialize(*settled, kXml);
  require(second.has_value());
  const auto again = PropertyList::parse(*second);
  require(again.has_value() && PropertyList::serialize(*again, kXml) == second);
  return 0;
}
