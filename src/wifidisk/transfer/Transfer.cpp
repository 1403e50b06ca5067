#include "wifidisk/transfer/Transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskLog.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDmWritebackBytes = 8 << 20;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct Stream {
  FILE* file = nullptr;
  ~Stream() {
    if (file) std::fclose(file);
  }
};

// Runs task(i) for every i below count on at most kDmTransferWorkers threads. A thread that
// cannot be started leaves its share to the others, or to this thread when none started: a
// started worker left unjoined would end the program.
void runOnWorkers(size_t count, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const size_t threads = std::min(count, kDmTransferWorkers);
  workers.reserve(threads);
  // The workers serve the caller's call: its deadline and cancel bound their waits too.
  DmCallScope* call = DmCallScope::current();
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  for (size_t t = 0; t < threads; ++t) {
    try {
      workers.emplace_back([&work, call] {
        DmCallScope::Adopt serving(call);
        work();
      });
    } catch (const std::system_error&) {
      DM_ERROR("pthread_create error");
      break;
    }
  }
  if (workers.empty()) work();
  for (std::thread& worker : workers) worker.join();
}

// What the workers of one download share: the range list, its record file and the lock of both.
struct DownloadShared {
  std::mutex lock;
  DmRangeList ranges;
  FILE* recordFile = nullptr;
  std::string tempPath;
  DmTransferRecord* record = nullptr;
};

// The file layer's code for a wait that ended with nothing: the call's end, or the wait's own.
int transferWaitEnded() {
  const int ended = dm_call_end_code();
  return ended == DM_ERR_CANCELLED ? DM_FILE_ERR_CANCELLED : DM_FILE_ERR_TIMEOUT;
}

// A transfer earns time at the slowest rate still taken for a working device; a trickle does
// not earn enough to outlive the call's deadline.
class TransferPace {
 public:
  explicit TransferPace(int64_t minBytesPerSecond) : rate_(std::max<int64_t>(minBytesPerSecond, 1)) {}
  void moved(int64_t bytes) {
    pending_ += bytes;
    const int64_t ms = pending_ * 1000 / rate_;
    if (ms <= 0) return;
    pending_ -= ms * rate_ / 1000;
    if (DmCallScope* call = DmCallScope::current()) call->extend(ms);
  }

 private:
  int64_t rate_;
  int64_t pending_ = 0;
};

void report(DmTransferRecord* record) {
  if (record && record->callback) record->callback(*record);
}

int connectFile(file_client_info& info) {
  if (dm_file_build_request(info) != 0) {
    if (info.cmd == DM_FILE_DOWNLOAD) DM_ERROR("file_process error");
    return DM_FILE_ERR_REQUEST;
  }
  info.client_fd = DM_InetClientInit(AF_INET, uint16_t(info.port), SOCK_STREAM, info.ip.c_str());
  if (info.client_fd < 0) return DM_FILE_ERR_REQUEST;
  if (DM_MsgSend(info.client_fd, info.retstr.data(), info.retstr.size()) != 0) return DM_FILE_ERR_REQUEST;
  return 0;
}

// The probe: a 106 with offset and length 0 gives the file's length and time, and no bytes.
int probe(dm_service_ctx& ctx, const std::string& devicePath, int64_t* length, uint32_t* modifyTime) {
  file_client_info info = dm_file_record(ctx, DM_FILE_DOWNLOAD);
  info.srcPath = devicePath;
  const int rc = dm_check_prcs_task(info);
  if (rc != 0) {
    DM_ERROR("get the file size error");
    return rc;
  }
  *length = info.length;
  *modifyTime = info.modifyTime;
  return 0;
}

