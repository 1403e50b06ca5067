/*
 * Turns a folder entry's relative path into its full path and its shown name: "/Jazz/AC:DC/" loses
 * its trailing slash, is cut to "AC:DC" and reads "AC/DC".
 */
#include "library/model/DirectoryItemData.h"

#include <algorithm>

#include "platform/Paths.h"

std::string DirectoryItemData::fullPath() const { return platform::Paths::documents().string() + relativePath; }

std::string DirectoryItemData::dirName() const {
  std::string_view path = relativePath;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
  std::replace(name.begin(), name.end(), ':', '/');
  return name;
}
