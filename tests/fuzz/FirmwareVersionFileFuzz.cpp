// The firmware version file, read from the network as JSON or as the text of a web page: any
// bytes give a file or none, never a crash; every part kept as verifiable has a size within the
// limit and a 64-digit lower-case digest; a version number, when there is one, fits three bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "settings/firmware/FirmwareVersionFile.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = FirmwareVersionFile::parse(std::span<const uint8_t>(data, size));
  if (!file) return 0;
  for (const FirmwarePartFile* part : {&file->firmware, &file->param, &file->data, &file->persist}) {
    if (part->size) require(*part->size > 0 && *part->size <= FirmwareVersionFile::kMaxPartBytes);
    if (part->sha256) {
      require(part->sha256->size() == 64);
      for (char c : *part->sha256) require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
  }
  if (const auto number = firmwareVersionNumber(file->displayVersion)) require(*number <= 0x00FFFFFFu);
  const auto decision = decideFirmwareCheck(file, file->displayName, "", 2);
  if (decision.kind == FirmwareUpdateKind::FourPart) require(firmwareVersionNumber(file->displayVersion).has_value());
  return 0;
}
