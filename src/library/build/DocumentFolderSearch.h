// The folder walk of a library build: every file below a root folder, depth first, each folder
// where it is met and its entries in the order the file system lists them. Names are kept
// exactly as found (never renamed or normalised: a rename to the decomposed form would move the
// user's files under the user's other programs; the file system here keeps names as bytes). A link to a folder inside the root is not
// followed: the walk meets that folder at its own path, so its files are listed once, under
// the path that stays when the link goes. A link to a folder elsewhere is followed unless that
// folder (by device and inode) was met before in the walk.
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

// Paths held as one block of text: a prefix they share (a folder's path) and each one's
// remainder. A folder of many files costs a few bytes beside the names, where a string per
// path costs an allocation and about a hundred bytes more.
class PathBlock {
 public:
  explicit PathBlock(std::string prefix = {}) : prefix_(std::move(prefix)) {}

  // Adds the path made of the prefix and `remainder`.
  void push_back(std::string_view remainder) {
    text_.append(remainder);
    ends_.push_back(text_.size());
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  const std::string& prefix() const { return prefix_; }
  std::string_view remainder(size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  // The whole path.
  std::string operator[](size_t i) const {
    std::string path = prefix_;
    path += remainder(i);
    return path;
  }
  std::vector<std::string> toVector() const {
    std::vector<std::string> paths;
    paths.reserve(size());
    for (size_t i = 0; i < size(); ++i) paths.push_back((*this)[i]);
    return paths;
  }

 private:
  std::string prefix_;
  std::string text_;
  std::vector<size_t> ends_;
};

class DocumentFolderSearch {
 public:
  // A file's modification time (whole seconds since 1970) and size as the walk found them;
  // size -1 when the file could not be examined.
  struct FileStamp {
    int64_t modified = 0;
    int64_t size = -1;
  };
  struct Result {
    // Full paths: the root's text (none for "/") as the prefix, then "/" and the relative name.
    PathBlock paths;
    // Parallel to paths. Files are examined while their folder is listed (a name looked up in
    // an open folder, not a whole path), so a build that only compares them with its rows
    // needs no look of its own.
    std::vector<FileStamp> stamps;
    size_t nonUtf8Names = 0;         // entries left out because their name is not UTF-8
    size_t unreadableFolders = 0;    // folders that could not be listed
    std::vector<std::string> unreadableFolderPaths;  // their full paths, in walk order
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
