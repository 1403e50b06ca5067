// The folder walk of a library build: every file below a root folder, depth first, each folder
// where it is met and its entries in the order the file system lists them. Names are kept
// exactly as found (never renamed or normalised). A link to a folder is followed unless that
// folder (by device and inode) was met before in the walk, so a link to a parent ends there.
// The excluded sub-folder of the root (a whole name component), entries that are neither
// folders nor regular files, names that are not UTF-8, and links that lead into the kernel's
// own file systems (/proc, /sys and the like) are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class DocumentFolderSearch {
 public:
  // A file's modification time (whole seconds since 1970) and size as the walk found them;
  // size -1 when the file could not be examined.
  struct FileStamp {
    int64_t modified = 0;
    int64_t size = -1;
  };
  struct Result {
    std::vector<std::string> paths;  // full paths: the root's text, "/", the relative name
    // Parallel to paths. Files are examined while their folder is listed (a name looked up in
    // an open folder, not a whole path), so a build that only compares them with its rows
    // needs no look of its own.
    std::vector<FileStamp> stamps;
    size_t nonUtf8Names = 0;         // entries left out because their name is not UTF-8
    size_t unreadableFolders = 0;    // folders that could not be listed
  };

  // Nothing (no paths) when the root cannot be listed.
  static Result search(const std::filesystem::path& root, std::string_view excludedFolderName);

  // Whether a path relative to the root ("/Inbox/a.flac") is the excluded folder or lies in
  // it; never for an empty folder name.
  static bool isInExcludedFolder(std::string_view relativePath,
                                 std::string_view excludedFolderName);
  static bool isUtf8(std::string_view text);
  // Whether the path lies on one of the kernel's own file systems (proc, sysfs, debugfs ...):
  // its files are no songs, some block a reader for good (/proc/kmsg), and /proc/self/root
  // leads to the whole machine. False when the path cannot be examined.
  static bool isOnKernelFileSystem(const char* path);
};
