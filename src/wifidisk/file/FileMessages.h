// The file service's messages: every request the client builds (100 storage, 101 listing, 102
// mkdir, 103 move, 104 exists, 106 download, 107 upload, 108 check upload, 109 delete, 110 copy,
// 139 delete with progress) and the parser of every reply, including the 115 progress message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wifidisk/listing/FileList.h"
#include "wifidisk/transport/ClientInfo.h"

constexpr int DM_FILE_STORAGE = 100;
constexpr int DM_FILE_LIST = 101;
constexpr int DM_FILE_MKDIR = 102;
constexpr int DM_FILE_MOVE = 103;
constexpr int DM_FILE_EXISTS = 104;
constexpr int DM_FILE_DOWNLOAD = 106;
constexpr int DM_FILE_UPLOAD = 107;
constexpr int DM_FILE_CHECK_UPLOAD = 108;
constexpr int DM_FILE_DELETE = 109;
constexpr int DM_FILE_COPY = 110;
constexpr int DM_FILE_PROGRESS = 115;
constexpr int DM_FILE_DELETE_PROGRESS = 139;

// A listing larger than the client keeps: refused whole rather than held in memory.
constexpr int DM_FILE_ERR_TOO_LARGE = -9010;
constexpr size_t kDmListingMaxEntries = 100000;

// One missing range of a check-upload reply, or one range of a transfer: [start, end).
struct DmRange {
  int number = 0;
  int64_t start = 0;
  int64_t end = 0;
};

// The per-request record of a file command: the common record and the file layer's fields.
struct file_client_info : client_info {
  std::string path;
  int64_t offset = 0;
  int64_t end = 0;          // sent as "length"
  int64_t length = 0;       // the device's "contentLength"
  int64_t file_length = 0;  // size of an upload's local file
  uint32_t modifyTime = 0;
  int32_t count = 0;
  std::vector<DmRange> ranges;  // newest first, as the device's missing ranges are added
  std::string srcPath;
  std::string desPath;
  DiskList* diskList = nullptr;
  FileListRecord* fileList = nullptr;
  int32_t pageNum = 0;
  int32_t fileCount = 0;
  std::string curName;
  int32_t diskDirState = 0;
  int taskSeq = 0;  // the copy or delete's task number, sent as "seq" in "data" when not 0
  int replyCmd = 0;  // the last reply header's "cmd" as sent
};

// Builds the request of info.cmd into info.retstr; -1 for a command without a row.
int dm_file_build_request(file_client_info& info);
// Parses info.rcv_buf by the reply's command: 0, the device's error, or -1 for a malformed reply.
// A listing is read one entry at a time, so its text is never held twice as a tree; one of more
// than kDmListingMaxEntries entries, or with a value whose tree would cost more than the parse
// budget, gives DM_FILE_ERR_TOO_LARGE.
int dm_file_parse_reply(file_client_info& info);
