/*
 * Builds the disk and file lists and the keys that file names sort by. Both add functions push at
 * the head, so a list reads in the reverse of the order it was filled. Adding a file runs
 * dm_name_key, which lowers the first letter and passes the name to utf8togb2312, so a node has
 * its key before it is sorted.
 */
#include "wifidisk/listing/FileList.h"

#include <iconv.h>

#include <cerrno>

#include "wifidisk/transport/WifiDiskLog.h"

int add_disk_to_list(DiskList& list, std::string_view name, std::string_view path, uint64_t total, uint64_t free,
                     int32_t diskType, int32_t auth, std::string_view fileSystem) {
  try {
    // The values follow DiskNode's field order, not the parameter order; swapping total with free,
    // or diskType with auth, would still compile.
    list.push_front(DiskNode{total, free, std::string(name), std::string(path), std::string(fileSystem), diskType, auth});
  } catch (const std::bad_alloc&) {
    DM_ERROR("add disk list error");
    return -1;
  }
  return 0;
}

// Here -1 means the list was already empty, not that freeing failed.
int destory_disk_list(DiskList& list) {
  if (list.empty()) return -1;
  list.clear();
  DM_DEBUG("free succ");
  return 0;
}

void display_disk_dnode(const DiskList& list) {
  int i = 0;
  for (const DiskNode& node : list)
    DM_DEBUG("i = %d,dn->name = %s, dn->fstype = %s", i++, node.name.c_str(), node.fileSystem.c_str());
}

int add_file_to_list(FileNodeList& list, std::string_view name, uint64_t size, uint64_t time, int8_t folder,
                     std::string_view path, std::string_view uuid, int hidden) {
  try {
    FileNode node;
    node.size = folder == 1 ? 0 : size;
    node.time = time;
    node.folder = folder;
    node.name = std::string(name);
    node.nameKey = dm_name_key(name);
    node.path = std::string(path);
    node.uuid = std::string(uuid);
    // Keeps the lowest bit alone: 3 is stored as 1, 2 as 0.
    node.hidden = uint8_t(hidden & 1);
    list.push_front(std::move(node));
  } catch (const std::bad_alloc&) {
    DM_ERROR("add disk list error");
    return -1;
  }
  return 0;
}

int dm_file_list_release(FileNodeList& list) {
  if (list.empty()) return -1;
  list.clear();
  return 0;
}

int utf8togb2312(std::string_view text, std::string* output, size_t outputSize) {
  if (output == nullptr || outputSize == 0) return -1;
  output->clear();
  iconv_t converter = iconv_open("gb2312", "utf-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    DM_ERROR("iconv_open error,errno = %d", errno);
    return -1;
  }
  // Relies on the zero check above, as outputSize - 1 would otherwise wrap to a huge size.
  std::string buffer(outputSize - 1, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* out = buffer.data();
  size_t outLeft = buffer.size();
  const size_t rc = iconv(converter, &in, &inLeft, &out, &outLeft);
  // Saved at once because iconv_close may change errno.
  const int error = errno;
  iconv_close(converter);
  // What converted before a failure stays: iconv advances out past every whole character.
  buffer.resize(buffer.size() - outLeft);
  *output = std::move(buffer);
  if (rc == size_t(-1)) {
    DM_DEBUG("iconv error,errno = %d", error);
    return -1;
  }
  return 0;
}

std::string dm_name_key(std::string_view name) {
  std::string lowered(name);
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] = char(lowered[0] - 'A' + 'a');
  std::string key;
  // When conversion fails, the key is the part that converted, or empty if no converter could be
  // opened.
  utf8togb2312(lowered, &key, kDmNameKeyBytes);
  return key;
}
