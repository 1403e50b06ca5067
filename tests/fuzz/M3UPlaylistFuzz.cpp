// Fuzz target: the M3U playlist reader (M3UPlaylist) on any bytes. Any outcome but a crash, a
// hang or a sanitizer report is fine; a file that is read gives member lines without line
// ends, a file name that is one safe path component, and a text that reads back to the same
// name and stored paths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/playlist/M3UPlaylist.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "M3UPlaylistFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = M3UPlaylist::parse(bytes);
  if (!parsed) return 0;

  std::vector<std::string> stored;
  for (const M3UPlaylist::Entry& entry : parsed->entries()) {
    check(!entry.line.empty() && entry.line.find_first_of("\r\n") == std::string::npos,
          "a member line is empty or holds a line end");
    stored.push_back(M3UPlaylist::importPathForLine(entry.line));
    check(stored.back().front() == '/', "a stored path does not begin with a slash");
  }

  const std::string fileName = M3UPlaylist::fileName(parsed->name(), 7);
  check(fileName.size() <= M3UPlaylist::kMaxFileNameBytes &&
            fileName.find_first_of(std::string_view("/\0", 2)) == std::string::npos,
        "the file name is not one safe path component");

  size_t omitted = 0;
  const std::string text = M3UPlaylist::text(parsed->name(), stored, &omitted);
  const auto back = M3UPlaylist::parse(text);
  check(back.has_value(), "the written text does not read back");
  if (parsed->name().find(M3UPlaylist::kNameLinePrefix) == std::string::npos)
    check(back->name() == M3UPlaylist::nameAsWritten(parsed->name()), "the name does not read back");
  std::vector<std::string> kept;
  for (const std::string& path : stored)
    if (M3UPlaylist::lineForStoredPath(path)) kept.push_back(path);
  check(kept.size() + omitted == stored.size(), "omitted members are miscounted");
  std::vector<std::string> again;
  for (const M3UPlaylist::Entry& entry : back->entries()) again.push_back(M3UPlaylist::importPathForLine(entry.line));
  check(again == kept, "the stored paths do not read back");
  return 0;
}
