// The fake device's file service: its commands on a folder tree, and the conversations of copy,
// delete, download and upload, which carry pokes, progress messages or raw file bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "fakes/wifidisk/FakeWifiDiskWire.h"

using fakewire::closeGently;
using fakewire::readAll;

namespace {

// Sends a final reply, split after its length and first text byte when a gap is asked for.
void sendFinal(int fd, const std::string& framed, int gapMs) {
  // Five bytes are the length field and one byte of text, so the client learns the length and then
  // has to wait for the body. Without a gap, or with a frame of five bytes or fewer, everything
  // goes out in one write.
  const size_t cut = gapMs > 0 && framed.size() > 5 ? 5 : framed.size();
  ::send(fd, framed.data(), cut, MSG_NOSIGNAL);
  if (cut == framed.size()) return;
  // A plain sleep, not pause(), so the destructor's join waits for the rest of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  ::send(fd, framed.data() + cut, framed.size() - cut, MSG_NOSIGNAL);
}

// A device path below the fake's root; nullopt for one that would leave it.
std::optional<std::filesystem::path> local(const std::string& root, const fakejson::Value* path) {
  // No root, no path or a path that is not a string gives nullopt, which the callers turn into an
  // error reply.
  if (root.empty() || !path || !path->string()) return std::nullopt;
  const std::filesystem::path device(*path->string());
  // Compared part by part, so a name such as a..b is still allowed.
  for (const auto& part : device)
    if (part == "..") return std::nullopt;
  // relative_path() drops the leading slash; given an absolute right side, operator/ would throw
  // the root away. Root /tmp/x and device path /SD/a.flac give /tmp/x/SD/a.flac.
  return std::filesystem::path(root) / device.relative_path();
}

}  // namespace

