// A sub-folder of a Documents folder, listed by the library's folder browser between the
// songs of that folder. It stands in a song list as a song row would (wrapped in a
// DocumentItem) and is never stored in the database.
#pragma once

#include <string>

#include "library/db/SongItemData.h"

class DirectoryItemData : public SongItemData {
 public:
  DirectoryItemData() = default;
  explicit DirectoryItemData(std::string relativePath) : relativePath(std::move(relativePath)) {}

  // The Documents folder's path followed by the relative path.
  std::string fullPath() const;
  // The last component of the relative path, every ":" shown as "/" (the file system keeps
  // a "/" typed in a folder name as ":").
  std::string dirName() const;
  std::string titleText() const { return dirName(); }
  bool isDirectoryItem() const { return true; }

  std::string relativePath;  // relative to the Documents folder
};
