/*
 * Converts the core's power, copy progress and function mask values into kit records. The function
 * flags hang on one table, kFunctionBits, which fromMask uses to set them and debugDescription
 * uses to print them, so both agree on names and order.
 */
#include "wifidisk/records/DMPMEventInfo.h"

// Filled by position: power_status must come first, as declared. Both members are int, so a swap
// would go unnoticed by the compiler.
DMPMPowerInfo DMPMPowerInfo::from(const DmPowerRecord& core) { return {core.power_status, core.power}; }

std::string DMPMPowerInfo::debugDescription() const {
  return KitDescription("DMPMPowerInfo", this).add("power_status", power_status).add("power", power).text();
}

DMPMCopyProgressInfo DMPMCopyProgressInfo::from(const DmCopyRecord& core) {
  DMPMCopyProgressInfo info;
  // The cast to unsigned wraps a negative number: -1 would arrive as 4294967295. The same holds
  // for curFiles below.
  info.copy_seq = uint32_t(core.seq);
  info.copy_status = core.status;
  info.total_progress = core.totalProgress;
  info.cur_progress = core.currentProgress;
  info.curFiles = uint32_t(core.currentFiles);
  info.nfiles = core.fileCount;
  info.cur_name = kitText(core.currentName);
  return info;
}

std::string DMPMCopyProgressInfo::debugDescription() const {
  return KitDescription("DMPMCopyProgressInfo", this)
      .add("copy_seq", copy_seq)
      .add("copy_status", copy_status)
      .add("total_progress", total_progress)
      .add("cur_progress", cur_progress)
      .add("curFiles", curFiles)
      .add("nfiles", nfiles)
      .add("cur_name", cur_name)
      .text();
}

namespace {

// One optional function: the name printed, the member set and its bit position in the mask.
struct FunctionBit {
  const char* name;
  bool DMPMFunctionInfo::*flag;
  int bit;
};

// Bit 6 has no row, so positions do not match row numbers from retreatSafelyAccess on; the bit
// must be given outright. A flag without a row would stay false and go unprinted. Bits must stay
// below 32, the width of the mask, for the shift to be defined.
constexpr FunctionBit kFunctionBits[] = {
    {"powerAccess", &DMPMFunctionInfo::powerAccess, 0},
    {"wifiAccess", &DMPMFunctionInfo::wifiAccess, 1},
    {"remoteapAccess", &DMPMFunctionInfo::remoteapAccess, 2},
    {"fileTypeAccess", &DMPMFunctionInfo::fileTypeAccess, 3},
    {"autoBackupAccess", &DMPMFunctionInfo::autoBackupAccess, 4},
    {"copyToAccess", &DMPMFunctionInfo::copyToAccess, 5},
    {"retreatSafelyAccess", &DMPMFunctionInfo::retreatSafelyAccess, 7},
    {"accessPasswordAccess", &DMPMFunctionInfo::accessPasswordAccess, 8},
    {"asynchronousDeleteAccess", &DMPMFunctionInfo::asynchronousDeleteAccess, 9},
    {"searchFileAccess", &DMPMFunctionInfo::searchFileAccess, 10},
    {"sequenceAccess", &DMPMFunctionInfo::sequenceAccess, 11},
    {"hideFileAccess", &DMPMFunctionInfo::hideFileAccess, 12},
    {"insertHideAPAccess", &DMPMFunctionInfo::insertHideAPAccess, 13},
    {"controlMountAccess", &DMPMFunctionInfo::controlMountAccess, 14},
    {"remoteAPIPAccess", &DMPMFunctionInfo::remoteAPIPAccess, 15},
    {"advancedSetAccess", &DMPMFunctionInfo::advancedSetAccess, 16},
    {"deleteListAccess", &DMPMFunctionInfo::deleteListAccess, 17},
};

}  // namespace

// Bits without a row are ignored. For example, mask 0x21 has bits 0 and 5 set, which turns on
// powerAccess and copyToAccess and leaves the other flags false.
DMPMFunctionInfo DMPMFunctionInfo::fromMask(uint32_t mask) {
  DMPMFunctionInfo info;
  for (const FunctionBit& entry : kFunctionBits) info.*entry.flag = (mask >> entry.bit) & 1u;
  return info;
}

std::string DMPMFunctionInfo::debugDescription() const {
  KitDescription text("DMPMFunctionInfo", this);
  for (const FunctionBit& entry : kFunctionBits) text.addFlag(entry.name, this->*entry.flag);
  return text.text();
}