// Called with mutex_ held, through answerCommand(), after the session and the configured errors
// have been checked. The conversations come here too: for the work of 109, 110 and 139 and,
// through the default case, for a plain success on 106.
std::string FakeWifiDisk::answerFileCommand(const fakejson::Value& request, int cmd, DeviceState& st) {
  using namespace fakejson;
  namespace fs = std::filesystem;
  const auto reply = [&](int error, std::optional<Value> data = std::nullopt) {
    Object root{{"header", Value(Object{{"cmd", cmd}, {"seq", 0}, {"error", error}})}};
    if (data) root.emplace_back("data", std::move(*data));
    return write(Value(std::move(root)));
  };
  const Value* data = request.member("data");
  const Value* first = data && data->array() && !data->array()->empty() ? &data->array()->front() : nullptr;
  const auto member = [&](const char* key) { return first ? first->member(key) : nullptr; };
  // Passed to the calls that change the tree, so that their failure becomes an error reply; an
  // exception leaving the thread would end the whole program.
  std::error_code error;
  switch (cmd) {
    case 100:
      if (st.disksWrapped) return reply(0, Value(Array{Value(Object{{"diskDir", 1}, {"diskInfoList", Value(st.disks)}})}));
      return reply(0, Value(st.disks));
    case 101: {
      // Tested before the disk is looked at, so the path need not exist and, if it does, its
      // entries stay hidden.
      if (const Value* asked = member("path"); asked && asked->string() &&
          std::find(st.listedAsEmptyFolder.begin(), st.listedAsEmptyFolder.end(), *asked->string()) != st.listedAsEmptyFolder.end())
        return reply(0, Value(Object{{"count", 0}, {"totalCount", 0}, {"filelist", Value(Array{})}}));
      auto dir = local(st.root, member("path"));
      if (!dir || !fs::is_directory(*dir)) return reply(st.notFoundError);
      Array entries;
      for (const auto& entry : fs::directory_iterator(*dir, error)) {
        const std::string name = entry.path().filename().string();
        const bool folder = entry.is_directory();
        const auto mtime = fs::last_write_time(entry.path(), error).time_since_epoch();
        // The file clock may have an epoch of its own, so the time is turned into system time
        // first; the reply holds whole seconds since 1970.
        const int64_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(fs::file_time_type(mtime)).time_since_epoch()).count();
        // "path" is built from the path the client asked for, not from the place below root, so
        // the client can send it back in a later command. The modification time goes under "data".
        entries.push_back(Value(Object{{"size", folder ? int64_t(0) : int64_t(entry.file_size(error))},
                                       {"data", seconds},
                                       {"isFolder", folder ? 1 : 0},
                                       {"name", name},
                                       {"path", *member("path")->string() + "/" + name},
                                       {"file_uuid", "uuid-" + name},
                                       {"attr", name.starts_with(".")}}));
      }
      const int count = int(entries.size());
      return reply(0, Value(Object{{"count", count}, {"totalCount", count}, {"filelist", Value(std::move(entries))}}));
    }
    case 102: {
      auto dir = local(st.root, member("path"));
      // create_directory() makes one level only and reports no error for a folder that already
      // exists, so both cases are tested here.
      if (!dir || !fs::is_directory(dir->parent_path()) || fs::exists(*dir)) return reply(st.notFoundError);
      fs::create_directory(*dir, error);
      return reply(error ? st.notFoundError : 0);
    }
    case 103: {
      auto from = local(st.root, member("srcPath"));
      auto to = local(st.root, member("desPath"));
      // The target is tested first because rename() would replace an existing file without an
      // error.
      if (!from || !to || !fs::exists(*from) || fs::exists(*to)) return reply(st.notFoundError);
      fs::rename(*from, *to, error);
      return reply(error ? st.notFoundError : 0);
    }
    case 104: {
      auto path = local(st.root, member("path"));
      if (!path || !fs::exists(*path)) return reply(st.notFoundError);
      return reply(0, Value(Array{Value(Object{{"status", 1}})}));
    }
    case 109:
    case 139: {
      auto path = local(st.root, member("path"));
      if (!path || !fs::exists(*path)) return reply(st.notFoundError);
      fs::remove_all(*path, error);
      // A removed file leaves nothing to resume, nor do the files of a removed folder.
      if (const Value* named = member("path"); !error && named && named->string()) {
        const std::string gone = *named->string();
        // The added slash keeps neighbours with the same beginning: removing /SD/Music drops
        // /SD/Music/a.flac but keeps /SD/Music2/a.flac.
        std::erase_if(st.partialUploads, [&](const auto& entry) {
          return entry.first == gone || entry.first.rfind(gone + "/", 0) == 0;
        });
      }
      return reply(error ? st.notFoundError : 0);
    }
    case 108: {
      if (st.checkUploadReply) return reply(0, *st.checkUploadReply);
      // A cut upload of the same file (size and time) is reported with the ranges still missing.
      const Value* path = member("path");
      auto partial = path && path->string() ? st.partialUploads.find(*path->string()) : st.partialUploads.end();
      const Value* size = member("fileSize");
      const Value* time = member("modifyTime");
      // A size or time that is missing or no integer counts as a mismatch and gets status 0, the
      // same answer as a file with no cut upload.
      if (partial == st.partialUploads.end() || !size || !time || size->integer() != partial->second.fileSize ||
          time->integer() != partial->second.modifyTime)
        return reply(0, Value(Object{{"status", 0}}));
      auto received = partial->second.received;
      std::sort(received.begin(), received.end());
      Array missing;
      int64_t at = 0;
      // Walks the sorted ranges and notes each hole before the next start; ends are exclusive.
      // With 0-100 and 150-200 received of 250 bytes, at goes 0, 100, 200, which gives the missing
      // ranges 100-150 and, after the loop, 200-250. The max() keeps at from going back when
      // ranges overlap.
      for (auto [start, end] : received) {
        if (start > at) missing.push_back(Value(Object{{"start", at}, {"end", start}}));
        at = std::max(at, end);
      }
      if (at < partial->second.fileSize) missing.push_back(Value(Object{{"start", at}, {"end", partial->second.fileSize}}));
      const int count = int(missing.size());
      return reply(0, Value(Object{{"status", 1}, {"count", count}, {"incompleteInfo", Value(std::move(missing))}}));
    }
    case 110: {
      auto from = local(st.root, member("path"));
      auto to = local(st.root, member("desPath"));
      if (!from || !to || !fs::exists(*from) || fs::exists(*to)) return reply(st.notFoundError);
      fs::copy(*from, *to, fs::copy_options::recursive, error);
      return reply(error ? st.notFoundError : 0);
    }
    default: return reply(0);
  }
}

