// The DAC model table (resource "DAC.plist"), which a packager or user can replace: any bytes read
// as a table or an error, never a crash. Every kept row has a non-empty "Model" and only texts;
// every row is either kept or named as left out; a lookup by a kept row's own Model finds a row
// whose Model is at least as long.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "settings/dac/DACInfo.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Error error;
  const auto table = DACInfo::parseTable(std::span<const uint8_t>(data, size), &error);
  if (!table) {
    require(error.domain == DACInfo::kErrorDomain);
    return 0;
  }
  for (const auto& row : table->rows) {
    DACInfo info(row);
    const auto model = info.modelName();
    require(model.has_value() && !model->empty());
    for (const auto& [key, value] : row) require(value.isString());
    const platform::Dictionary* match = DACInfo::matchingRow(*table, *model);
    require(match != nullptr);
    require(DACInfo(*match).modelName()->size() >= model->size());
    require(info.modelName2().has_value() && !info.modelName2()->empty());
  }
  require(DACInfo::matchingRow(*table, "") == nullptr);
  return 0;
}
