/*
 * Requests to the device's file service, each on a TCP connection of its own. A DM_File call
 * copies address, port and session out of the context with dm_file_record, fills in its paths and
 * runs one of four exchanges: a single framed reply, a raw listing read until the device closes,
 * or the polling loops for copy and for delete with progress. Each exchange ends in
 * file_exit_client. The dmF calls add logging; dmFCopy and dmFDeleteCb also enter a DmCopyRecord
 * in ctx.copyList, through which dmFCopyTaskCancel reaches a running task from another thread or a
 * progress callback.
 */
#include "wifidisk/file/FileClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "wifidisk/listing/SortAdapter.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

// `sendFailed` is the exchange's own line for a request that could not be sent, or none.
int connectAndSend(file_client_info& info, const char* sendFailed = nullptr) {
  if (dm_file_build_request(info) != 0) return DM_FILE_ERR_REQUEST;
  info.client_fd = DM_InetClientInit(AF_INET, uint16_t(info.port), SOCK_STREAM, info.ip.c_str());
  if (info.client_fd < 0) return DM_FILE_ERR_REQUEST;
  // On a failed send the socket stays open in info.client_fd; the exchange that called closes it
  // with file_exit_client.
  if (DM_MsgSend(info.client_fd, info.retstr.data(), info.retstr.size()) != 0) {
    if (sendFailed) DM_ERROR("%s", sendFailed);
    return DM_FILE_ERR_REQUEST;
  }
  return 0;
}

// The request handlers' line for an exchange's outcome; the result goes back unchanged.
int handled(int rc) {
  if (rc == 0) DM_DEBUG("client server ok");
  else if (rc > 0) DM_ERROR("server error");
  else DM_ERROR("client error!");
  return rc;
}

void file_exit_client(file_client_info& info) {
  DM_InetClientClose(info.client_fd);
  info.client_fd = -1;
  info.rcv_buf.clear();
  info.retstr.clear();
}

int set_non_blocking_mode(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    DM_ERROR("nonblock,fcntl(F_GETFL):%d", errno);
    return -1;
  }
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    DM_ERROR("nonblock:fcntl(F_SETFL):%d", errno);
    return -1;
  }
  return 0;
}

int withLog(int rc, const char* failure) {
  if (rc != 0) DM_ERROR("%s", failure);
  return rc;
}

// The copy and delete record's progress, as a delete's 115 messages and a copy's report it.
void applyProgress(const file_client_info& info, DmCopyRecord* record, dm_service_ctx* ctx) {
  if (!record || !ctx || info.status < 0) return;
  std::function<void(DmCopyRecord&)> callback;
  {
    std::lock_guard lock(ctx->mutex);
    record->status = info.status;
    if (info.status == 1) {
      record->currentName = dm_bounded_text(info.curName, kDmCurrentNameBytes);
      // A total below 1 becomes 100, so a total of 0 with a count of 37 is reported as 37 of 100.
      record->fileCount = info.fileCount < 1 ? 100 : info.fileCount;
      record->currentFiles = info.count;
    }
    callback = record->progress;
  }
  // Called with ctx->mutex released, so a callback that cancels its task can take that mutex in
  // dmFCopyTaskCancel.
  if (callback) callback(*record);
}

// The file layer's code for a call past its deadline or cancelled, 0 while it may go on.
int fileCallEnded() {
  const int ended = dm_call_end_code();
  if (ended == DM_ERR_CANCELLED) return DM_FILE_ERR_CANCELLED;
  return ended == 0 ? 0 : DM_FILE_ERR_TIMEOUT;
}

bool cancelled(DmCopyRecord* record, dm_service_ctx* ctx) {
  if (!record || !ctx) return false;
  std::lock_guard lock(ctx->mutex);
  return record->status < 0;
}

}  // namespace

size_t dm_file_reply_max_bytes(int cmd) {
  if (cmd == DM_FILE_LIST) return kDmTcpMaxFrameBytes;
  if (cmd == DM_FILE_CHECK_UPLOAD) return kDmCheckUploadReplyMaxBytes;
  return kDmFileReplyMaxBytes;
}

