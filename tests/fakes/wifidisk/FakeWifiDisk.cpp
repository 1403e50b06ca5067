/*
 * Runs the fake device on two threads that the constructor starts and a byte in wakePipe_ stops:
 * one answers discovery datagrams, the other takes command connections one at a time. A complete
 * request is read by its length field, parsed for the header's "cmd" and logged through record()
 * before any answer is sent. The answer is a reply the test has set or comes from state_ through
 * answerCommand(); copies, deletes and transfers go to conversations that take over the socket.
 * The test and both threads share replies, log and state_ under mutex_, and changed_ wakes
 * waitUntil().
 */
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "fakes/wifidisk/FakeWifiDiskWire.h"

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

// Folds the four bytes from last to first, so the first is the lowest: 2C 01 00 00 gives 300. The
// cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into the upper bits.
// The caller must have checked that four bytes are there.
uint32_t lengthOf(std::string_view bytes) {
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[size_t(i)]);
  return length;
}

// Returns an open socket that the caller must close, or throws. Port 0 lets the kernel pick a free
// one, which portOf() then reads back.
int bindSocket(int type, const std::string& address, uint16_t port, bool shared) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake device: socket failed");
  const int on = 1;
  // Lets several fakes bind the same broadcast address and port, and a TCP port be bound again
  // soon after an earlier run used it.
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

// Gives -1 for text that is not JSON, has no header, or whose "cmd" is missing or no integer. Any
// other result means the text parsed, which the conversations rely on when they parse it again.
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

using fakewire::closeGently;
using fakewire::readAll;

}  // namespace

// Writes the length lowest byte first, the reverse of lengthOf(): 300 bytes of text start with 2C
// 01 00 00. The length counts the text alone, not its own four bytes.
std::string FakeWifiDisk::frame(std::string_view text) {
  std::string out(4, '\0');
  const uint32_t length = uint32_t(text.size());
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((length >> (8 * i)) & 0xff);
  out.append(text);
  return out;
}

FakeWifiDisk::FakeWifiDisk() : FakeWifiDisk(Options{}) {}

// Binds the sockets first and starts the threads last, since both loops use the descriptors, the
// pipe and the state at once.
FakeWifiDisk::FakeWifiDisk(Options options) : options_(std::move(options)) {
  using namespace fakejson;
  details_ = Object{{"device_name", "Fake Disk"}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
                    {"p2pUuid", "p2p-0001"},      {"port", 13111},               {"suppServ", 7},
                    {"miscellaneous", "none"},    {"type", 1}};
  phonePort_ = options_.phonePort;
  udpFd_ = bindSocket(SOCK_DGRAM, options_.address, options_.discoveryPort, true);
  // With port 0 in the options the number is known only after the bind; the broadcast socket below
  // must use this same one to hear the searches.
  discoveryPort_ = portOf(udpFd_);
  if (!options_.broadcastAddress.empty())
    broadcastFd_ = bindSocket(SOCK_DGRAM, options_.broadcastAddress, discoveryPort_, true);
  tcpFd_ = bindSocket(SOCK_STREAM, options_.address, options_.commandPort, true);
  ::listen(tcpFd_, 16);
  commandPort_ = portOf(tcpFd_);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake device: pipe failed");
  // Before the threads: a port that cannot be bound throws with nothing running yet.
  if (options_.httpPort >= 0)
    http_ = std::make_unique<FakeWifiDiskHttp>(options_.address, uint16_t(options_.httpPort), [this] {
      // withState() may change root while the service runs, so it is read under the lock.
      std::lock_guard lock(mutex_);
      return state_.root;
    });
  udpThread_ = std::thread([this] { udpLoop(); });
  tcpThread_ = std::thread([this] { tcpLoop(); });
}

// The order matters. The HTTP service goes first because its callback uses mutex_ and state_; then
// both threads are joined, and only then are the descriptors closed, so neither loop can use a
// number that is already closed. After the joins no thread adds to heldConnections_, so it is read
// without the lock.
FakeWifiDisk::~FakeWifiDisk() {
  http_.reset();
  // One byte is enough for both threads: it is never read, so the pipe stays readable and every
  // later poll on it returns at once, in the loops and in pause().
  const char stop = 'x';
  (void)::write(wakePipe_[1], &stop, 1);
  udpThread_.join();
  tcpThread_.join();
  for (int fd : heldConnections_) ::close(fd);
  for (int fd : {udpFd_, broadcastFd_, tcpFd_, wakePipe_[0], wakePipe_[1]})
    if (fd >= 0) ::close(fd);
}

// Sleeps by polling the wake pipe: running into the timeout means go on, a readable pipe means the
// destructor has begun. Unlike a plain sleep, such a wait does not hold up the join.
bool FakeWifiDisk::pause(int ms) const {
  pollfd stop{wakePipe_[0], POLLIN, 0};
  return ::poll(&stop, 1, ms) == 0;
}