// A copy or plain delete: the pokes the client writes while it waits are read and checked, then
// the work is done and answered (after progress messages when asked for).
void FakeWifiDisk::copyConversation(int fd, int cmd, const std::string& request) {
  // Copied out so that the reads below run without the lock, which the test and the discovery
  // thread need meanwhile.
  int pokes = 0;
  int progress = 0;
  {
    std::lock_guard lock(mutex_);
    pokes = state_.copyPokesBeforeReply;
    progress = state_.copyProgressFirst;
  }
  for (int i = 0; i < pokes; ++i) {
    // Exactly the 25 characters of the poke text, with no length field or end byte, so pokes that
    // arrive together are still read one by one.
    char poke[25];
    // A failed read ends the waiting, not the work: the copy or delete is still done below.
    if (!readAll(fd, poke, sizeof poke)) break;
    {
      std::lock_guard lock(mutex_);
      ++state_.pokesReceived;
      if (std::string_view(poke, sizeof poke) != "copy or delete task doing") state_.pokesWellFormed = false;
    }
    // Wakes a test that waits for pokesReceived to rise.
    changed_.notify_all();
  }
  using namespace fakejson;
  // On true the socket is already closed, and the copy or delete is never done.
  if (endlessProgress(fd)) return;
  // Counts up to the total: with copyProgressFirst 3 the messages say 1, 2 and 3 of 3, all before
  // the work itself starts.
  for (int i = 0; i < progress; ++i) {
    const std::string message = frame(write(Value(Object{{"header", Value(Object{{"cmd", 115}, {"error", 0}})},
                                                         {"data", Value(Array{Value(Object{{"status", 1}, {"curName", "x"}, {"curCount", i + 1}, {"fileCount", progress}})})}})));
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  }
  std::string answer;
  int gapMs = 0;
  {
    std::lock_guard lock(mutex_);
    // The tree changes only now, so a test can look at it while the client is still waiting. The
    // parse result can be used unchecked because the cmd that led here was read from this same
    // text.
    answer = frame(answerCommand(*fakejson::parse(request), cmd));
    gapMs = state_.finalReplyGapMs;
  }
  sendFinal(fd, answer, gapMs);
  closeGently(fd);
}

// In the endless-progress fault: progress messages until the client leaves or the fake stops.
bool FakeWifiDisk::endlessProgress(int fd) {
  int gapMs = 0;
  {
    std::lock_guard lock(mutex_);
    gapMs = state_.endlessProgressGapMs;
  }
  // 0 means the fault is off: the caller keeps the socket and goes on.
  if (gapMs <= 0) return false;
  using namespace fakejson;
  for (int64_t i = 1;; ++i) {
    // fileCount stays one ahead of curCount, 1 of 2, then 2 of 3, so no message looks like the
    // last one.
    const std::string message = frame(write(Value(Object{{"header", Value(Object{{"cmd", 115}, {"error", 0}})},
                                                         {"data", Value(Array{Value(Object{{"status", 1}, {"curName", "busy"}, {"curCount", i}, {"fileCount", i + 1}})})}})));
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) <= 0 || !pause(gapMs)) break;
  }
  ::close(fd);
  return true;
}

// A delete with progress: the work, its progress messages, then the final 139 (or a close).
void FakeWifiDisk::deleteConversation(int fd, const std::string& request) {
  using namespace fakejson;
  std::string answer;
  int messages = 0, fileCount = 0, finalError = 0, gapMs = 0;
  bool closeOnly = false;
  {
    std::lock_guard lock(mutex_);
    // Unlike a copy, the delete is done before any message is sent, so the file is gone even when
    // a fault below keeps the final reply from going out.
    answer = answerCommand(*fakejson::parse(request), 139);
    messages = state_.deleteProgress;
    fileCount = state_.deleteFileCount;
    closeOnly = state_.deleteCloseWithoutFinal;
    finalError = state_.deleteFinalError;
    gapMs = state_.finalReplyGapMs;
  }
  if (endlessProgress(fd)) return;
  for (int i = 0; i < messages; ++i) {
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string message = frame(write(Value(Object{{"header", Value(Object{{"cmd", 115}, {"error", 0}})},
                                                         {"data", Value(Array{Value(Object{{"status", 1}, {"curName", "f" + std::to_string(i)}, {"curCount", i + 1}, {"fileCount", fileCount}})})}})));
#pragma GCC diagnostic pop
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  }
  if (!closeOnly) {
    // Changes only what is reported, as the delete has already been tried. Like the text from
    // answerCommand(), this one has no length field yet; frame() adds it below.
    if (finalError != 0) answer = write(Value(Object{{"header", Value(Object{{"cmd", 139}, {"error", finalError}})}}));
    sendFinal(fd, frame(answer), gapMs);
  }
  closeGently(fd);
}

