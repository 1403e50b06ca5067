#include "fakes/wifidisk/FakeWifiDisk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

uint32_t lengthOf(std::string_view bytes) {
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[size_t(i)]);
  return length;
}

int bindSocket(int type, const std::string& address, uint16_t port, bool shared) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake device: socket failed");
  const int on = 1;
  if (shared) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    ::close(fd);
    throw std::runtime_error("fake device: cannot bind " + address + ":" + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  return fd;
}

uint16_t portOf(int fd) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  return ntohs(bound.sin_port);
}

std::string dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

int cmdOf(std::string_view text) {
  const auto value = fakejson::parse(text);
  if (!value) return -1;
  const fakejson::Value* header = value->member("header");
  const fakejson::Value* cmd = header ? header->member("cmd") : nullptr;
  return cmd && cmd->integer() ? int(*cmd->integer()) : -1;
}

std::string headerAnswer(int cmd) {
  using namespace fakejson;
  return write(Value(Object{{"header", Value(Object{{"cmd", cmd}, {"seq", 0}, {"error", 0}})}}));
}

// Ends a connection without discarding what the client still sends (a copy's pokes): closing
// with unread bytes would reset it and lose the reply on the client's side.
void closeGently(int fd) {
  ::shutdown(fd, SHUT_WR);
  char sink[512];
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, 5000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  ::close(fd);
}

bool readAll(int fd, char* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

}  // namespace

std::string FakeWifiDisk::frame(std::string_view text) {
  std::string out(4, '\0');
  const uint32_t length = uint32_t(text.size());
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((length >> (8 * i)) & 0xff);
  out.append(text);
  return out;
}

FakeWifiDisk::FakeWifiDisk() : FakeWifiDisk(Options{}) {}

FakeWifiDisk::FakeWifiDisk(Options options) : options_(std::move(options)) {
  using namespace fakejson;
  details_ = Object{{"device_name", "Fake Disk"}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
                    {"p2pUuid", "p2p-0001"},      {"port", 13111},               {"suppServ", 7},
                    {"miscellaneous", "none"},    {"type", 1}};
  phonePort_ = options_.phonePort;
  udpFd_ = bindSocket(SOCK_DGRAM, options_.address, options_.discoveryPort, true);
  discoveryPort_ = portOf(udpFd_);
  if (!options_.broadcastAddress.empty())
    broadcastFd_ = bindSocket(SOCK_DGRAM, options_.broadcastAddress, discoveryPort_, true);
  tcpFd_ = bindSocket(SOCK_STREAM, options_.address, options_.commandPort, true);
  ::listen(tcpFd_, 16);
  commandPort_ = portOf(tcpFd_);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake device: pipe failed");
  udpThread_ = std::thread([this] { udpLoop(); });
  tcpThread_ = std::thread([this] { tcpLoop(); });
}

FakeWifiDisk::~FakeWifiDisk() {
  const char stop = 'x';
  (void)::write(wakePipe_[1], &stop, 1);
  udpThread_.join();
  tcpThread_.join();
  for (int fd : heldConnections_) ::close(fd);
  for (int fd : {udpFd_, broadcastFd_, tcpFd_, wakePipe_[0], wakePipe_[1]})
    if (fd >= 0) ::close(fd);
}

void FakeWifiDisk::setPhonePort(uint16_t port) {
  std::lock_guard lock(mutex_);
  phonePort_ = port;
}

void FakeWifiDisk::setAnswerSearch(bool on) {
  std::lock_guard lock(mutex_);
  answerSearch_ = on;
}

void FakeWifiDisk::setAnswerDetail(bool on) {
  std::lock_guard lock(mutex_);
  answerDetail_ = on;
}

void FakeWifiDisk::setAnswerHeartbeat(bool on) {
  std::lock_guard lock(mutex_);
  answerHeartbeat_ = on;
}

