#include "library/build/DocumentFolderSearch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  friend bool operator<(const FolderIdentity& a, const FolderIdentity& b) {
    return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
  }
};

struct Entry {
  std::string name;
  unsigned char type;
  DocumentFolderSearch::FileStamp stamp;  // of a regular file
};

DocumentFolderSearch::FileStamp stampOf(const struct stat& st) {
  return {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_size)};
}

class Walk {
 public:
  Walk(std::string_view excluded, DocumentFolderSearch::Result& result)
      : excluded_(excluded), result_(result) {}

  // `path` is a folder already known to exist; `depth` 0 is the root.
  void folder(const std::string& path, int depth) {
    std::vector<Entry> entries;
    // The listing is read whole and closed before going down, so a deep tree holds one
    // directory handle at a time.
    if (!list(path, entries)) {
      ++result_.unreadableFolders;
      result_.unreadableFolderPaths.push_back(path.empty() ? "/" : path);
      return;
    }
    for (const Entry& entry : entries) {
      if (!DocumentFolderSearch::isUtf8(entry.name)) {
        ++result_.nonUtf8Names;
        std::fprintf(stderr, "Library build: a name in %s is not UTF-8; left out\n",
                     path.c_str());
        continue;
      }
      if (depth == 0 && !excluded_.empty() && entry.name == excluded_) continue;
      std::string full = path;
      full += '/';
      full += entry.name;
      unsigned char type = entry.type;
      struct stat st {};
      if (type == DT_UNKNOWN || type == DT_LNK || type == DT_DIR) {
        // Links count as what they point at; a dangling link is nothing.
        if (::stat(full.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        // Only a link can leave the root's file system for the kernel's.
        if (entry.type != DT_DIR && type != DT_UNKNOWN &&
            DocumentFolderSearch::isOnKernelFileSystem(full.c_str()))
          continue;
      }
      if (type == DT_DIR) {
        // A link to a folder of the root's own tree is left to the walk, which meets that
        // folder where it lies: its songs keep their real paths whichever comes first.
        if (entry.type != DT_DIR && leadsIntoRoot(full)) continue;
        if (!visited_.insert({st.st_dev, st.st_ino}).second) continue;
        folder(full, depth + 1);
      } else if (type == DT_REG) {
        result_.paths.push_back(std::string_view(full).substr(result_.paths.prefix().size()));
        // A link's target was examined above; a plain file while its folder was listed.
        result_.stamps.push_back(entry.type == DT_REG ? entry.stamp : stampOf(st));
      }
    }
  }

  bool enterRoot(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    visited_.insert({st.st_dev, st.st_ino});
    if (char* real = ::realpath(root.empty() ? "/" : root.c_str(), nullptr)) {
      realRoot_ = real;
      std::free(real);
    }
    return true;
  }

 private:
  static bool list(const std::string& path, std::vector<Entry>& entries) {
    DIR* dir = ::opendir(path.empty() ? "/" : path.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      DocumentFolderSearch::FileStamp stamp;
      struct stat st {};
      if (entry->d_type == DT_REG && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 &&
          S_ISREG(st.st_mode))
        stamp = stampOf(st);
      entries.push_back({std::string(name), entry->d_type, stamp});
    }
    ::closedir(dir);
    return true;
  }

  // Whether `path` is a link whose folder lies inside the root (the root itself included).
  bool leadsIntoRoot(const std::string& path) const {
    struct stat link {};
    if (realRoot_.empty() || ::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    const std::string_view target(real);
    const bool inside = realRoot_ == "/" ||
                        (target.substr(0, realRoot_.size()) == realRoot_ &&
                         (target.size() == realRoot_.size() || target[realRoot_.size()] == '/'));
    std::free(real);
    return inside;
  }

  std::string excluded_;
  std::string realRoot_;
  DocumentFolderSearch::Result& result_;
  std::set<FolderIdentity> visited_;
};

}  // namespace

DocumentFolderSearch::Result DocumentFolderSearch::search(const std::filesystem::path& root,
                                                          std::string_view excludedFolderName) {
  std::string rootText = root.string();
  while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
  Result result{.paths = PathBlock(rootText == "/" ? std::string() : rootText), .stamps = {},
                .unreadableFolderPaths = {}};
  Walk walk(excludedFolderName, result);
  if (rootText.empty() || !walk.enterRoot(rootText)) return result;
  walk.folder(result.paths.prefix(), 0);
  return result;
}

bool DocumentFolderSearch::isInExcludedFolder(std::string_view relativePath,
                                              std::string_view excludedFolderName) {
  if (excludedFolderName.empty()) return false;
  while (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
  if (relativePath.substr(0, excludedFolderName.size()) != excludedFolderName) return false;
  return relativePath.size() == excludedFolderName.size() ||
         relativePath[excludedFolderName.size()] == '/';
}

bool DocumentFolderSearch::isOnKernelFileSystem(const char* path) {
  struct statfs info {};
  if (::statfs(path, &info) != 0) return false;
  // The magic numbers of <linux/magic.h>.
  static constexpr unsigned long kKernelFileSystems[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x62656570,  // configfs
      0xde5e81e4,  // efivarfs
      0xcafe4a11,  // bpf
      0x6165676c,  // pstore
      0x1cd1,      // devpts
  };
  const auto type = static_cast<unsigned long>(info.f_type);
  for (const unsigned long kernel : kKernelFileSystems)
    if (type == kernel) return true;
  return false;
}

bool DocumentFolderSearch::isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}
