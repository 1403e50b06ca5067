/*
 * Keeps the ranges of a download in a vector and stores them as fixed-size entries, with a small
 * JSON identity in a second file. The writer puts the whole vector over the old entries, and the
 * reader rebuilds it in the same order. Nothing here locks, so threads sharing a list and its
 * stream must hold a lock of their own around update and write. The reader does not check the
 * ranges; the caller has to do that before resuming from them.
 */
#include "wifidisk/transfer/DownloadRecords.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Shifts make the layout independent of the host's byte order: 0x1234 in 4 bytes becomes 34 12 00
// 00.
void putLE(uint8_t* into, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) into[i] = uint8_t(value >> (8 * i));
}

uint64_t getLE(const uint8_t* from, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | from[i];
  return value;
}

}  // namespace

int add_record_to_list(DmRangeList& list, int32_t index, int64_t start, int64_t end) {
  try {
    list.insert(list.begin(), DmRangeRecord{index, start, 0, end});
  } catch (const std::bad_alloc&) {
    DM_ERROR("add record error");
    return -1;
  }
  return 0;
}

// A range is found by its exclusive end, which differs between ranges that do not overlap. With
// ends 500 and 1000, end 1000 and position 700 change only the second. No match still returns 0;
// only an empty list is -1.
int update_record_for_index(DmRangeList& list, int64_t end, int64_t position) {
  if (list.empty()) return -1;
  for (DmRangeRecord& record : list) {
    if (record.end != end) continue;
    record.position = position;
    DM_DEBUG("update dnode success");
    DM_DEBUG("update succ");
    return 0;
  }
  return 0;
}

int destory_record_list(DmRangeList& list) {
  if (list.empty()) return -1;
  list.clear();
  return 0;
}

int write_list_to_stream(FILE* stream, const DmRangeList& list) {
  if (stream == nullptr) {
    DM_ERROR("para is null");
    return -1;
  }
  // The zero fill supplies the bytes that no putLE below writes, 4 to 7 and 32 to 39 of each
  // entry.
  std::string bytes(list.size() * kDmRecordEntryBytes, '\0');
  for (size_t i = 0; i < list.size(); ++i) {
    auto* entry = reinterpret_cast<uint8_t*>(bytes.data() + i * kDmRecordEntryBytes);
    putLE(entry, uint32_t(list[i].index), 4);
    putLE(entry + 8, uint64_t(list[i].start), 8);
    putLE(entry + 16, uint64_t(list[i].position), 8);
    putLE(entry + 24, uint64_t(list[i].end), 8);
  }
  // The file is overwritten, not truncated, so the list must not shrink while the stream is open:
  // old entries would remain behind the new ones.
  std::rewind(stream);
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stream);
  if (written != bytes.size() || std::fflush(stream) != 0) {
    DM_ERROR("enRet = %lu,errno = %d", (unsigned long)written, errno);
    return -1;
  }
  return 0;
}

int read_list_from_file(const std::string& path, DmRangeList& list) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    DM_ERROR("fopen error[errno:%d]", errno);
    return -1;
  }
  list.clear();
  uint8_t entry[kDmRecordEntryBytes];
  // A cut last entry fails the read and is dropped: 100 bytes give 2 entries, and the last 20 are
  // ignored.
  while (in.read(reinterpret_cast<char*>(entry), sizeof entry)) {
    DmRangeRecord record;
    record.index = int32_t(getLE(entry, 4));
    record.start = int64_t(getLE(entry + 8, 8));
    record.position = int64_t(getLE(entry + 16, 8));
    record.end = int64_t(getLE(entry + 24, 8));
    list.push_back(record);
  }
  return int(list.size());
}

int dm_write_download_identity(const std::string& path, const DmDownloadIdentity& identity) {
  DmJson root(json_object_new_object());
  json_object_object_add(root.get(), "path",
                         json_object_new_string_len(identity.devicePath.data(), int(identity.devicePath.size())));
  json_object_object_add(root.get(), "size", json_object_new_int64(identity.size));
  json_object_object_add(root.get(), "modifyTime", json_object_new_int64(identity.modifyTime));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << dm_json_plain(root.get());
  // Flushed before the test, so that a write error still held in the buffer shows in the result.
  out.flush();
  return out ? 0 : -1;
}

bool dm_read_download_identity(const std::string& path, DmDownloadIdentity* identity) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  DmJson root = dm_json_parse(text.str());
  if (!root) return false;
  auto devicePath = dm_json_string(root.get(), "path");
  json_object* size = nullptr;
  json_object* time = nullptr;
  if (!devicePath || !json_object_object_get_ex(root.get(), "size", &size) ||
      !json_object_object_get_ex(root.get(), "modifyTime", &time))
    return false;
  // Reached only with all three members present, so a false result leaves the caller's identity
  // unchanged.
  identity->devicePath = std::string(*devicePath);
  identity->size = json_object_get_int64(size);
  identity->modifyTime = uint32_t(json_object_get_int64(time));
  return true;
}
