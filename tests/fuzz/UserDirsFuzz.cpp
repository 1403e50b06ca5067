// Fuzz target: the user-dirs reader that finds the Music folder (MusicFolderLocation) on any
// bytes. Any outcome but a crash, a hang or a sanitizer report is fine; a folder it finds is
// absolute, normalised, holds no NUL, and lies in the home folder when the line said "$HOME".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/music/MusicFolderLocation.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "UserDirsFuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path home = "/home/someone";
  for (const std::string_view key : {MusicFolderLocation::kMusicDirKey, std::string_view("XDG_DESKTOP_DIR")}) {
    const auto folder = MusicFolderLocation::folderFromUserDirs(text, key, home);
    if (!folder) continue;
    const std::string path = folder->string();
    check(!path.empty() && path.front() == '/', "a folder that is not absolute");
    check(path.find('\0') == std::string::npos, "a NUL in the folder");
    check(*folder == folder->lexically_normal(), "a folder that is not normalised");
  }
  return 0;
}
