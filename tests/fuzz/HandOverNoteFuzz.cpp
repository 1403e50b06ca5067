// Fuzz target: the note of files handed over and not yet taken or told (InboxImport), on any
// bytes. Any outcome but a crash, a hang or a sanitizer report is fine; every path it still holds
// is absolute, and the note written anew from them reads as the same list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/InboxImport.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "HandOverNoteFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> noted = InboxImport::notedPaths(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string again;
  for (const std::string& path : noted) {
    check(!path.empty() && path[0] == '/', "a path that is not absolute");
    check(path.find('\0') == std::string::npos, "a path holding a NUL");
    again.append("+").append(path).push_back('\0');
  }
  check(InboxImport::notedPaths(again) == noted, "a note that does not read again as itself");
  return 0;
}
