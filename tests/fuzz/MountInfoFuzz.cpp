// Fuzz target: the mount-table reader (MountInfo) on any bytes. Any outcome but a crash, a hang
// or a sanitizer report is fine; every entry it gives has an absolute mount point, and each
// field is no longer than the input it came from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "storage/removable/MountInfo.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "MountInfoFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const MountInfoEntry& entry : MountInfo::parse(text)) {
    check(!entry.mountPoint.empty() && entry.mountPoint.front() == '/', "a mount point that is not absolute");
    check(entry.mountPoint.size() <= size && entry.fsType.size() <= size && entry.source.size() <= size,
          "a field longer than the input");
  }
  check(MountInfo::unescape(text).size() <= size, "an unescaped text longer than its input");
  return 0;
}