file_client_info dm_file_record(dm_service_ctx& ctx, int cmd) {
  file_client_info info;
  info.cmd = cmd;
  info.max_reply = dm_file_reply_max_bytes(cmd);
  info.error = 0;
  info.context = &ctx;
  // Taken together under the lock, so that one request cannot mix the address of one connection
  // with the session of another.
  std::lock_guard lock(ctx.connectionMutex);
  info.ip = ctx.connection.deviceIp;
  info.port = ctx.connection.filePort;
  info.session = ctx.connection.session;
  return info;
}

int file_recv_req_from_server(file_client_info& info) {
  const int rc = DM_MsgReceive(info.client_fd, &info.rcv_buf, &info.time_out, info.max_reply);
  if (rc > 0) return 0;
  if (rc == DM_ERR_PEER_GONE) return DM_FILE_ERR_CLOSED;
  if (rc == DM_ERR_TIMEOUT) return DM_FILE_ERR_TIMEOUT;
  if (rc == DM_ERR_CANCELLED) return DM_FILE_ERR_CANCELLED;
  if (rc == DM_ERR_TOO_LARGE) return DM_FILE_ERR_TOO_LARGE;
  // Any other result, 0 included, becomes -1, which the copy and delete loops treat as a passing
  // failure and retry until the idle limit.
  return -1;
}

// One request, one framed reply. The result is the first thing that went wrong, in the order
// sending, receiving, parsing, and last the error the device put in its reply.
int dm_check_prcs_task(file_client_info& info) {
  auto* ctx = static_cast<dm_service_ctx*>(info.context);
  info.time_out = ctx ? ctx->config.exchangeTimeoutMs : 10000;
  DmCallScope call(ctx ? ctx->config.callDeadlineMs : 0, ctx ? ctx->config.connectTimeoutMs : 0);
  int rc = connectAndSend(info, "send result to client failed, We will exit thread now!");
  if (rc == 0) {
    rc = file_recv_req_from_server(info);
    if (rc != 0) {
      DM_ERROR("_recv_req_from_client failed!");
    } else {
      rc = dm_file_parse_reply(info);
      if (rc != 0) DM_ERROR("parser json error");
      else rc = info.error;
    }
  }
  file_exit_client(info);
  return rc;
}

int dm_file_list_prcs_task(file_client_info& info, int waitMs) {
  auto* ctx = static_cast<dm_service_ctx*>(info.context);
  // Each wait bounds the device's silence; a large folder over a slow link may take longer than
  // one request's deadline while it still arrives, so the listing has the long bound of a copy.
  DmCallScope call(ctx ? ctx->config.copyDeadlineMs : 0, ctx ? ctx->config.connectTimeoutMs : 0);
  int rc = connectAndSend(info);
  std::string text;
  while (rc == 0) {
    const int ready = DM_WaitReadable(info.client_fd, waitMs);
    if (ready <= 0) {
      DM_ERROR("timeout");
      // A wait that ends without data may be the device's silence, the deadline or a cancel; only
      // the cancel gets a code of its own.
      rc = dm_call_end_code() == DM_ERR_CANCELLED ? DM_FILE_ERR_CANCELLED : DM_FILE_ERR_TIMEOUT;
      break;
    }
    char block[16384];
    const ssize_t n = ::recv(info.client_fd, block, sizeof block, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = -1;
      break;
    }
    if (n == 0) {
      DM_DEBUG("sock disconnect");
      // The close is the only end mark of a raw listing, so whatever has arrived is parsed now,
      // even an empty text.
      info.rcv_buf = std::move(text);
      rc = dm_file_parse_reply(info);
      if (rc == 0 && info.error != 0) rc = info.error;
      break;
    }
    // The reply's length is the device's to decide; past the cap it is refused, not buffered.
    if (text.size() + size_t(n) > kDmRawListingMaxBytes) {
      DM_ERROR("raw listing over %zu bytes refused", kDmRawListingMaxBytes);
      rc = DM_FILE_ERR_TOO_LARGE;
      break;
    }
    text.append(block, size_t(n));
  }
  file_exit_client(info);
  return rc;
}

