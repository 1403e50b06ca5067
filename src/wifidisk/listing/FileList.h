// The lists a device's storage and folder replies fill: disk nodes and file nodes, each list
// growing at its head as the kit's does, and the name key by which names are ordered (the name
// with an upper-case first ASCII letter lowered, in GB2312, cut where a character has no GB2312 form).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kDmNameKeyBytes = 512;

struct DiskNode {
  uint64_t total = 0;  // KiB ("size")
  uint64_t free = 0;   // KiB ("avSize")
  std::string name;
  std::string path;
  std::string fileSystem;  // "fsType", or "UNKNOWN"
  int32_t diskType = 0;
  int32_t auth = 0;
};

struct FileNode {
  uint64_t size = 0;  // bytes; 0 for a folder
  uint64_t time = 0;  // seconds since 1970
  int8_t folder = 0;  // 1 folder, 0 file
  std::string name;
  std::string nameKey;  // GB2312 bytes, at most kDmNameKeyBytes - 1
  std::string path;
  std::string uuid;
  uint32_t count = 0;
  std::vector<std::string> imagePaths;
  uint8_t hidden = 0;
  int32_t orderKind = 0;
};

using DiskList = std::list<DiskNode>;
using FileNodeList = std::list<FileNode>;

struct FileListRecord {
  int32_t count = 0;  // the reply's "count", kept as reported
  int32_t totalCount = 0;
  int32_t pageTotal = 0;
  int32_t pageSize = 0;
  int32_t folderCount = 0;
  FileNodeList nodes;
};

int add_disk_to_list(DiskList& list, std::string_view name, std::string_view path, uint64_t total, uint64_t free,
                     int32_t diskType, int32_t auth, std::string_view fileSystem);
int destory_disk_list(DiskList& list);
void display_disk_dnode(const DiskList& list);
int add_file_to_list(FileNodeList& list, std::string_view name, uint64_t size, uint64_t time, int8_t folder,
                     std::string_view path, std::string_view uuid, int hidden);
int dm_file_list_release(FileNodeList& list);

// Converts UTF-8 to GB2312 into *output (at most outputSize - 1 bytes). -1 when not all of it
// converts; *output then holds the converted beginning.
int utf8togb2312(std::string_view text, std::string* output, size_t outputSize);
std::string dm_name_key(std::string_view name);