void FakeWifiDisk::setDetails(fakejson::Object details) {
  std::lock_guard lock(mutex_);
  details_ = std::move(details);
}

void FakeWifiDisk::setDiscoveryReply(int cmd, std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  if (raw) discoveryRaw_[cmd] = std::move(*raw);
  else discoveryRaw_.erase(cmd);
}

void FakeWifiDisk::setTcpReply(int cmd, TcpReply reply) {
  std::lock_guard lock(mutex_);
  tcpReplies_[cmd] = std::move(reply);
}

void FakeWifiDisk::clearTcpReply(int cmd) {
  std::lock_guard lock(mutex_);
  tcpReplies_.erase(cmd);
}

void FakeWifiDisk::withState(const std::function<void(DeviceState&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

FakeWifiDisk::DeviceState FakeWifiDisk::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeWifiDisk::sendNotification(std::string_view text) {
  int port = 0;
  {
    std::lock_guard lock(mutex_);
    port = state_.statusPort;
  }
  sendDatagramTo(frame(text), "127.0.0.1", uint16_t(port));
}

void FakeWifiDisk::sendToPhone(std::string_view bytes, const std::string& phoneAddress) {
  uint16_t port = 0;
  {
    std::lock_guard lock(mutex_);
    port = phonePort_;
  }
  sendDatagramTo(bytes, phoneAddress, port);
}

void FakeWifiDisk::sendDatagramTo(std::string_view bytes, const std::string& to, uint16_t port) {
  if (port == 0) return;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, to.c_str(), &target.sin_addr);
  ::sendto(udpFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

std::vector<FakeWifiDisk::Frame> FakeWifiDisk::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

size_t FakeWifiDisk::received(int cmd) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Frame& f : frames_) count += f.cmd == cmd;
  return count;
}

bool FakeWifiDisk::waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    if (pred()) return true;
    lock.lock();
    if (std::chrono::steady_clock::now() >= end) return false;
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void FakeWifiDisk::record(Frame frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

void FakeWifiDisk::udpLoop() {
  std::vector<pollfd> fds = {{wakePipe_[0], POLLIN, 0}, {udpFd_, POLLIN, 0}};
  if (broadcastFd_ >= 0) fds.push_back({broadcastFd_, POLLIN, 0});
  std::string buffer(65536, '\0');
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) return;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in sender{};
      socklen_t size = sizeof sender;
      const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &size);
      if (n >= 0) handleDatagram(fds[i].fd, std::string_view(buffer.data(), size_t(n)), dotted(sender));
    }
  }
}

void FakeWifiDisk::handleDatagram(int, std::string_view datagram, const std::string& from) {
  Frame received;
  received.from = from;
  received.bytes = std::string(datagram);
  if (datagram.size() >= 4 && lengthOf(datagram) <= datagram.size() - 4) {
    received.text = std::string(datagram.substr(4, lengthOf(datagram)));
    received.cmd = cmdOf(received.text);
  }
  const int cmd = received.cmd;

  std::string answer;
  uint16_t port = 0;
  {
    std::lock_guard lock(mutex_);
    port = phonePort_;
    if (auto raw = discoveryRaw_.find(cmd); raw != discoveryRaw_.end()) {
      answer = raw->second;
    } else if ((cmd == 1024 && answerSearch_) || (cmd == 1027 && answerHeartbeat_)) {
      answer = frame(headerAnswer(cmd));
    } else if (cmd == 1025 && answerDetail_) {
      using namespace fakejson;
      answer = frame(write(Value(Object{{"header", Value(Object{{"cmd", 1025}, {"seq", 0}, {"error", 0}})},
                                        {"data", Value(Array{Value(details_)})}})));
    }
  }
  // Logged before answering, so a test that sees the frame also sees whether it was answered.
  record(std::move(received));
  // Answers go to the asker's address at the phone's discovery port, not to the source port.
  if (!answer.empty()) sendDatagramTo(answer, from, port);
}