int handle_download_task(dm_service_ctx& ctx, DownloadShared& shared, const std::string& devicePath, int64_t offset,
                         int64_t end, int rewriteSeconds) {
  file_client_info info = dm_file_record(ctx, DM_FILE_DOWNLOAD);
  info.srcPath = devicePath;
  info.offset = offset;
  info.end = end;
  info.time_out = ctx.config.downloadWaitMs;
  int rc = connectFile(info);
  Fd connection(info.client_fd);
  info.client_fd = -1;
  if (rc != 0) return rc;
  info.client_fd = connection.fd;
  rc = file_recv_req_from_server(info);
  info.client_fd = -1;
  if (rc != 0) return rc;
  rc = dm_file_parse_reply(info);
  if (rc != 0) return rc;
  // The bytes that follow must be exactly this range: fewer would leave a hole reported as
  // success, more would spill into the next range.
  const int64_t wanted = end - offset;
  if (info.length != wanted) {
    DM_ERROR("contentLength %lld for a range of %lld", (long long)info.length, (long long)wanted);
    return -1;
  }
  Fd data(::open(shared.tempPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (data.fd < 0) {
    DM_ERROR("create local file error");
    return DM_FILE_ERR_REQUEST;
  }
  DM_DEBUG("p_client_info->offset = %lld,p_client_info->length = %lld", (long long)offset, (long long)info.length);
  std::vector<char> buffer(kDmTransferChunkBytes);
  int64_t received = 0;
  int64_t flushed = 0;
  int64_t recorded = 0;
  auto nextRewrite = std::chrono::steady_clock::time_point::min();
  // The record claims only bytes that are on disk: written back first, then recorded.
  const auto saveProgress = [&] {
    if (received == recorded || ::fdatasync(data.fd) != 0) return received == recorded;
    std::lock_guard lock(shared.lock);
    update_record_for_index(shared.ranges, end, offset + received);
    write_list_to_stream(shared.recordFile, shared.ranges);
    recorded = received;
    return true;
  };
  TransferPace pace(ctx.config.transferMinBytesPerSecond);
  const auto receive = [&]() -> int {
    while (received < wanted && shared.record->stop.load() == 0) {
      const int ready = dm_call_wait(connection.fd, POLLIN, ctx.config.downloadWaitMs);
      // A device that stays present but sends nothing, or too little, must not hold the worker.
      // A wait replaces the device's 51200 would-block reads and presence check: that loop spins a
      // core for as long as the device is silent. Its end is a time-out and is told as one.
      if (ready == 0) return transferWaitEnded();
      if (ready < 0) return DM_FILE_ERR_CLOSED;
      const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), wanted - received));
      const ssize_t n = ::recv(connection.fd, buffer.data(), want, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        DM_ERROR("error = %d", errno);
        return DM_FILE_ERR_CLOSED;
      }
      const ssize_t written = ::pwrite(data.fd, buffer.data(), size_t(n), offset + received);
      if (written != n) {
        DM_ERROR("lack local storage");
        return DM_FILE_ERR_WRITE;
      }
      received += n;
      pace.moved(n);
      // Start write-back while bytes still arrive, so the closing fsync waits for a tail only.
      if (received - flushed >= kDmWritebackBytes) {
        ::sync_file_range(data.fd, offset + flushed, received - flushed, SYNC_FILE_RANGE_WRITE);
        flushed = received;
      }
      shared.record->done += n;
      report(shared.record);
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextRewrite) {
        DM_DEBUG("p_client_info->expire_time = %ld", long(rewriteSeconds));
        nextRewrite = now + std::chrono::seconds(std::max(rewriteSeconds, 1));
        saveProgress();
      }
    }
    return shared.record->stop.load() == 0 ? 0 : DM_FILE_ERR_CANCELLED;
  };
  // Whatever ends the transfer, what arrived is kept for the next try to resume from: the record
  // is written once more after the data reached the disk (never ahead of it), so a stop between
  // two periodic rewrites does not fetch again what is already here.
  const int ended = receive();
  if (!saveProgress() && ended == 0) return DM_FILE_ERR_WRITE;
  if (ended != 0) return ended;
  return received == wanted ? 0 : DM_FILE_ERR_REQUEST;
}

int runDownload(dm_service_ctx& ctx, DownloadShared& shared, const std::string& devicePath, int rewriteSeconds,
                bool resumed) {
  std::vector<int> results(shared.ranges.size(), 0);
  int64_t total = 0, done = 0;
  for (size_t i = 0; i < shared.ranges.size(); ++i) {
    const DmRangeRecord& range = shared.ranges[i];
    total = std::max(total, range.end);
    done += range.position - range.start;
    if (resumed) {
      DM_DEBUG("i = %d,dn->index = %d", int(i), range.index);
      DM_DEBUG("total_bytes = %lld", (long long)total);
    }
  }
  shared.record->total = total;
  shared.record->done = done;
  const DmRangeList ranges = shared.ranges;
  runOnWorkers(ranges.size(), [&](size_t i) {
    const DmRangeRecord& range = ranges[i];
    results[i] = range.position >= range.end
                     ? 0
                     : handle_download_task(ctx, shared, devicePath, range.position, range.end, rewriteSeconds);
  });
  // The first failure decides: a later success must not hide a range that is missing.
  int rc = 0;
  for (int result : results)
    if (result != 0) {
      rc = result;
      break;
    }
  DM_DEBUG("ret = %d", rc);
  return rc;
}

