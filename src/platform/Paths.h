// The app's folders on a Linux desktop, following the XDG Base Directory layout:
// the home folder (user data), its Documents folder, the cache folder, a per-user temporary
// folder and the read-only resources folder. Each call reads the environment again, so a changed
// $ORVALO_HOME takes effect at once; folders are created on demand.
#pragma once

#include <filesystem>

namespace platform {

class Paths {
 public:
  // $ORVALO_HOME, else $XDG_DATA_HOME/orvalo, else ~/.local/share/orvalo.
  static std::filesystem::path home();
  // home()/Documents.
  static std::filesystem::path documents();
  // State the program can rebuild but that has to outlive a reboot (unlike temporary()):
  // $ORVALO_HOME/Caches when $ORVALO_HOME is set (everything of such a home stays inside it),
  // else $XDG_CACHE_HOME/orvalo, else ~/.cache/orvalo. Created with mode 0700 when missing.
  static std::filesystem::path caches();
  // A folder of this user's own (mode 0700) under $TMPDIR, else /tmp.
  static std::filesystem::path temporary();
  // The same under `base`; empty when none could be made there.
  static std::filesystem::path temporaryIn(const std::filesystem::path& base);
  // Whether no other user can rename `folder`, or a folder above it, away and put one of their own
  // in its place: `folder` and each folder up to /, as the file system resolves the path, belong
  // to this user or root and let nobody else write in them unless they are sticky.
  static bool isOutOfOthersReach(const std::filesystem::path& folder);
  // $ORVALO_RESOURCES, else share/orvalo/resources beside the bin/ folder of an installed
  // program, else the source tree's resources folder. Not created.
  static std::filesystem::path resources();
  // The resources of a program installed as PREFIX/bin/NAME: PREFIX/share/orvalo/resources when
  // that folder exists, else empty.
  static std::filesystem::path installedResources(const std::filesystem::path& program);
};

}  // namespace platform
