// Downloads and uploads of file contents, which travel raw on the command's connection after its
// frame. A download writes beside its target a data file (".dmc") and a record file (".dmc.cfg")
// and resumes from them when the same device file is fetched again; an upload asks the device
// which ranges it still lacks and sends only those.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wifidisk/file/FileClient.h"
#include "wifidisk/transfer/DownloadRecords.h"

constexpr size_t kDmTransferChunkBytes = 16384;
// Ranges of one transfer run on at most this many threads at once, however many the device names.
constexpr size_t kDmTransferWorkers = 4;
// Numbered alternatives tried for a target that exists, before the download gives up.
constexpr int kDmMaxNameNumber = 999;
// A download whose missing bytes exceed the free space of its folder's file system: refused before
// any byte is fetched, with a code of its own so that the user is told the disk is full (a short
// write, 10216, still ends a transfer whose room went while it ran).
constexpr int DM_FILE_ERR_NO_SPACE = -9011;

// The bytes an unprivileged writer may still put into the folder's file system; none when unknown.
std::optional<int64_t> dm_free_bytes(const std::string& folder);

// The local file of a device file downloaded into a folder: folder "/" base name of the device
// path; "" when the device path ends in no usable name.
std::string dm_download_target(const std::string& folder, const std::string& devicePath);
// The target, or the first free one of it with "(1)", "(2)" ... before the file name's last ".".
// -1 when all are taken; an existing file is never chosen.
int file_rename(const std::string& target, std::string* finalPath);

int DM_FileDownload(dm_service_ctx& ctx, const std::string& folder, const std::string& devicePath,
                    DmTransferRecord* record, std::string* finalPath = nullptr);
int DM_FileUpload(dm_service_ctx& ctx, const std::string& localFile, const std::string& devicePath,
                  DmTransferRecord* record);

int dmFDownload(int taskSeq, const std::string& folder, const std::string& devicePath, dm_service_ctx& ctx);
int dmFUpload(int taskSeq, const std::string& localFile, const std::string& devicePath, dm_service_ctx& ctx);
// Asks every running download to stop.
void dmFDownloadCancel(dm_service_ctx& ctx);

// The reason of a failure this client found itself (a deadline, a cancel, a bound), in words for
// a person; nullptr for success and for the device's own codes.
const char* dm_failure_text(int rc);
