#include "platform/Paths.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

// The clone's resources folder (a generated source of the platform's).
extern const char kOrvaloResourcesDir[];

namespace platform {
namespace {

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

fs::path userHome() {
  if (const char* home = nonEmptyEnv("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path created(fs::path dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// A folder that is really ours: a directory (not a link) owned by this user.
bool isOwnPrivateFolder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

fs::path Paths::home() {
  if (const char* home = nonEmptyEnv("ORVALO_HOME")) return created(home);
  // The XDG rules say a relative $XDG_DATA_HOME is invalid and to be ignored.
  if (const char* data = nonEmptyEnv("XDG_DATA_HOME"); data && data[0] == '/')
    return created(fs::path(data) / "orvalo");
  return created(userHome() / ".local" / "share" / "orvalo");
}

fs::path Paths::documents() { return created(home() / "Documents"); }

fs::path Paths::caches() {
  fs::path dir;
  if (const char* home = nonEmptyEnv("ORVALO_HOME"))
    dir = fs::path(home) / "Caches";
  else if (const char* cache = nonEmptyEnv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    dir = fs::path(cache) / "orvalo";
  else
    dir = userHome() / ".cache" / "orvalo";
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
  }
  return dir;
}

fs::path Paths::temporary() {
  const char* tmp = nonEmptyEnv("TMPDIR");
  return temporaryIn(tmp ? fs::path(tmp) : fs::path("/tmp"));
}

fs::path Paths::temporaryIn(const fs::path& base) {
  fs::path dir = base / ("orvalo-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  if (isOwnPrivateFolder(dir)) {
    ::chmod(dir.c_str(), 0700);
    return dir;
  }
  // Someone else holds the well-known name in a shared folder: use a fresh private one instead
  // of trusting theirs, one per process and base folder.
  static std::mutex mutex;
  static fs::path fallbackBase, fallback;
  std::lock_guard lock(mutex);
  if (fallback.empty() || fallbackBase != base || !isOwnPrivateFolder(fallback)) {
    std::string pattern = (base / ("orvalo-" + std::to_string(::getuid()) + "-XXXXXX")).native();
    if (::mkdtemp(pattern.data())) {
      fallback = pattern;
      fallbackBase = base;
    }
  }
  return fallback;
}

bool Paths::isOutOfOthersReach(const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) return false;
  for (fs::path step = resolved;; step = step.parent_path()) {
    struct stat st {};
    if (::lstat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0) return false;
    // In a sticky folder only an entry's owner (or the folder's) may rename it.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
    if (step == step.parent_path()) return true;
  }
}

fs::path Paths::resources() {
  if (const char* resources = nonEmptyEnv("ORVALO_RESOURCES")) return resources;
  // An installed program keeps its resources in share/orvalo beside its bin/ folder; a program
  // in the build tree reads the source tree's.
  static const fs::path installed = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : installedResources(exe);
  }();
  if (!installed.empty()) return installed;
  return kOrvaloResourcesDir;
}

fs::path Paths::installedResources(const fs::path& program) {
  std::error_code ec;
  const fs::path candidate = program.parent_path().parent_path() / "share" / "orvalo" / "resources";
  return fs::is_directory(candidate, ec) ? candidate : fs::path();
}

}  // namespace platform
