// The alarm and off-timer records as the next start reads them from the user defaults (keyed
// archives in a preferences file that may be damaged or edited by hand): any bytes give a record
// or none, never a crash; a record read is in range and archives again to itself.
#include <cstdint>
#include <cstdlib>

#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"
#include "platform/KeyedArchive.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto root = platform::KeyedArchive::unarchive(std::span<const uint8_t>(data, size));
  if (!root) return 0;
  if (auto alarm = AlarmItemData::fromArchiveObject(*root)) {
    require(alarm->hour() >= 0 && alarm->hour() <= 23 && alarm->minute() >= 0 && alarm->minute() <= 59);
    require(AlarmItemData::fromArchiveObject(alarm->archiveObject()) == *alarm);
  }
  if (auto offTimer = OffTimerItemData::fromArchiveObject(*root)) {
    require(offTimer->timeInterval() >= 0 && offTimer->timeInterval() < 86400);
    require(OffTimerItemData::fromArchiveObject(offTimer->archiveObject()) == *offTimer);
  }
  return 0;
}