// Polls until the reply to the request comes. Each turn sends kDmCopyPoke, waits up to copyPollMs
// for one message and, on a time-out, goes round again. What ends a silent device is
// copyIdleLimitMs, counted from the last message; what ends a talkative one is copyDeadlineMs.
int dm_copy_prcs_task(file_client_info& info, DmCopyRecord* record, const WifiDiskConfig& config) {
  auto* ctx = static_cast<dm_service_ctx*>(info.context);
  const int requested = info.cmd;
  info.time_out = config.copyPollMs;
  DmCallScope call(config.copyDeadlineMs, config.connectTimeoutMs, record ? record->cancel.get() : nullptr);
  int rc = connectAndSend(info, "send result to server failed, We will exit thread now!");
  // Non-blocking from here on, so that the poke sent each turn cannot hang on a full send buffer;
  // its result is ignored.
  if (rc == 0 && set_non_blocking_mode(info.client_fd) != 0) rc = DM_FILE_ERR_REQUEST;
  auto lastNews = Clock::now();
  while (rc == 0) {
    // Progress is no answer: a device that only ever reports progress still meets the deadline.
    if (const int ended = fileCallEnded(); ended != 0) {
      rc = ended;
      break;
    }
    (void)::send(info.client_fd, kDmCopyPoke, sizeof kDmCopyPoke - 1, MSG_NOSIGNAL);
    const int received = file_recv_req_from_server(info);
    if (received == 0) {
      lastNews = Clock::now();
      // The parse turns info.cmd into DM_FILE_PROGRESS for a progress message. Without putting the
      // request's command back, the final reply after one could still be taken for progress.
      info.cmd = requested;
      const int parsed = dm_file_parse_reply(info);
      if (parsed != 0) {
        DM_ERROR("parser json error");
        rc = parsed;
        break;
      }
      // Only the reply to this request ends it; a progress message is progress, not success.
      if (info.cmd == DM_FILE_PROGRESS) {
        applyProgress(info, record, ctx);
        continue;
      }
      if (info.replyCmd != requested) continue;
      rc = info.error;
      if (rc != 0) DM_ERROR("server error");
      break;
    }
    DM_DEBUG("_recv_req_from_client failed,errno = %d", received);
    // A refused frame was left unread: what follows it is no frame.
    if (received == DM_FILE_ERR_CLOSED || received == DM_FILE_ERR_TOO_LARGE) {
      rc = received;
      break;
    }
    if (cancelled(record, ctx)) {
      rc = received;
      break;
    }
    if (const int ended = fileCallEnded(); ended != 0) {
      rc = ended;
      break;
    }
    // If the limit were 60000 ms and the last message came at second 10, the loop would give up at
    // the first failed receive after second 70.
    if (Clock::now() - lastNews > std::chrono::milliseconds(config.copyIdleLimitMs)) {
      rc = DM_FILE_ERR_TIMEOUT;
      break;
    }
  }
  file_exit_client(info);
  return rc;
}

