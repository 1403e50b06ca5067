// The file service client: storage information, folder listing (paged, or read raw until the
// device closes when the device has function flag 0x40), create folder, move, exists, copy and
// delete (with progress messages when the device has flag 0x200), and the cancel of a copy or
// delete. Each call opens its own connection to the connected device's file port.
#pragma once

#include <string>

#include "wifidisk/file/FileMessages.h"
#include "wifidisk/session/DmServiceContext.h"
#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskTransport.h"

// File-layer results besides 0, -1 and the device's own codes.
constexpr int DM_FILE_ERR_REQUEST = 10000;  // building, connecting or sending failed
constexpr int DM_FILE_ERR_CLOSED = 10007;   // the device closed the connection
constexpr int DM_FILE_ERR_TIMEOUT = 10103;  // no reply in time
constexpr int DM_FILE_ERR_WRITE = 10216;    // a local write was short
constexpr int DM_FILE_ERR_CANCELLED = DM_ERR_CANCELLED;  // the call was cancelled

constexpr int kDmFuncRawListing = 0x40;
constexpr int kDmFuncDeleteProgress = 0x200;
constexpr char kDmCopyPoke[] = "copy or delete task doing";
// The longest listing read raw: the device decides its length, so it is capped like a frame;
// a longer one is refused with DM_FILE_ERR_TOO_LARGE.
constexpr size_t kDmRawListingMaxBytes = kDmTcpMaxFrameBytes;
// The longest reply frame of the other file commands, refused unread past it with
// DM_FILE_ERR_TOO_LARGE: a paged listing keeps the frame cap (its entries are bounded as they
// are read), an upload check lists the ranges still missing, and the rest (storage, folder and
// file commands, a transfer's reply, copy and delete messages) carry a few names at most.
constexpr size_t kDmCheckUploadReplyMaxBytes = 256 * 1024;
constexpr size_t kDmFileReplyMaxBytes = 64 * 1024;
// The reply cap of a file command.
size_t dm_file_reply_max_bytes(int cmd);

file_client_info dm_file_record(dm_service_ctx& ctx, int cmd);
int file_recv_req_from_server(file_client_info& info);
int dm_check_prcs_task(file_client_info& info);
int dm_file_list_prcs_task(file_client_info& info, int waitMs);
int dm_copy_prcs_task(file_client_info& info, DmCopyRecord* record, const WifiDiskConfig& config);
int dm_del_prcs_task(file_client_info& info, DmCopyRecord* record, const WifiDiskConfig& config);

int DM_FileGetStorage(dm_service_ctx& ctx, DiskList* disks, int* diskDirState);
int DM_FileGetList(dm_service_ctx& ctx, const std::string& path, int pageNum, FileListRecord* list);
int DM_FileMkdir(dm_service_ctx& ctx, const std::string& path);
int DM_FileRename(dm_service_ctx& ctx, const std::string& src, const std::string& dst);
int DM_FileIsExist(dm_service_ctx& ctx, const std::string& path);
int DM_FileCopy(dm_service_ctx& ctx, const std::string& src, const std::string& dst, DmCopyRecord* record);
int DM_FileDeleteCb(dm_service_ctx& ctx, const char* path, DmCopyRecord* record);

int dmFGetStorage(dm_service_ctx& ctx, DiskList* disks, int* diskDirState);
int dmFGetList(dm_service_ctx& ctx, const std::string& path, int pageNum, FileListRecord* list);
int dmFMkdir(dm_service_ctx& ctx, const std::string& path);
int dmFRename(dm_service_ctx& ctx, const std::string& src, const std::string& dst);
int dmFIsExisted(dm_service_ctx& ctx, const std::string& path);
int dmFDeleteCb(int taskSeq, const char* path, dm_service_ctx& ctx);
int dmFCopy(int taskSeq, const std::string& src, const std::string& dst, dm_service_ctx& ctx);
int dmFCopyTaskCancel(int taskSeq, dm_service_ctx& ctx);
