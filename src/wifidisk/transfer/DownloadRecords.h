// A download's ranges and their record file (".dmc.cfg"): one 40-byte little-endian entry per
// range (index, 4 zero bytes, start, position, end, 8 ignored bytes), which lets a cut download
// continue where its data file (".dmc") is known to be complete. An identity file (".dmc.id")
// beside them names the device file, its size and time, so that only the same file is resumed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t kDmRecordEntryBytes = 40;

struct DmRangeRecord {
  int32_t index = 0;
  int64_t start = 0;
  int64_t position = 0;  // the data file holds the range's bytes up to here
  int64_t end = 0;       // exclusive
};

// Ranges in list order: the newest first, as the kit adds them at the head.
using DmRangeList = std::vector<DmRangeRecord>;

int add_record_to_list(DmRangeList& list, int32_t index, int64_t start, int64_t end);
int update_record_for_index(DmRangeList& list, int64_t end, int64_t position);
int destory_record_list(DmRangeList& list);
// Rewrites the whole record file from its start.
int write_list_to_stream(FILE* stream, const DmRangeList& list);
// The number of whole entries read (0 for an empty file), or -1 when the file cannot be opened.
int read_list_from_file(const std::string& path, DmRangeList& list);

struct DmDownloadIdentity {
  std::string devicePath;
  int64_t size = 0;
  uint32_t modifyTime = 0;
};

int dm_write_download_identity(const std::string& path, const DmDownloadIdentity& identity);
// false when the file is missing or unreadable.
bool dm_read_download_identity(const std::string& path, DmDownloadIdentity* identity);