FakeWifiDisk::BlackHole::BlackHole(const std::string& address) {
  listenFd_ = bindSocket(SOCK_STREAM, address, 0, true);
  port_ = portOf(listenFd_);
  // A backlog of 0 holds one finished handshake; the fillers take it and never get accepted.
  ::listen(listenFd_, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect that finds no place in the queue would otherwise hold up the
    // constructor. Its result is not looked at: a connect still in progress is expected here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    fillers_.push_back(fd);
  }
}

FakeWifiDisk::BlackHole::~BlackHole() {
  for (int fd : fillers_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::vector<FakeWifiDiskHttp::Request> FakeWifiDisk::httpRequests() const {
  return http_ ? http_->requests() : std::vector<FakeWifiDiskHttp::Request>{};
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

// The answer is looked up by the cmd read from the datagram, so cmd -1 sets the answer to
// unreadable ones.
void FakeWifiDisk::setDiscoveryReply(int cmd, std::optional<std::string> raw) {
  std::lock_guard lock(mutex_);
  if (raw) discoveryRaw_[cmd] = std::move(*raw);
  else discoveryRaw_.erase(cmd);
}

// A later call for the same cmd replaces the earlier reply. released_ is one flag for all held
// replies, so setting a held one also keeps back another that is still waiting.
void FakeWifiDisk::setTcpReply(int cmd, TcpReply reply) {
  std::lock_guard lock(mutex_);
  // A held reply waits for a release that comes after it.
  if (reply.held) released_ = false;
  tcpReplies_[cmd] = std::move(reply);
}

void FakeWifiDisk::releaseHeld() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void FakeWifiDisk::clearTcpReply(int cmd) {
  std::lock_guard lock(mutex_);
  tcpReplies_.erase(cmd);
}

// change runs with mutex_ held, and std::mutex is not recursive, so it must not call state(),
// received(), frames() or another method that locks. It wakes no waiter; waitUntil() notices the
// change at its next look.
void FakeWifiDisk::withState(const std::function<void(DeviceState&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

FakeWifiDisk::DeviceState FakeWifiDisk::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Until a command 17 has named a port, statusPort is 0 and sendDatagramTo() drops the message.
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

// Goes out through udpFd_, so the source is the device's own address and discovery port, even when
// the question was heard on the broadcast socket. Port 0 means the receiver is not known yet, and
// nothing is sent.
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

// pred is called without the lock, so that it may call received() or state(), which take it. It is
// checked before the deadline, so a deadline of 0 still gives it one look.
bool FakeWifiDisk::waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    if (pred()) return true;
    lock.lock();
    if (std::chrono::steady_clock::now() >= end) return false;
    // A change made between the look at pred and this wait gives no wake-up here, and withState()
    // never notifies; the 50 ms limit makes sure pred is looked at again.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

// Both threads log here, so frames_ mixes datagrams and TCP requests in the order they were
// recorded.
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
  // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut.
  std::string buffer(65536, '\0');
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) return;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in sender{};
      socklen_t size = sizeof sender;
      const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &size);
      // A datagram of zero bytes is valid and is logged too, with cmd -1.
      if (n >= 0) handleDatagram(fds[i].fd, std::string_view(buffer.data(), size_t(n)), dotted(sender));
    }
  }
}

void FakeWifiDisk::handleDatagram(int, std::string_view datagram, const std::string& from) {
  Frame received;
  received.from = from;
  received.bytes = std::string(datagram);
  // The size test comes first, since size() - 4 is unsigned and would wrap for a shorter datagram.
  // A length of 12 with 10 bytes behind it leaves text empty and cmd at -1; extra bytes after the
  // text are allowed and show up in bytes only.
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
    // A raw answer wins over the switches: it is sent even when the normal answer is turned off.
    // It is not framed here, so a test can send a broken frame.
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
    // Handled on this thread, so the next connection waits in the listen queue until this one is
    // answered, closed or put aside. A held or slow reply therefore delays later commands.
    if (fd >= 0) handleConnection(fd);
  }
}