// Unlike a copy, this sends nothing after the request, and a wait of deleteWaitMs that runs out
// ends the delete where a copy would go on polling.
int dm_del_prcs_task(file_client_info& info, DmCopyRecord* record, const WifiDiskConfig& config) {
  auto* ctx = static_cast<dm_service_ctx*>(info.context);
  info.time_out = config.deleteWaitMs;
  DmCallScope call(config.copyDeadlineMs, config.connectTimeoutMs, record ? record->cancel.get() : nullptr);
  int rc = connectAndSend(info);
  const int on = 1;
  // With nothing more sent after the request, keep-alive probes are what can show that the device
  // has vanished.
  if (rc == 0 && ::setsockopt(info.client_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    DM_ERROR("Unsupported option SO_KEEPALIVE: %d", errno);
    rc = DM_FILE_ERR_REQUEST;
  }
  if (rc == 0 && set_non_blocking_mode(info.client_fd) != 0) rc = DM_FILE_ERR_REQUEST;
  // Puts the record at 100 of 100 so that the last progress call shows a complete task, whatever
  // the earlier counts were. Run only for a finished delete, not for an error.
  const auto finish = [&] {
    if (!record || !ctx) return;
    std::function<void(DmCopyRecord&)> callback;
    {
      std::lock_guard lock(ctx->mutex);
      record->fileCount = 100;
      record->currentFiles = 100;
      callback = record->progress;
    }
    if (callback) callback(*record);
  };
  auto lastNews = Clock::now();
  while (rc == 0) {
    if (cancelled(record, ctx)) {
      rc = DM_FILE_ERR_TIMEOUT;
      break;
    }
    if (const int ended = fileCallEnded(); ended != 0) {
      rc = ended;
      break;
    }
    const int received = file_recv_req_from_server(info);
    // The device ends a delete with progress by closing the connection after its messages as
    // well as by its final reply: both are the finished delete.
    if (received == DM_FILE_ERR_CLOSED) {
      DM_DEBUG("del task finish");
      finish();
      rc = 0;
      break;
    }
    // A refused frame was left unread, so nothing after it can be read either.
    if (received == DM_FILE_ERR_TIMEOUT || received == DM_FILE_ERR_CANCELLED || received == DM_FILE_ERR_TOO_LARGE) {
      rc = received;
      break;
    }
    // A failed receive without a code of its own is tried again until copyIdleLimitMs has passed
    // since the last message.
    if (received != 0) {
      if (Clock::now() - lastNews > std::chrono::milliseconds(config.copyIdleLimitMs)) {
        rc = DM_FILE_ERR_TIMEOUT;
        break;
      }
      continue;
    }
    lastNews = Clock::now();
    info.cmd = DM_FILE_DELETE_PROGRESS;
    if (dm_file_parse_reply(info) != 0) {
      rc = DM_FILE_ERR_REQUEST;
      break;
    }
    if (info.replyCmd == DM_FILE_DELETE_PROGRESS) {
      DM_DEBUG("del task finish");
      if (info.error == 0) finish();
      rc = info.error;
      break;
    }
    if (info.replyCmd == DM_FILE_PROGRESS) applyProgress(info, record, ctx);
    // A progress message that carries an error ends the delete too, after applyProgress has seen
    // it.
    if (info.error != 0) {
      DM_ERROR("server error");
      rc = info.error;
      break;
    }
  }
  file_exit_client(info);
  return rc;
}

int DM_FileGetStorage(dm_service_ctx& ctx, DiskList* disks, int* diskDirState) {
  file_client_info info = dm_file_record(ctx, DM_FILE_STORAGE);
  // The reply is parsed into a local list and moved out only on success, so a failed call leaves
  // the caller's disks as they were.
  DiskList list;
  info.diskList = &list;
  const int rc = handled(dm_check_prcs_task(info));
  if (rc == 0) {
    if (disks) *disks = std::move(list);
    if (diskDirState) *diskDirState = info.diskDirState;
  }
  return rc;
}

// pageNum picks the route: 0 or more asks for that page, while a negative one such as -1 fetches
// the whole folder, as a raw listing when functionList has kDmFuncRawListing and otherwise as page
// 0. The list then passes through dm_file_sort_adapter; on failure out is left untouched.
int DM_FileGetList(dm_service_ctx& ctx, const std::string& path, int pageNum, FileListRecord* out) {
  file_client_info info = dm_file_record(ctx, DM_FILE_LIST);
  info.path = path;
  FileListRecord list;
  info.fileList = &list;
  int rc = 0;
  if (pageNum >= 0) {
    info.pageNum = pageNum;
    rc = handled(dm_check_prcs_task(info));
  } else if (ctx.connection.functionList & kDmFuncRawListing) {
    info.pageNum = pageNum;
    rc = handled(dm_file_list_prcs_task(info, ctx.config.rawListWaitMs));
  } else {
    // A listing reply carries no page total, so the first page is the whole folder.
    info.pageNum = 0;
    rc = handled(dm_check_prcs_task(info));
    list.pageTotal = 1;
  }
  if (rc != 0) return rc;
  if (out) *out = dm_file_sort_adapter(list, 0, ctx.listing);
  return 0;
}

int DM_FileMkdir(dm_service_ctx& ctx, const std::string& path) {
  file_client_info info = dm_file_record(ctx, DM_FILE_MKDIR);
  info.path = path;
  return handled(dm_check_prcs_task(info));
}

int DM_FileRename(dm_service_ctx& ctx, const std::string& src, const std::string& dst) {
  file_client_info info = dm_file_record(ctx, DM_FILE_MOVE);
  info.srcPath = src;
  info.desPath = dst;
  return handled(dm_check_prcs_task(info));
}

int DM_FileIsExist(dm_service_ctx& ctx, const std::string& path) {
  file_client_info info = dm_file_record(ctx, DM_FILE_EXISTS);
  info.path = path;
  return handled(dm_check_prcs_task(info));
}

int DM_FileCopy(dm_service_ctx& ctx, const std::string& src, const std::string& dst, DmCopyRecord* record) {
  file_client_info info = dm_file_record(ctx, DM_FILE_COPY);
  info.srcPath = src;
  info.desPath = dst;
  // Without a record the task goes out as number 0, reports no progress and cannot be cancelled
  // through the copy list.
  info.taskSeq = record ? record->seq : 0;
  return handled(dm_copy_prcs_task(info, record, ctx.config));
}

int DM_FileDeleteCb(dm_service_ctx& ctx, const char* path, DmCopyRecord* record) {
  if (path == nullptr) {
    DM_ERROR("para is error");
    return -1;
  }
  // The device's feature bit picks both the command and the loop. Without it the delete runs in
  // the copy loop, which ends at the reply to DM_FILE_DELETE and takes a closed connection as an
  // error, not as success.
  const bool withProgress = ctx.connection.functionList & kDmFuncDeleteProgress;
  file_client_info info = dm_file_record(ctx, withProgress ? DM_FILE_DELETE_PROGRESS : DM_FILE_DELETE);
  info.srcPath = path;
  info.taskSeq = record ? record->seq : 0;
  if (withProgress) {
    DM_DEBUG("access delete pro");
    return handled(dm_del_prcs_task(info, record, ctx.config));
  }
  DM_DEBUG("access delete normal");
  return handled(dm_copy_prcs_task(info, record, ctx.config));
}

int dmFGetStorage(dm_service_ctx& ctx, DiskList* disks, int* diskDirState) {
  return withLog(DM_FileGetStorage(ctx, disks, diskDirState), "DM_FileGetStorage error");
}

int dmFGetList(dm_service_ctx& ctx, const std::string& path, int pageNum, FileListRecord* list) {
  return withLog(DM_FileGetList(ctx, path, pageNum, list), "DM_FileGetList error");
}

int dmFMkdir(dm_service_ctx& ctx, const std::string& path) { return withLog(DM_FileMkdir(ctx, path), "DM_FileMkdir error"); }

int dmFRename(dm_service_ctx& ctx, const std::string& src, const std::string& dst) {
  return withLog(DM_FileRename(ctx, src, dst), "dmFRename error");
}

int dmFIsExisted(dm_service_ctx& ctx, const std::string& path) {
  return withLog(DM_FileIsExist(ctx, path), "DM_FileIsExist error");
}

namespace {

// Runs a task with a record on this stack frame. copyList holds a bare pointer to it, so it has to
// leave the list, under ctx.mutex, before the function returns. The call blocks until the task
// ends.
template <typename Run>
int withCopyRecord(int taskSeq, dm_service_ctx& ctx, const char* done, Run run) {
  DmCopyRecord record;
  record.seq = taskSeq;
  {
    std::lock_guard lock(ctx.mutex);
    // Taken once at the start: changing ctx.copyCallback later does not affect a running task.
    record.progress = ctx.copyCallback;
    ctx.copyList.push_back(&record);
  }
  const int rc = run(&record);
  {
    std::lock_guard lock(ctx.mutex);
    record.progress = nullptr;
    ctx.copyList.remove(&record);
  }
  if (rc == 0) DM_DEBUG("%s", done);
  else DM_ERROR("dmFCopy error");
  return rc;
}

}  // namespace

int dmFDeleteCb(int taskSeq, const char* path, dm_service_ctx& ctx) {
  return withCopyRecord(taskSeq, ctx, "del finish", [&](DmCopyRecord* record) { return DM_FileDeleteCb(ctx, path, record); });
}

int dmFCopy(int taskSeq, const std::string& src, const std::string& dst, dm_service_ctx& ctx) {
  return withCopyRecord(taskSeq, ctx, "copy finish", [&](DmCopyRecord* record) { return DM_FileCopy(ctx, src, dst, record); });
}

// Marks each listed record with this number and returns 0 even when there is none. Holding
// ctx.mutex keeps withCopyRecord from removing a record while it is being marked. The task itself
// returns later, once its exchange has noticed.
int dmFCopyTaskCancel(int taskSeq, dm_service_ctx& ctx) {
  DM_DEBUG("copy_seq = %d", taskSeq);
  std::lock_guard lock(ctx.mutex);
  for (DmCopyRecord* record : ctx.copyList)
    if (record->seq == taskSeq) {
      record->status = -1;
      record->cancel->cancel();
    }
  return 0;
}
