// The firmware version file, read from the network as JSON or as the text of a web page: any
// bytes give a file or none, never a crash; every part kept as verifiable has a size within the
// limit and a 64-digit lower-case digest; a version number, when there is one, fits three bytes.
// The size cap: a file padded with spaces up to the cap reads the same, one space more is
// refused, and so is the input repeated past the cap, whatever it holds (fuzzed inputs are far
// shorter than the cap).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "settings/firmware/FirmwareVersionFile.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool samePart(const FirmwarePartFile& a, const FirmwarePartFile& b) {
  return a.url == b.url && a.size == b.size && a.sha256 == b.sha256;
}

bool sameFile(const FirmwareVersionFile& a, const FirmwareVersionFile& b) {
  return a.displayName == b.displayName && a.displayVersion == b.displayVersion && samePart(a.firmware, b.firmware) &&
         samePart(a.param, b.param) && samePart(a.data, b.data) && samePart(a.persist, b.persist);
}

void checkFile(const FirmwareVersionFile& file) {
  for (const FirmwarePartFile* part : {&file.firmware, &file.param, &file.data, &file.persist}) {
    if (part->size) require(*part->size > 0 && *part->size <= FirmwareVersionFile::kMaxPartBytes);
    if (part->sha256) {
      require(part->sha256->size() == 64);
      for (char c : *part->sha256) require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
  }
  if (const auto number = firmwareVersionNumber(file.displayVersion)) require(*number <= 0x00FFFFFFu);
  const auto decision = decideFirmwareCheck(file, file.displayName, "", 2);
  if (decision.kind == FirmwareUpdateKind::FourPart) require(firmwareVersionNumber(file.displayVersion).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = FirmwareVersionFile::parse(std::span<const uint8_t>(data, size));
  if (file) checkFile(*file);
  require(size <= FirmwareVersionFile::kMaxFileBytes || !file);
  if (size == 0 || size > FirmwareVersionFile::kMaxFileBytes) return 0;
  std::vector<uint8_t> longer(FirmwareVersionFile::kMaxFileBytes + 1);
  for (size_t at = 0; at < longer.size(); at += size) std::memcpy(&longer[at], data, std::min(size, longer.size() - at));
  require(!FirmwareVersionFile::parse(longer));
  if (!file) return 0;
  std::copy(data, data + size, longer.begin());
  std::fill(longer.begin() + ptrdiff_t(size), longer.end(), uint8_t(' '));
  require(!FirmwareVersionFile::parse(longer));
  longer.pop_back();
  const auto padded = FirmwareVersionFile::parse(longer);
  require(padded && sameFile(*padded, *file));
  return 0;
}