namespace {

// Gives -1 for a missing object, a missing key and a value that is no integer, so a caller cannot
// tell these from a real -1.
int64_t integerOf(const fakejson::Value* object, const char* key) {
  const fakejson::Value* v = object ? object->member(key) : nullptr;
  return v && v->integer() ? *v->integer() : -1;
}

// The pointer leads into request, which must outlive it. Missing or empty "data" gives nullptr.
const fakejson::Value* firstDataOf(const fakejson::Value& request) {
  const fakejson::Value* data = request.member("data");
  return data && data->array() && !data->array()->empty() ? &data->array()->front() : nullptr;
}

}  // namespace

// A download: length 0 is the probe (the file's size, no bytes); otherwise "contentLength" is
// length - offset and that many raw bytes follow, unless a fault cuts, stalls or miscounts them.
void FakeWifiDisk::downloadConversation(int fd, const std::string& text) {
  using namespace fakejson;
  namespace fs = std::filesystem;
  const auto request = fakejson::parse(text);
  const Value* first = request ? firstDataOf(*request) : nullptr;
  // One copy serves the whole download: faults that a test sets during the transfer count from the
  // next request on, and the sending loop needs no lock.
  DeviceState st;
  std::string sessionAnswer;
  {
    std::lock_guard lock(mutex_);
    st = state_;
    // For 106 this does no file work. It yields a bare header whose error is 0 or the reason for
    // refusal, and a configured error uses up one errorsAfter count.
    sessionAnswer = answerCommand(*request, 106);  // session check and configured errors
  }
  const auto headerOnly = fakejson::parse(sessionAnswer);
  const Value* header = headerOnly ? headerOnly->member("header") : nullptr;
  if (header && integerOf(header, "error") != 0) {
    const std::string framed = frame(sessionAnswer);
    ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    closeGently(fd);
    return;
  }
  auto path = local(st.root, first ? first->member("path") : nullptr);
  std::error_code error;
  // The probe needs an existing file as well, and a folder is answered like a missing path.
  if (!path || !fs::is_regular_file(*path, error)) {
    const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 106}, {"error", st.notFoundError}})}})));
    ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    closeGently(fd);
    return;
  }
  const int64_t size = int64_t(fs::file_size(*path, error));
  const auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::file_clock::to_sys(fs::last_write_time(*path, error)).time_since_epoch())
                         .count();
  const int64_t offset = integerOf(first, "offset");
  // "length" is the end position in the file, not a number of bytes.
  const int64_t end = integerOf(first, "length");
  const bool isProbe = end == 0;
  // Offset 100 and length 300 of a 250-byte file give min(300, 250) - 100 = 150 bytes. An offset
  // past the end gives 0 instead of a negative count.
  const int64_t body = isProbe ? 0 : std::max<int64_t>(0, std::min(end, size) - offset);
  const int64_t announced = isProbe ? st.downloadAnnounced.value_or(size) : body + st.downloadLengthDelta;
  const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 106}, {"error", 0}})},
                                                      {"data", Value(Array{Value(Object{{"contentLength", announced}, {"modifyTime", int64_t(mtime)}})})}})));
  ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
  if (isProbe) {
    closeGently(fd);
    return;
  }
  std::ifstream in(*path, std::ios::binary);
  in.seekg(offset);
  std::vector<char> buffer(65536);
  int64_t sent = 0;
  // A downloadLengthDelta of 10 on a body of 150 announces 160 but sends 150, so the client runs
  // short; -10 announces and sends 140. An announced number below 0 sends nothing.
  const int64_t toSend = std::min(body, std::max<int64_t>(announced, 0));
  while (sent < toSend) {
    int64_t limit = toSend - sent;
    // Both limits count body bytes of this reply, not positions in the file. With a limit of 100
    // the chunk is shortened so that no more than 100 bytes go out; then limit is 0 and the loop
    // ends.
    if (st.downloadCloseAfter >= 0) limit = std::min(limit, st.downloadCloseAfter - sent);
    if (st.downloadStallAfter >= 0) limit = std::min(limit, st.downloadStallAfter - sent);
    if (limit <= 0) break;
    if (st.downloadTrickleGapMs > 0) {
      // One byte per turn, with a pause before each but the first. The limits above were tested
      // already, so they hold here too.
      limit = 1;
      if (sent > 0 && !pause(st.downloadTrickleGapMs)) break;
    }
    const size_t chunk = size_t(std::min<int64_t>(limit, int64_t(buffer.size())));
    in.read(buffer.data(), std::streamsize(chunk));
    const ssize_t n = ::send(fd, buffer.data(), chunk, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
  // Only a transfer that reached the stall point is put aside, and the destructor closes it later;
  // a body shorter than that ends with a normal close.
  if (st.downloadStallAfter >= 0 && sent >= st.downloadStallAfter) {
    // Held open, silent, as a device that keeps answering heartbeats but stopped sending.
    std::lock_guard lock(mutex_);
    heldConnections_.push_back(fd);
    return;
  }
  if (st.downloadCloseAfter >= 0) {
    ::close(fd);
    return;
  }
  closeGently(fd);
}

// An upload: the raw bytes of [offset, length) follow the request; they are written into the
// device file (made fileSize long), then answered with data [{status}].
void FakeWifiDisk::uploadConversation(int fd, const std::string& text) {
  using namespace fakejson;
  namespace fs = std::filesystem;
  const auto request = fakejson::parse(text);
  const Value* first = request ? firstDataOf(*request) : nullptr;
  DeviceState st;
  {
    std::lock_guard lock(mutex_);
    st = state_;
  }
  auto path = local(st.root, first ? first->member("path") : nullptr);
  const int64_t offset = integerOf(first, "offset");
  const int64_t end = integerOf(first, "length");
  const int64_t fileSize = integerOf(first, "fileSize");
  // Checked before the file is touched. An end equal to the offset is a valid empty range: no
  // bytes are read and the request succeeds.
  if (!path || offset < 0 || end < offset || fileSize < 0) {
    const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 107}, {"error", 1}})}})));
    ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    closeGently(fd);
    return;
  }
  std::error_code error;
  // The in | out stream below opens only a file that exists, so an empty one is made first. An
  // existing file must not be opened this way, as that would wipe the parts an earlier upload
  // left.
  if (!fs::exists(*path, error)) std::ofstream(*path, std::ios::binary).close();
  // Brought to its full length before the first byte, so a range can be written at its own place.
  // Space added this way reads as zeros until its bytes arrive.
  if (int64_t(fs::file_size(*path, error)) != fileSize) fs::resize_file(*path, uintmax_t(fileSize), error);
  std::fstream out(*path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  std::vector<char> buffer(65536);
  int64_t received = 0;
  while (received < end - offset) {
    int64_t limit = end - offset - received;
    // Counts the bytes of this request. A limit at or above the range changes nothing, and the
    // upload is answered as usual.
    if (st.uploadCloseAfter >= 0) limit = std::min(limit, st.uploadCloseAfter - received);
    if (limit <= 0) break;
    const ssize_t n = ::recv(fd, buffer.data(), size_t(std::min<int64_t>(limit, int64_t(buffer.size()))), 0);
    if (n <= 0) break;
    out.write(buffer.data(), n);
    received += n;
  }
  // Flushed before the state changes, so a test woken by changed_ can read the bytes from the
  // file.
  out.flush();
  {
    std::lock_guard lock(mutex_);
    state_.uploadedBytes += received;
    // The dereferences hold because local() gave a path, which it does only when "path" is present
    // and a string.
    const std::string devicePath = *first->member("path")->string();
    auto& partial = state_.partialUploads[devicePath];
    const int64_t modifyTime = integerOf(first, "modifyTime");
    // Another size or time means another version of the file, so the ranges gathered so far no
    // longer count.
    if (partial.fileSize != fileSize || partial.modifyTime != modifyTime) partial = {fileSize, modifyTime, {}};
    // Kept even when the upload was cut short; command 108 works out the missing ranges from
    // these.
    if (received > 0) partial.received.emplace_back(offset, offset + received);
    int64_t covered = 0;
    auto ranges = partial.received;
    std::sort(ranges.begin(), ranges.end());
    // Follows the ranges from 0 as long as they join up. With 0-100 and 100-250 of 250 bytes,
    // covered becomes 100, then 250, and the entry is dropped as complete. With 0-100 and 150-250
    // it stays at 100 and the entry remains. An empty file is complete at once, as 0 is enough.
    for (auto [start, stop] : ranges)
      if (start <= covered) covered = std::max(covered, stop);
    if (covered >= fileSize) state_.partialUploads.erase(devicePath);
  }
  changed_.notify_all();
  // An incomplete range gets no answer; the client finds out by the close.
  if (received < end - offset) {
    ::close(fd);
    return;
  }
  const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 107}, {"error", 0}})},
                                                      {"data", Value(Array{Value(Object{{"status", 1}})})}})));
  ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
  closeGently(fd);
}
