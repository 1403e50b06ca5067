// The kernel's per-process mount table (/proc/self/mountinfo, proc(5)): one line per mount,
// "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS",
// with space, tab, newline and backslash in paths written as octal escapes (\040).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountInfoEntry {
  int mountId = 0;
  int parentId = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;
  std::string mountPoint;
  std::string fsType;  // with its subtype for FUSE ("fuse.fusefat", "fuseblk")
  std::string source;
  std::string superOptions;
};

class MountInfo {
 public:
  // Every well-formed line, in the table's (mount) order; malformed lines are skipped.
  static std::vector<MountInfoEntry> parse(std::string_view text);
  // "\040" → " "; a backslash that does not start three octal digits stays.
  static std::string unescape(std::string_view field);
};
