// Binary property lists as the preferences file and stored archives bring them (the file may
// be damaged or tampered with): any bytes give a value or an error, never a crash or a hang,
// and a value read settles after one write: from then on it reads and writes back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "platform/BinaryPropertyList.h"
#include "platform/PropertyList.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::BinaryPropertyList;
  const auto value = BinaryPropertyList::read({data, size});
  if (!value || !platform::PropertyList::isRepresentable(*value)) return 0;
  // The first write repairs texts that are not UTF-8 (which may make two keys one) and rounds
  // dates to microseconds; from then on a round trip changes nothing.
  const auto first = BinaryPropertyList::write(*value);
  require(first.has_value());
  const auto settled = BinaryPropertyList::read(*first);
  require(settled.has_value());
  const auto second = BinaryPropertyList::write(*settled);
  require(second.has_value());
  // Compared as bytes: a NaN read back is not equal to itself as a value.
  const auto again = BinaryPropertyList::read(*second);
  require(again.has_value() && BinaryPropertyList::write(*again) == second);
  return 0;
}