// Publishes the finished data file under its final name; the temporary files stay on failure.
int publish(const std::string& tempPath, const std::string& finalPath, int64_t length) {
  std::error_code error;
  if (int64_t(fs::file_size(tempPath, error)) != length || error) {
    DM_ERROR("downloaded file has the wrong size");
    return DM_FILE_ERR_REQUEST;
  }
  if (fs::exists(finalPath, error)) return DM_FILE_ERR_REQUEST;
  if (::rename(tempPath.c_str(), finalPath.c_str()) == 0) return 0;
  if (!fs::copy_file(tempPath, finalPath, fs::copy_options::none, error) || error) {
    fs::remove(finalPath, error);
    return DM_FILE_ERR_REQUEST;
  }
  fs::remove(tempPath, error);
  return 0;
}

// The text of a name number: "(n)" before the file name's last ".", or at its end.
std::string numbered(const std::string& target, int number) {
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = target.rfind('.');
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string mark = "(" + std::to_string(number) + ")";
#pragma GCC diagnostic pop
  if (dot == std::string::npos || dot < nameStart) return target + mark;
  return target.substr(0, dot) + mark + target.substr(dot);
}

int dm_upload_prcs_task(dm_service_ctx& ctx, const std::string& localFile, const std::string& devicePath,
                        int64_t fileLength, uint32_t modifyTime, int64_t offset, int64_t end, DmTransferRecord* record) {
  file_client_info info = dm_file_record(ctx, DM_FILE_UPLOAD);
  info.srcPath = localFile;
  info.desPath = devicePath;
  info.file_length = fileLength;
  info.modifyTime = modifyTime;
  info.offset = offset;
  info.end = end;
  Fd local(::open(localFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (local.fd < 0) {
    DM_ERROR("create local file error");
    return DM_FILE_ERR_REQUEST;
  }
  int rc = connectFile(info);
  Fd connection(info.client_fd);
  info.client_fd = -1;
  if (rc != 0) return rc;
  const int on = 1;
  if (::setsockopt(connection.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    DM_ERROR("Unsupported option SO_KEEPALIVE: %d", errno);
    return DM_FILE_ERR_REQUEST;
  }
  record->total = end;
  TransferPace pace(ctx.config.transferMinBytesPerSecond);
  std::vector<char> buffer(kDmTransferChunkBytes);
  int64_t position = offset;
  while (position < end) {
    const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), end - position));
    const ssize_t n = ::pread(local.fd, buffer.data(), want, position);
    if (n <= 0) return DM_FILE_ERR_REQUEST;
    size_t sent = 0;
    while (sent < size_t(n)) {
      const ssize_t rcSend = ::send(connection.fd, buffer.data() + sent, size_t(n) - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (rcSend > 0) {
        sent += size_t(rcSend);
        continue;
      }
      if (rcSend < 0 && (errno == EAGAIN || errno == EINTR)) {
        // Waits for room instead of spinning; a device that takes nothing in time has stalled.
        const int ready = dm_call_wait(connection.fd, POLLOUT, ctx.config.uploadSendWaitMs);
        if (ready == 0) return transferWaitEnded();
        if (ready < 0) return DM_FILE_ERR_CLOSED;
        continue;
      }
      DM_ERROR("server disconnected positive\xef\xbc\x8c" "errno = %d", errno);
      return DM_FILE_ERR_CLOSED;
    }
    position += n;
    pace.moved(n);
    record->done = position;
    if (record->done != record->total) report(record);
  }
  info.client_fd = connection.fd;
  info.time_out = ctx.config.uploadReplyWaitMs;
  rc = file_recv_req_from_server(info);
  info.client_fd = -1;
  if (rc != 0) {
    DM_ERROR("_recv_req_from_client failed!");
    return rc;
  }
  rc = dm_file_parse_reply(info);
  if (rc != 0) {
    DM_ERROR("parser json error");
    return rc;
  }
  if (record->done == record->total) report(record);
  return info.error;
}

}  // namespace

std::optional<int64_t> dm_free_bytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

std::string dm_download_target(const std::string& folder, const std::string& devicePath) {
  std::string name = devicePath.substr(devicePath.rfind('/') == std::string::npos ? 0 : devicePath.rfind('/') + 1);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  // The name comes from the device: it must stay one name inside the folder.
  if (name.empty() || name == "." || name == "..") return {};
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int file_rename(const std::string& target, std::string* finalPath) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(target, error))) {
    *finalPath = target;
    return 0;
  }
  for (int number = 1; number <= kDmMaxNameNumber; ++number) {
    const std::string candidate = numbered(target, number);
    if (!fs::exists(fs::symlink_status(candidate, error))) {
      *finalPath = candidate;
      return 0;
    }
  }
  DM_ERROR("no free name for the download");
  return -1;
}

