/*
 * Turns a received listing into the one shown. dm_file_sort_adapter splits the nodes into files
 * and folders, sorts pointers to them with dm_file_compare, and copies the visible ones into a new
 * record through add_file_to_list. The old list is emptied on both return paths, so callers must
 * go on with the returned record.
 */
#include "wifidisk/listing/SortAdapter.h"

#include <algorithm>
#include <cstring>

#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Compares instead of subtracting, since a difference of unsigned 64-bit values would wrap.
template <typename T>
int signOfDifference(T b, T a) {
  return b > a ? 1 : (b < a ? -1 : 0);
}

int sign(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

}  // namespace

int dm_file_compare(const FileNode& a, const FileNode& b, const ListingSettings& settings) {
  int d = 0;
  switch (settings.sort_type) {
    case 0: d = signOfDifference(b.time, a.time); break;
    case 1: d = signOfDifference(b.size, a.size); break;
    case 2: d = sign(std::strcmp(b.nameKey.c_str(), a.nameKey.c_str())); break;
    default: d = 0; break;
  }
  // Settles ties, and is the whole order when sort_type is none of 0, 1 and 2.
  if (d == 0) d = sign(std::strcmp(b.name.c_str(), a.name.c_str()));
  // Head insertion in dm_file_sort_adapter turns this order round. For times 10 and 20 with
  // sort_reverse 0, d is 1 and the result -1, so 10 is pushed first and ends up behind 20: the
  // newest is listed first.
  return settings.sort_reverse != 0 ? d : -d;
}

FileListRecord dm_file_sort_adapter(FileListRecord& old, int orderKind, const ListingSettings& settings) {
  FileListRecord sorted;
  sorted.count = old.count;
  sorted.totalCount = old.totalCount;
  sorted.pageTotal = old.pageTotal;
  sorted.pageSize = old.pageSize;
  // A reply that says it holds nothing lists nothing, whatever entries came with it.
  if (old.count == 0 || old.nodes.empty()) {
    old.nodes.clear();
    DM_DEBUG("no files");
    return sorted;
  }
  old.nodes.front().orderKind = orderKind;

  std::vector<const FileNode*> files;
  std::vector<const FileNode*> folders;
  // The pointers refer into old.nodes, which must stay unchanged until both groups are copied. A
  // node whose folder value is neither 0 nor 1 joins no group and is dropped.
  for (const FileNode& node : old.nodes) {
    if (node.folder == 0) files.push_back(&node);
    else if (node.folder == 1) folders.push_back(&node);
  }
  DM_DEBUG("dfiles = %zu,nfiles = %zu", folders.size(), files.size());
  const auto before = [&](const FileNode* a, const FileNode* b) { return dm_file_compare(*a, *b, settings) < 0; };
  const auto addGroup = [&](std::vector<const FileNode*>& group) {
    std::sort(group.begin(), group.end(), before);
    for (const FileNode* node : group) {
      if (settings.hide_type != 1 && node->hidden) continue;
      add_file_to_list(sorted.nodes, node->name, node->size, node->time, node->folder, node->path, node->uuid,
                       node->hidden);
    }
  };
  // Each copy goes to the head, so the folders added last come first and each group reverses.
  addGroup(files);
  addGroup(folders);
  old.nodes.clear();
  return sorted;
}