void FakeWifiDisk::tcpLoop() {
  pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {tcpFd_, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    const int fd = ::accept4(tcpFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) handleConnection(fd);
  }
}

void FakeWifiDisk::handleConnection(int fd) {
  // Peek at the command first so a reply can close before reading anything.
  {
    std::lock_guard lock(mutex_);
    if (auto any = tcpReplies_.find(-1); any != tcpReplies_.end() && any->second.closeAtOnce) {
      ::close(fd);
      return;
    }
  }
  Frame received;
  received.tcp = true;
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
  received.from = dotted(peer);
  char header[4];
  if (!readAll(fd, header, 4)) {
    ::close(fd);
    return;
  }
  const uint32_t length = lengthOf(std::string_view(header, 4));
  if (length > (1u << 24)) {
    ::close(fd);
    return;
  }
  std::string text(length, '\0');
  if (!readAll(fd, text.data(), length)) {
    ::close(fd);
    return;
  }
  received.bytes = std::string(header, 4) + text;
  received.text = text;
  received.cmd = cmdOf(text);
  const int cmd = received.cmd;

  const auto found_override = [&](int c) {
    std::lock_guard lock(mutex_);
    return tcpReplies_.count(c) || tcpReplies_.count(-1);
  };
  TcpReply reply;
  {
    std::lock_guard lock(mutex_);
    auto found = tcpReplies_.find(cmd);
    if (found == tcpReplies_.end()) found = tcpReplies_.find(-1);
    if (found != tcpReplies_.end()) {
      reply = found->second;
    } else if (cmd == 109 || cmd == 110 || cmd == 139 || cmd == 106 || cmd == 107) {
      // Answered by their conversations below, which do the work once.
    } else if (auto request = fakejson::parse(text)) {
      reply.bytes = frame(answerCommand(*request, cmd));
    } else {
      reply.bytes = frame(headerAnswer(cmd));
    }
  }
  record(std::move(received));
  if (!found_override(cmd)) {
    bool raw = false;
    {
      std::lock_guard lock(mutex_);
      const auto request = fakejson::parse(text);
      const fakejson::Value* data = request ? request->member("data") : nullptr;
      const fakejson::Value* page =
          data && data->array() && !data->array()->empty() ? data->array()->front().member("pageNum") : nullptr;
      raw = cmd == 101 && (state_.functionMask & 0x40) && page && page->integer() && *page->integer() < 0;
    }
    if (raw) {
      // The raw listing: the reply's text without a frame, ended by the close.
      const std::string text = reply.bytes.substr(4);
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    if (cmd == 109 || cmd == 110) {
      copyConversation(fd, cmd, text);
      return;
    }
    if (cmd == 139) {
      deleteConversation(fd, text);
      return;
    }
    if (cmd == 106) {
      downloadConversation(fd, text);
      return;
    }
    if (cmd == 107) {
      uploadConversation(fd, text);
      return;
    }
  }
  if (reply.silent) {
    std::lock_guard lock(mutex_);
    heldConnections_.push_back(fd);
    return;
  }
  size_t at = 0;
  std::vector<size_t> cuts = reply.cuts;
  cuts.push_back(reply.bytes.size());
  for (size_t cut : cuts) {
    cut = std::min(cut, reply.bytes.size());
    if (cut <= at) continue;
    if (at > 0 && reply.gap.count() > 0) std::this_thread::sleep_for(reply.gap);
    ::send(fd, reply.bytes.data() + at, cut - at, MSG_NOSIGNAL);
    at = cut;
  }
  closeGently(fd);
}

// Answers a command as the device would, under mutex_. Replies carry the header and, where the
// command returns values, "data".
std::string FakeWifiDisk::answerCommand(const fakejson::Value& request, int cmd) {
  using namespace fakejson;
  const auto reply = [&](int error, std::optional<Array> data = std::nullopt) {
    Object root{{"header", Value(Object{{"cmd", cmd}, {"seq", 0}, {"error", error}})}};
    if (data) root.emplace_back("data", Value(std::move(*data)));
    return write(Value(std::move(root)));
  };
  const Value* header = request.member("header");
  const Value* data = request.member("data");
  const Value* first = data && data->array() && !data->array()->empty() ? &data->array()->front() : nullptr;
  DeviceState& st = state_;
  if (cmd != 2 && st.checkSession) {
    // The logout names its session in "data", every other command in its header.
    const Value* session = cmd == 3 ? (first ? first->member("session") : nullptr)
                                    : (header ? header->member("session") : nullptr);
    if (!session || !session->string() || *session->string() != st.issuedSession) return reply(st.sessionError);
  }
  if (auto error = st.errors.find(cmd); error != st.errors.end() && error->second != 0) return reply(error->second);
  switch (cmd) {
    case 2: {
      st.loggedIn = true;
      Array elements = {Value(Object{{"session", st.issuedSession}}), Value(Object{{"ver", "1.0"}}),
                        Value(Object{{"statusFlag", 31}}), Value(Object{{"funcListFlag", 1}}),
                        Value(Object{{"databaseSign", 7}})};
      Array sent;
      for (int i = 0; i < 5; ++i)
        if (std::find(st.loginOmit.begin(), st.loginOmit.end(), i) == st.loginOmit.end()) sent.push_back(elements[size_t(i)]);
      return reply(0, sent);
    }
    case 3: st.loggedIn = false; return reply(0);
    case 15: return reply(0, Array{Value(Object{{"statusFlag", st.functionMask}})});
    case 17: {
      const Value* port = first ? first->member("port") : nullptr;
      const Value* flag = first ? first->member("statusFlag") : nullptr;
      if (!port || !port->integer() || !flag || !flag->integer()) return reply(1);
      st.statusPort = int(*port->integer());
      st.statusFlag = int(*flag->integer());
      return reply(0);
    }
    case 21: return reply(0, Array{Value(st.wifi)});
    case 22: {
      if (!data || !data->array()) return reply(1);
      if (!first) return reply(0);
      const Value* disabled = first->member("disabled");
      if (!disabled || !std::holds_alternative<bool>(disabled->data)) return reply(1);
      for (const char* key : {"wifi_type", "ssid", "encrypt", "tkip_aes", "wifi_password"}) {
        const Value* v = first->member(key);
        if (!v) return reply(1);
        bool replaced = false;
        for (auto& [name, value] : st.wifi)
          if (name == key) value = *v, replaced = true;
        if (!replaced) st.wifi.emplace_back(key, *v);
      }
      for (auto& [name, value] : st.wifi)
        if (name == "disabled") value = Value(std::get<bool>(disabled->data) ? 1 : 0);
      return reply(0);
    }
    case 23: {
      if (st.joined && ++st.pollsSinceJoin >= st.pollsUntilJoined) {
        Object ap = st.remoteAp;
        ap.emplace_back("is_connect", 1);
        ap.emplace_back("addr", "192.168.1.20");
        ap.emplace_back("gateway", "192.168.1.1");
        return reply(0, Array{Value(ap)});
      }
      return reply(0, Array{Value(Object{{"is_connect", 0}})});
    }
    case 24: {
      if (!first || !first->object()) return reply(1);
      st.remoteAp = *first->object();
      st.joined = true;
      st.pollsSinceJoin = 0;
      return reply(0);
    }
    case 28: return reply(0, st.scan);
    case 52: return reply(0, Array{Value(Object{{"fw_version", st.fwVersion}})});
    case 54: return reply(0, Array{Value(st.ota)});
    default: return answerFileCommand(request, cmd, st);
  }
}

namespace {

// A device path below the fake's root; nullopt for one that would leave it.
std::optional<std::filesystem::path> local(const std::string& root, const fakejson::Value* path) {
  if (root.empty() || !path || !path->string()) return std::nullopt;
  const std::filesystem::path device(*path->string());
  for (const auto& part : device)
    if (part == "..") return std::nullopt;
  return std::filesystem::path(root) / device.relative_path();
}

}  // namespace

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
  std::error_code error;
  switch (cmd) {
    case 100:
      if (st.disksWrapped) return reply(0, Value(Array{Value(Object{{"diskDir", 1}, {"diskInfoList", Value(st.disks)}})}));
      return reply(0, Value(st.disks));
    case 101: {
      auto dir = local(st.root, member("path"));
      if (!dir || !fs::is_directory(*dir)) return reply(st.notFoundError);
      Array entries;
      for (const auto& entry : fs::directory_iterator(*dir, error)) {
        const std::string name = entry.path().filename().string();
        const bool folder = entry.is_directory();
        const auto mtime = fs::last_write_time(entry.path(), error).time_since_epoch();
        const int64_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(fs::file_time_type(mtime)).time_since_epoch()).count();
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
      if (!dir || !fs::is_directory(dir->parent_path()) || fs::exists(*dir)) return reply(st.notFoundError);
      fs::create_directory(*dir, error);
      return reply(error ? st.notFoundError : 0);
    }
    case 103: {
      auto from = local(st.root, member("srcPath"));
      auto to = local(st.root, member("desPath"));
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
      return reply(error ? st.notFoundError : 0);
    }
    case 108: {
      if (st.checkUploadReply) return reply(0, *st.checkUploadReply);
      // A cut upload of the same file (size and time) is reported with the ranges still missing.
      const Value* path = member("path");
      auto partial = path && path->string() ? st.partialUploads.find(*path->string()) : st.partialUploads.end();
      const Value* size = member("fileSize");
      const Value* time = member("modifyTime");
      if (partial == st.partialUploads.end() || !size || !time || size->integer() != partial->second.fileSize ||
          time->integer() != partial->second.modifyTime)
        return reply(0, Value(Object{{"status", 0}}));
      auto received = partial->second.received;
      std::sort(received.begin(), received.end());
      Array missing;
      int64_t at = 0;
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
  int pokes = 0;
  int progress = 0;
  {
    std::lock_guard lock(mutex_);
    pokes = state_.copyPokesBeforeReply;
    progress = state_.copyProgressFirst;
  }
  for (int i = 0; i < pokes; ++i) {
    char poke[25];
    if (!readAll(fd, poke, sizeof poke)) break;
    {
      std::lock_guard lock(mutex_);
      ++state_.pokesReceived;
      if (std::string_view(poke, sizeof poke) != "copy or delete task doing") state_.pokesWellFormed = false;
    }
    changed_.notify_all();
  }
  using namespace fakejson;
  for (int i = 0; i < progress; ++i) {
    const std::string message = frame(write(Value(Object{{"header", Value(Object{{"cmd", 115}, {"error", 0}})},
                                                         {"data", Value(Array{Value(Object{{"status", 1}, {"curName", "x"}, {"curCount", i + 1}, {"fileCount", progress}})})}})));
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  }
  std::string answer;
  {
    std::lock_guard lock(mutex_);
    answer = frame(answerCommand(*fakejson::parse(request), cmd));
  }
  ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  closeGently(fd);
}

// A delete with progress: the work, its progress messages, then the final 139 (or a close).
void FakeWifiDisk::deleteConversation(int fd, const std::string& request) {
  using namespace fakejson;
  std::string answer;
  int messages = 0, fileCount = 0, finalError = 0;
  bool closeOnly = false;
  {
    std::lock_guard lock(mutex_);
    answer = answerCommand(*fakejson::parse(request), 139);
    messages = state_.deleteProgress;
    fileCount = state_.deleteFileCount;
    closeOnly = state_.deleteCloseWithoutFinal;
    finalError = state_.deleteFinalError;
  }
  for (int i = 0; i < messages; ++i) {
    const std::string message = frame(write(Value(Object{{"header", Value(Object{{"cmd", 115}, {"error", 0}})},
                                                         {"data", Value(Array{Value(Object{{"status", 1}, {"curName", "f" + std::to_string(i)}, {"curCount", i + 1}, {"fileCount", fileCount}})})}})));
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  }
  if (!closeOnly) {
    if (finalError != 0) answer = write(Value(Object{{"header", Value(Object{{"cmd", 139}, {"error", finalError}})}}));
    const std::string framed = frame(answer);
    ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
  }
  closeGently(fd);
}

namespace {

int64_t integerOf(const fakejson::Value* object, const char* key) {
  const fakejson::Value* v = object ? object->member(key) : nullptr;
  return v && v->integer() ? *v->integer() : -1;
}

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
  DeviceState st;
  std::string sessionAnswer;
  {
    std::lock_guard lock(mutex_);
    st = state_;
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
  const int64_t end = integerOf(first, "length");
  const bool isProbe = end == 0;
  const int64_t body = isProbe ? 0 : std::max<int64_t>(0, std::min(end, size) - offset);
  const int64_t announced = isProbe ? size : body + st.downloadLengthDelta;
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
  const int64_t toSend = std::min(body, std::max<int64_t>(announced, 0));
  while (sent < toSend) {
    int64_t limit = toSend - sent;
    if (st.downloadCloseAfter >= 0) limit = std::min(limit, st.downloadCloseAfter - sent);
    if (st.downloadStallAfter >= 0) limit = std::min(limit, st.downloadStallAfter - sent);
    if (limit <= 0) break;
    const size_t chunk = size_t(std::min<int64_t>(limit, int64_t(buffer.size())));
    in.read(buffer.data(), std::streamsize(chunk));
    const ssize_t n = ::send(fd, buffer.data(), chunk, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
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
  if (!path || offset < 0 || end < offset || fileSize < 0) {
    const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 107}, {"error", 1}})}})));
    ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    closeGently(fd);
    return;
  }
  std::error_code error;
  if (!fs::exists(*path, error)) std::ofstream(*path, std::ios::binary).close();
  if (int64_t(fs::file_size(*path, error)) != fileSize) fs::resize_file(*path, uintmax_t(fileSize), error);
  std::fstream out(*path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  std::vector<char> buffer(65536);
  int64_t received = 0;
  while (received < end - offset) {
    int64_t limit = end - offset - received;
    if (st.uploadCloseAfter >= 0) limit = std::min(limit, st.uploadCloseAfter - received);
    if (limit <= 0) break;
    const ssize_t n = ::recv(fd, buffer.data(), size_t(std::min<int64_t>(limit, int64_t(buffer.size()))), 0);
    if (n <= 0) break;
    out.write(buffer.data(), n);
    received += n;
  }
  out.flush();
  {
    std::lock_guard lock(mutex_);
    state_.uploadedBytes += received;
    const std::string devicePath = *first->member("path")->string();
    auto& partial = state_.partialUploads[devicePath];
    const int64_t modifyTime = integerOf(first, "modifyTime");
    if (partial.fileSize != fileSize || partial.modifyTime != modifyTime) partial = {fileSize, modifyTime, {}};
    if (received > 0) partial.received.emplace_back(offset, offset + received);
    int64_t covered = 0;
    auto ranges = partial.received;
    std::sort(ranges.begin(), ranges.end());
    for (auto [start, stop] : ranges)
      if (start <= covered) covered = std::max(covered, stop);
    if (covered >= fileSize) state_.partialUploads.erase(devicePath);
  }
  changed_.notify_all();
  if (received < end - offset) {
    ::close(fd);
    return;
  }
  const std::string framed = frame(write(Value(Object{{"header", Value(Object{{"cmd", 107}, {"error", 0}})},
                                                      {"data", Value(Array{Value(Object{{"status", 1}})})}})));
  ::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
  closeGently(fd);
}