int DM_FileDownload(dm_service_ctx& ctx, const std::string& folder, const std::string& devicePath,
                    DmTransferRecord* record, std::string* finalOut) {
  const std::string target = dm_download_target(folder, devicePath);
  if (target.empty()) return -1;
  DM_DEBUG("desPath = %s", target.c_str());
  std::string finalPath;
  if (file_rename(target, &finalPath) != 0) {
    DM_ERROR("file rename error");
    return -1;
  }
  DM_DEBUG("rename_path = %s", finalPath.c_str());
  DmCallScope call(ctx.config.callDeadlineMs, ctx.config.connectTimeoutMs, record ? &record->cancel : nullptr);
  DownloadShared shared;
  shared.record = record;
  shared.tempPath = finalPath + ".dmc";
  const std::string recordPath = finalPath + ".dmc.cfg";
  const std::string identityPath = finalPath + ".dmc.id";
  DM_DEBUG("cfg_path = %s,tmp_path = %s", recordPath.c_str(), shared.tempPath.c_str());

  int64_t length = 0;
  uint32_t modifyTime = 0;
  int rc = probe(ctx, devicePath, &length, &modifyTime);
  if (rc != 0) return rc;

  // Resume only the same device file, unchanged; anything else starts afresh.
  DmRangeList recorded;
  DmDownloadIdentity identity;
  std::error_code error;
  const bool resume = fs::exists(shared.tempPath, error) && fs::exists(recordPath, error) &&
                      read_list_from_file(recordPath, recorded) > 0 &&
                      dm_read_download_identity(identityPath, &identity) && identity.devicePath == devicePath &&
                      identity.size == length && identity.modifyTime == modifyTime;
  bool rangesValid = resume;
  for (const DmRangeRecord& range : recorded)
    if (range.start < 0 || range.start > range.position || range.position > range.end || range.end > length)
      rangesValid = false;
  if (length < 0) {
    DM_ERROR("the device announced a negative length");
    return -1;
  }
  // What is still to come must fit where it goes: a size the device announced beyond the free
  // space fails now, before any file is made, rather than filling the file system.
  int64_t missing = length;
  if (resume && rangesValid) {
    missing = 0;
    for (const DmRangeRecord& range : recorded) missing += range.end - range.position;
  }
  if (const auto room = dm_free_bytes(folder); room && missing > *room) {
    DM_ERROR("the file's %lld bytes do not fit into the %lld bytes free", (long long)missing, (long long)*room);
    return DM_FILE_ERR_NO_SPACE;
  }
  int rewriteSeconds = 0;
  const bool resumed = resume && rangesValid;
  if (resumed) {
    shared.ranges = recorded;
  } else {
    add_record_to_list(shared.ranges, 0, 0, length);
    DM_DEBUG("file_length = %lld,percent_blocks = %lld", (long long)length, (long long)length);
    rewriteSeconds = ctx.config.freshRewriteSeconds;
    // A stale, longer data file must not lend its tail to this one.
    Fd data(::open(shared.tempPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    struct stat current {};
    if (data.fd < 0 || ::fstat(data.fd, &current) != 0) return DM_FILE_ERR_REQUEST;
    if (current.st_size > length && ::ftruncate(data.fd, length) != 0) return DM_FILE_ERR_REQUEST;
    if (dm_write_download_identity(identityPath, {devicePath, length, modifyTime}) != 0) return DM_FILE_ERR_REQUEST;
  }
  Stream recordFile;
  recordFile.file = std::fopen(recordPath.c_str(), "w+");
  if (!recordFile.file) {
    DM_ERROR("open file errno[errno = %d]", errno);
    return DM_FILE_ERR_REQUEST;
  }
  shared.recordFile = recordFile.file;
  write_list_to_stream(shared.recordFile, shared.ranges);
  rc = runDownload(ctx, shared, devicePath, rewriteSeconds, resumed);
  if (rc != 0) return rc;
  rc = publish(shared.tempPath, finalPath, length);
  if (rc != 0) return rc;
  DM_DEBUG(resumed ? "break download finish! ok" : "download finish! ok");
  std::fclose(recordFile.file);
  recordFile.file = nullptr;
  fs::remove(recordPath, error);
  fs::remove(identityPath, error);
  if (finalOut) *finalOut = finalPath;
  return 0;
}

int DM_FileUpload(dm_service_ctx& ctx, const std::string& localFile, const std::string& devicePath,
                  DmTransferRecord* record) {
  DM_DEBUG("desPath = %s", devicePath.c_str());
  struct stat attributes {};
  if (::stat(localFile.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) {
    DM_ERROR("file is not exist");
    return -1;
  }
  const int64_t fileLength = attributes.st_size;
  const uint32_t modifyTime = uint32_t(attributes.st_mtime);
  DM_DEBUG("p_client_info.modifyTime = %lu, p_client_info.file_length=%lld", (unsigned long)modifyTime,
           (long long)fileLength);
  DmCallScope call(ctx.config.callDeadlineMs, ctx.config.connectTimeoutMs, record ? &record->cancel : nullptr);
  file_client_info check = dm_file_record(ctx, DM_FILE_CHECK_UPLOAD);
  check.srcPath = localFile;
  check.desPath = devicePath;
  check.file_length = fileLength;
  check.modifyTime = modifyTime;
  int rc = dm_check_prcs_task(check);
  if (rc != 0) return rc;

  std::vector<DmRange> ranges;
  if (check.status == 1) {
    ranges = check.ranges;
    // The device's ranges are used only when they lie inside the file; else all of it is sent.
    for (const DmRange& range : ranges)
      if (range.start < 0 || range.start >= range.end || range.end > fileLength) {
        DM_ERROR("missing range outside the file; sending the whole file");
        ranges = {DmRange{0, 0, fileLength}};
        break;
      }
    DM_DEBUG("link is NULL");
  } else {
    ranges = {DmRange{0, 0, fileLength}};
    DM_DEBUG("file_length = %lld,percent_blocks = %lld", (long long)fileLength, (long long)fileLength);
  }
  std::vector<int> results(ranges.size(), 0);
  runOnWorkers(ranges.size(), [&](size_t i) {
    results[i] = dm_upload_prcs_task(ctx, localFile, devicePath, fileLength, modifyTime, ranges[i].start,
                                     ranges[i].end, record);
  });
  for (int result : results)
    if (result != 0) {
      DM_ERROR("upload error! errno=%#x", result);
      return result;
    }
  DM_DEBUG("upload finish! ok.");
  return 0;
}

int dmFDownload(int taskSeq, const std::string& folder, const std::string& devicePath, dm_service_ctx& ctx) {
  // The record lives on this call's stack and the paths in strings: no allocation here can fail
  // quietly, so the kit's "malloc" lines have no case to tell.
  DmTransferRecord record;
  record.taskSeq = taskSeq;
  {
    std::lock_guard lock(ctx.mutex);
    record.callback = ctx.downloadCallback;
    ctx.downloadList.push_back(&record);
  }
  const int rc = DM_FileDownload(ctx, folder, devicePath, &record);
  {
    std::lock_guard lock(ctx.mutex);
    record.callback = nullptr;
    ctx.downloadList.remove(&record);
  }
  if (rc != 0) DM_ERROR("DM_FileDownload error");
  return rc;
}

int dmFUpload(int taskSeq, const std::string& localFile, const std::string& devicePath, dm_service_ctx& ctx) {
  DmTransferRecord record;
  record.taskSeq = taskSeq;
  {
    std::lock_guard lock(ctx.mutex);
    record.callback = ctx.uploadCallback;
    ctx.uploadList.push_back(&record);
  }
  const int rc = DM_FileUpload(ctx, localFile, devicePath, &record);
  {
    std::lock_guard lock(ctx.mutex);
    record.callback = nullptr;
    ctx.uploadList.remove(&record);
  }
  if (rc != 0) DM_ERROR("DM_FileUpload error");
  return rc;
}

void dmFDownloadCancel(dm_service_ctx& ctx) {
  std::lock_guard lock(ctx.mutex);
  for (DmTransferRecord* record : ctx.downloadList) {
    record->stop = -1;
    record->cancel.cancel();
  }
}

const char* dm_failure_text(int rc) {
  switch (rc) {
    case DM_FILE_ERR_TIMEOUT: return "the device did not answer in time";
    case DM_FILE_ERR_CANCELLED: return "cancelled";
    case DM_FILE_ERR_TOO_LARGE: return "the listing is larger than this program reads";
    case DM_FILE_ERR_NO_SPACE: return "the file does not fit into the free space of the target folder";
    case DM_FILE_ERR_CLOSED: return "the device closed the connection";
    case DM_FILE_ERR_REQUEST: return "the device could not be reached";
    default: return nullptr;
  }
}