void FakeWifiDisk::handleConnection(int fd) {
  // Peek at the command first so a reply can close before reading anything.
  {
    std::lock_guard lock(mutex_);
    // Only the entry for -1 can close here, because the command is not known until the request is
    // read. Such a connection leaves no Frame in the log.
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
  // Checked before the buffer is allocated: a length above 16 MiB, perhaps read from bytes that
  // are no length field, could otherwise ask for up to 4 GiB.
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

  // Locks for itself, so it must be called without mutex_ held. A reply set for the command or for
  // -1 keeps the request away from the conversations.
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
      // The command takes effect here, before record(), so a test that sees the frame in the log
      // also finds the change in state().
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
      // Three things must meet: a listing (101), bit 0x40 in functionMask and a negative pageNum
      // in the first data object. The default mask 0x3ff has the bit, so pageNum -1 gets the raw
      // form and pageNum 1 the framed one.
      raw = cmd == 101 && (state_.functionMask & 0x40) && page && page->integer() && *page->integer() < 0;
    }
    if (raw) {
      // The raw listing: the reply's text without a frame, ended by the close.
      const std::string text = reply.bytes.substr(4);
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    // From here on the conversation owns fd and must close it or put it into heldConnections_.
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
  if (reply.held) {
    // Until the test lets it go, or the fake stops.
    std::unique_lock lock(mutex_);
    // The lock is dropped around the pause, as releaseHeld() needs it to set the flag.
    while (!released_) {
      lock.unlock();
      if (!pause(10)) {
        ::close(fd);
        return;
      }
      lock.lock();
    }
  }
  size_t at = 0;
  // The end of the reply is added as the last cut. With 10 bytes and cuts {4, 20} the list is {4,
  // 20, 10}: the first write sends bytes 0-3, 20 is lowered to 10 and sends 4-9, and the final 10
  // has nothing left. A cut not above the one before is skipped, and an empty reply sends nothing.
  std::vector<size_t> cuts = reply.cuts;
  cuts.push_back(reply.bytes.size());
  for (size_t cut : cuts) {
    cut = std::min(cut, reply.bytes.size());
    if (cut <= at) continue;
    // The device's configured gap between pieces, played as it is: no wait for anything.
    if (at > 0 && reply.gap.count() > 0 && !pause(int(reply.gap.count()))) break;
    // A client that gave up ends the reply.
    if (::send(fd, reply.bytes.data() + at, cut - at, MSG_NOSIGNAL) <= 0) break;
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
  if (cmd != 2 && cmd != 8 && st.checkSession) {
    // The logout names its session in "data", every other command in its header.
    const Value* session = cmd == 3 ? (first ? first->member("session") : nullptr)
                                    : (header ? header->member("session") : nullptr);
    const bool optional = (cmd == 1 || cmd == 4) && !session;
    // Returns before the errors and the switch below, so a refused command changes nothing and
    // uses up no errorsAfter count.
    if (!optional && (!session || !session->string() || *session->string() != st.issuedSession))
      return reply(st.sessionError);
  }
  if (auto error = st.errors.find(cmd); error != st.errors.end() && error->second != 0) {
    // With errors[101] = 5 and errorsAfter[101] = 2, the first two listings are answered as usual
    // and count down to 0; the third and later ones get error 5.
    if (auto grace = st.errorsAfter.find(cmd); grace != st.errorsAfter.end() && grace->second > 0) --grace->second;
    else return reply(error->second);
  }
  switch (cmd) {
    case 2: {
      st.loggedIn = true;
      Array elements = {Value(Object{{"session", st.issuedSession}}), Value(Object{{"ver", st.version}}),
                        Value(Object{{"statusFlag", 31}}), Value(Object{{"funcListFlag", 1}}),
                        Value(Object{{"databaseSign", 7}})};
      // Elements are left out by index and the rest keep their order: loginOmit {1, 3} sends
      // session, statusFlag and databaseSign.
      Array sent;
      for (int i = 0; i < 5; ++i)
        if (std::find(st.loginOmit.begin(), st.loginOmit.end(), i) == st.loginOmit.end()) sent.push_back(elements[size_t(i)]);
      return reply(0, sent);
    }
    case 1: return reply(0, Array{Value(Object{{"ver", st.version}})});
    case 3: st.loggedIn = false; return reply(0);
    case 4: return reply(0, st.namedPorts);
    case 8: {
      const Value* username = first ? first->member("username") : nullptr;
      const Value* password = first ? first->member("password") : nullptr;
      // Both are checked before either is stored, so a refused command leaves the earlier pair in
      // place.
      if (!username || !username->string() || !password || !password->string()) return reply(1);
      st.username = *username->string();
      st.password = *password->string();
      return reply(0);
    }
    case 14: ++st.command14Count; return reply(0);
    case 15: return reply(0, Array{Value(Object{{"statusFlag", st.functionMask}})});
    case 16: return reply(0, Array{Value(Object{{"status", st.status}, {"statusCode", st.statusCode}})});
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
      // An empty data array is accepted and changes nothing, while missing data is an error.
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
      // "disabled" must arrive as a JSON true or false but is kept as 1 or 0, the form command 21
      // answers with.
      for (auto& [name, value] : st.wifi)
        if (name == "disabled") value = Value(std::get<bool>(disabled->data) ? 1 : 0);
      return reply(0);
    }
    case 23: {
      // With pollsUntilJoined 2, the first poll after a 24 raises the count to 1 and reports
      // is_connect 0; the second reaches 2 and reports the network. A new 24 starts the count
      // again.
      if (st.joined && ++st.pollsSinceJoin >= st.pollsUntilJoined) {
        // A copy, so the added fields do not pile up in remoteAp with every poll.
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
    // Runs under the same lock, and answers success for a command the file service does not know
    // either.
    default: return answerFileCommand(request, cmd, st);
  }
}
