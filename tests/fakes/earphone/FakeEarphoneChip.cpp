/*
 * Plays the device end of a packet protocol over a pseudo-terminal. One thread, run(), gathers
 * bytes into inbound_, cuts them into packets and passes each to handle(), which records the
 * request, looks up a script for its packet id, lets answer() change the emulated state and sends
 * what reply() builds. mutex_ guards that state against the test's own calls, while writeMutex_
 * keeps whole packets together on the terminal. Where both are held writeMutex_ is taken first, so
 * writeAll() must be entered without mutex_.
 */
#include "fakes/earphone/FakeEarphoneChip.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "fakes/RawPseudoTerminal.h"

namespace {

constexpr size_t kFakeHeader = 16;
constexpr size_t kFakeMaxPayload = 112;

// The caller makes sure four bytes are there. Each byte is widened before its shift, so a high top
// byte never reaches the sign bit of an int; 70 00 00 00 reads as 0x70, that is 112.
uint32_t fakeLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void fakePutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> fakeWord(uint32_t v) {
  std::vector<uint8_t> out;
  fakePutLe32(out, v);
  return out;
}

}  // namespace

// A failed step returns before the thread starts, and the destructor tests each resource by
// itself, so a half-built fake is still torn down.
FakeEarphoneChip::FakeEarphoneChip(uint8_t mixingConstant, FakeEarphoneWords words)
    : mixingConstant_(mixingConstant), words_(words) {
  for (int a = 0; a < 3; ++a) {
    // Old firmware: programmed bytes, nothing erased.
    flash_[a].assign(size_t(kSectorsPerArea) * kSectorSize, 0x00);
    erased_[a].assign(kSectorsPerArea, false);
  }
  // Fixed values cut to a byte, so runs repeat: 7, 56, 105 and so on; entry 6 is 301 - 256 = 45.
  for (size_t i = 0; i < challenge_.size(); ++i) challenge_[i] = uint8_t(0x31 * i + 7);
  std::string terminal;
  master_ = fakes::openRawPseudoTerminal(terminal);
  if (master_ < 0) return;
  // The host names the terminal through a folder link of this fake's own, which goes with the
  // hang-up: the terminal's number is reused at once, by this process or another, and a host
  // watching the path must then find nothing rather than someone else's terminal.
  std::string folder = (std::filesystem::temp_directory_path() / "orvalo-earphone-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return;
  folder_ = folder;
  const std::filesystem::path terminalPath(terminal);
  // With a terminal at /dev/pts/5 the link leads to /dev/pts and path_ ends in /pts/5.
  link_ = folder_ + "/pts";
  if (::symlink(terminalPath.parent_path().c_str(), link_.c_str()) != 0) {
    link_.clear();
    return;
  }
  path_ = link_ + "/" + terminalPath.filename().string();
  // Non-blocking, so the drain in run() ends once the pipe is empty and a wake write never stalls
  // its caller.
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(); });
}

// stopping_ is set before the wake byte is written, so a poll ended by that byte finds it set. The
// join comes before the thread's descriptors are closed, and the folder goes after its link
// because rmdir takes only an empty one.
FakeEarphoneChip::~FakeEarphoneChip() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (!link_.empty()) ::unlink(link_.c_str());
  if (master_ >= 0) ::close(master_);
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  for (int f : wake_)
    if (f >= 0) ::close(f);
}

void FakeEarphoneChip::run() {
  for (;;) {
    bool held;
    {
      std::lock_guard lock(mutex_);
      held = readingHeld_;
    }
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
    // Asking for one descriptor leaves the terminal out while reading is held or after hangUp();
    // its revents then stays 0.
    const int n = ::poll(fds, master_ >= 0 && !held ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (held) fds[1].revents = 0;
    if (fds[0].revents & POLLIN) {
      char drain[16];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    // Input wins over a hang-up flag, so bytes still in the terminal are read. Without input the
    // hang-up case pauses on the wake pipe, since poll would otherwise return at once, over and
    // over.
    if (master_ < 0 || !(fds[1].revents & POLLIN)) {
      if (fds[1].revents & (POLLHUP | POLLERR)) {
        // The host has not opened the terminal yet, or closed it: wait for it again.
        pollfd w{wake_[0], POLLIN, 0};
        ::poll(&w, 1, 5);
      }
      continue;
    }
    uint8_t buf[512];
    const ssize_t got = ::read(master_, buf, sizeof buf);
    if (got <= 0) continue;
    std::vector<std::vector<uint8_t>> packets;
    {
      std::lock_guard lock(mutex_);
      inbound_.insert(inbound_.end(), buf, buf + got);
      // One read may hold part of a packet or several. The length at byte 12 counts only when byte
      // 6 has its 0x80 bit: with the bit and a length of 4 the packet is 20 bytes, and 18 buffered
      // bytes wait for the next read.
      for (;;) {
        if (inbound_.size() < kFakeHeader) break;
        size_t length = kFakeHeader;
        if (inbound_[6] & 0x80) length += fakeLe32(&inbound_[12]);
        if (length > kFakeHeader + kFakeMaxPayload) {  // not a host packet: start afresh
          inbound_.clear();
          break;
        }
        if (inbound_.size() < length) break;
        packets.emplace_back(inbound_.begin(), inbound_.begin() + std::ptrdiff_t(length));
        inbound_.erase(inbound_.begin(), inbound_.begin() + std::ptrdiff_t(length));
      }
    }
    // Done after the lock is released, since handle() takes mutex_ itself.
    for (const auto& p : packets) handle(p);
  }
}

void FakeEarphoneChip::handle(const std::vector<uint8_t>& packet) {
  // Its destructor counts on every way out, and on the normal path only after writeAll() has
  // returned.
  struct Handled {
    std::atomic<size_t>& count;
    ~Handled() { ++count; }
  } handled{handled_};
  Request r;
  r.sequence = packet[0];
  // Drops the payload flag: 0x82 becomes opcode 2.
  r.opcode = packet[6] & 0x3F;
  r.address = uint32_t(packet[8]) | uint32_t(packet[9]) << 8 | uint32_t(packet[10]) << 16;
  r.packetId = packet[11];
  r.payload.assign(packet.begin() + kFakeHeader, packet.end());
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    Script script;
    // A count of 2 goes 2, 1, 0, and the third request is answered plainly. A negative count is
    // never lowered, so it lasts until the script is replaced or cleared.
    if (auto it = scripts_.find(r.packetId); it != scripts_.end() && it->second.remaining != 0) {
      script = it->second;
      if (it->second.remaining > 0) --it->second.remaining;
    }
    // Drop and Status never reach answer(), so the command has no effect on the fake. The other
    // faults carry it out and spoil or delay only the reply.
    if (script.fault == Fault::Drop) return;
    uint8_t status = 0;
    std::vector<uint8_t> payload;
    if (script.fault == Fault::Status) status = script.status;
    else payload = answer(r, status);
    bytes = reply(r, status, payload);
    switch (script.fault) {
      case Fault::Hold:
        held_.push_back(bytes);
        return;
      case Fault::WrongSequence:
        bytes[0] = uint8_t(bytes[0] + 1);
        break;
      case Fault::OtherPacketId:
        bytes[11] = script.otherId;
        break;
      case Fault::Cut:
        bytes.resize(bytes.size() / 2);
        break;
      // Puts a bare header in front of the intact reply; 200 is above the 112-byte payload limit,
      // and no such payload follows.
      case Fault::Oversize: {
        std::vector<uint8_t> header(kFakeHeader, 0);
        header[0] = r.sequence;
        header[6] = 0x82;
        header[11] = r.packetId;
        header[12] = 0xC8;  // 200 bytes announced
        bytes.insert(bytes.begin(), header.begin(), header.end());
        break;
      }
      default:
        break;
    }
  }
  writeAll(bytes);
}

// Runs with mutex_ held. status arrives as 0 and is changed only to refuse; the returned bytes
// become the reply's payload, and none means a bare header.
std::vector<uint8_t> FakeEarphoneChip::answer(const Request& r, uint8_t& status) {
  const bool write = r.opcode == 2;
  // A word the payload is too short for reads as 0 rather than past the end.
  const auto word = [&](size_t at) { return r.payload.size() >= at + 4 ? fakeLe32(&r.payload[at]) : 0u; };
  switch (r.packetId) {
    case 5: return {1, 2, 3, 0};
    case 32:
      if (word(0) == words_.firmwareImageTypeRequest) return {1, 0, 0, 0};
      status = 1;
      return {};
    case 33:
      if (word(0) == words_.bootloaderVersionRequest) return {2, 0, 7, 0};
      status = 1;
      return {};
    case 135: return {3, 4, 5, 0};
    case 35: return {challenge_.begin(), challenge_.end()};
    case 36: {
      bool match = r.payload.size() == 16;
      // With the constant 0x5C the first challenge byte 0x07 must come back as 0x5B. A wrong
      // response also takes away an authorization given earlier.
      for (size_t i = 0; match && i < 16; ++i) match = r.payload[i] == uint8_t(challenge_[i] ^ mixingConstant_);
      authorized_ = match;
      status = match ? 0 : 1;
      return {};
    }
    case 34: return {uint8_t(authorized_ ? 1 : 0), 0, 0, 0};
    case 127:
      if (!authorized_) status = 1;
      return {};
    case 37:
      if (word(0) != words_.bootloaderGuard) status = 1;
      // A wrong guard word also clears the flag after an earlier jump.
      inBootloader_ = status == 0;
      return {};
    case 38: case 45: case 48: {
      const int a = r.packetId == 38 ? 0 : r.packetId == 45 ? 1 : 2;
      const uint32_t sector = word(0);
      if (sector >= kSectorsPerArea) {
        status = 5;
        return {};
      }
      // Sector 3 covers bytes 12288 to 16383. Erasing in any of the three areas also cancels an
      // earlier verify and commit.
      std::fill_n(flash_[a].begin() + std::ptrdiff_t(sector * kSectorSize), kSectorSize, uint8_t(0xFF));
      erased_[a][sector] = true;
      verified_ = committed_ = false;
      return {};
    }
    case 39: case 46: case 49: {
      const int a = r.packetId == 39 ? 0 : r.packetId == 46 ? 1 : 2;
      // A write carries at most 64 bytes, fewer than a packet could hold, and must end inside the
      // 65536-byte area: 64 bytes at 65500 would end at 65564 and are refused.
      if (r.payload.empty() || r.payload.size() > 64 || r.address + r.payload.size() > flash_[a].size()) {
        status = 5;
        return {};
      }
      // All bytes are checked before one is copied, so a refused write changes nothing. A byte
      // written as 0xFF still looks erased and can be written again.
      for (size_t i = 0; i < r.payload.size(); ++i) {
        const size_t at = r.address + i;
        // Flash takes a write only where it was erased and not written since.
        if (!erased_[a][at / kSectorSize] || flash_[a][at] != 0xFF) {
          status = 1;
          return {};
        }
      }
      std::copy(r.payload.begin(), r.payload.end(), flash_[a].begin() + r.address);
      return {};
    }
    case 44: {
      const uint32_t sectors = word(0);
      const uint32_t crc = word(4);
      // The range tests come first and keep crc32() inside the area. The sum covers whole sectors,
      // 8192 bytes for a count of 2, so the erased 0xFF bytes after the image count too.
      verified_ = r.payload.size() >= 8 && sectors >= 1 && sectors <= kSectorsPerArea &&
                  crc32(flash_[0].data(), size_t(sectors) * kSectorSize) == crc;
      status = verified_ ? 0 : 1;
      return {};
    }
    case 41:
      // Needs a successful verify with no erase since.
      committed_ = verified_ && word(0) >= 1;
      committedSectors_ = committed_ ? word(0) : 0;
      status = committed_ ? 0 : 1;
      return {};
    case 114: return {};
    case 133: case 134: case 137: case 138: case 140: case 145: case 146:
    case 115: case 116: case 117: case 118: {
      // A write keeps at most its first four bytes and gets them back in the reply. A setting
      // never written, or written empty, reads as a zero word.
      auto& value = settings_[r.packetId];
      if (write) value = std::vector<uint8_t>(r.payload.begin(), r.payload.begin() + std::min<size_t>(4, r.payload.size()));
      if (value.empty()) value = fakeWord(0);
      return value;
    }
    case 139: return fakeWord(7);
    case 144: {
      std::vector<uint8_t> out;
      fakePutLe32(out, 10);
      fakePutLe32(out, 25);
      // Negative numbers travel as two's complement: -12 is sent as F4 FF FF FF.
      fakePutLe32(out, uint32_t(-12));
      fakePutLe32(out, 12);
      return out;
    }
    case 147: case 150: return fakeWord(word(0));
    case 149: {
      // Only the latest write is kept, and its first two words act as the key. After writing 1, 2,
      // 50, a read of 1, 2 gives 50 and a read of 1, 3 gives 0.
      if (write) settings_[149] = r.payload;
      std::vector<uint8_t> out = fakeWord(word(0));
      fakePutLe32(out, word(4));
      const auto& stored = settings_[149];
      fakePutLe32(out, stored.size() >= 12 && fakeLe32(&stored[0]) == word(0) && fakeLe32(&stored[4]) == word(4)
                           ? fakeLe32(&stored[8])
                           : 0);
      return out;
    }
    case 148: {
      std::vector<uint8_t> out = fakeWord(word(0));
      fakePutLe32(out, word(4));
      // A second word of 3 adds the bytes 1, 2, 3; ten is the most.
      for (uint32_t b = 0; b < word(4) && b < 10; ++b) out.push_back(uint8_t(b + 1));
      return out;
    }
    case 151: {
      std::vector<uint8_t> out = fakeWord(word(0));
      // A count of 3 adds the words 100, 200, 400.
      for (uint32_t b = 0; b < word(0) && b < 10; ++b) fakePutLe32(out, 100u << b);
      return out;
    }
    default:
      status = 4;
      return {};
  }
}

std::vector<uint8_t> FakeEarphoneChip::reply(const Request& r, uint8_t status,
                                             const std::vector<uint8_t>& payload) const {
  std::vector<uint8_t> out(kFakeHeader, 0);
  out[0] = r.sequence;
  out[4] = 64;
  out[5] = 8;
  // The flag run() looks for in requests: a 4-byte answer to opcode 2 has 0x82 here and 04 00 00
  // 00 at byte 12, while an empty one has 0x02.
  out[6] = uint8_t(r.opcode | (payload.empty() ? 0 : 0x80));
  out[7] = status;
  out[8] = uint8_t(r.address);
  out[9] = uint8_t(r.address >> 8);
  out[10] = uint8_t(r.address >> 16);
  out[11] = r.packetId;
  const auto length = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) out[size_t(12 + i)] = uint8_t(length >> (8 * i));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Keeps writeMutex_ until the whole buffer is out, so a reply and a push from another thread
// cannot mix. A full terminal is polled and the write resumes at the first unsent byte; any other
// failure gives up the rest.
void FakeEarphoneChip::writeAll(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(writeMutex_);
  size_t at = 0;
  while (at < bytes.size() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += size_t(n);
      written_ += uint64_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Replaces whatever script the packet id had, one set by answerAs() included.
void FakeEarphoneChip::script(uint8_t packetId, Fault fault, int times, uint8_t status) {
  std::lock_guard lock(mutex_);
  scripts_[packetId] = Script{fault, times, status};
}

void FakeEarphoneChip::answerAs(uint8_t packetId, uint8_t otherId, int times) {
  std::lock_guard lock(mutex_);
  scripts_[packetId] = Script{Fault::OtherPacketId, times, 0, otherId};
}

void FakeEarphoneChip::clearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

// Swaps the list out under mutex_ and writes after letting it go, in keeping with the lock order.
void FakeEarphoneChip::releaseHeld() {
  std::vector<std::vector<uint8_t>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (const auto& bytes : held) writeAll(bytes);
}

void FakeEarphoneChip::sendRaw(const std::vector<uint8_t>& bytes) { writeAll(bytes); }

void FakeEarphoneChip::push(uint8_t packetId, const std::vector<uint8_t>& payload, size_t pieces, uint8_t opcode) {
  pieces = std::max<size_t>(1, pieces);
  // Rounded up: 10 bytes in 3 pieces go as 4, 4 and 2. With more pieces than bytes the last
  // packets are empty, which the clamping below allows for.
  const size_t each = (payload.size() + pieces - 1) / pieces;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t from = std::min(payload.size(), i * each);
    const size_t to = std::min(payload.size(), from + each);
    std::vector<uint8_t> out(kFakeHeader, 0);
    out[0] = pushSequence_++;
    out[4] = 64;
    out[5] = 8;
    out[6] = opcode;
    out[8] = uint8_t(i);
    out[10] = uint8_t(pieces);
    out[11] = packetId;
    const auto length = uint32_t(to - from);
    for (int b = 0; b < 4; ++b) out[size_t(12 + b)] = uint8_t(length >> (8 * b));
    out.insert(out.end(), payload.begin() + std::ptrdiff_t(from), payload.begin() + std::ptrdiff_t(to));
    bytes.insert(bytes.end(), out.begin(), out.end());
  }
  // Sent as one buffer, so no reply lands between the pieces.
  writeAll(bytes);
}

// Taking writeMutex_ first lets a write in progress finish before the descriptor is closed. With
// master_ at -1, later writes send nothing and the woken thread polls only the pipe.
void FakeEarphoneChip::hangUp() {
  std::lock_guard lock(writeMutex_);
  std::lock_guard state(mutex_);
  // The path goes first: once the master closes its terminal's number is free for the next one.
  if (!link_.empty()) ::unlink(link_.c_str());
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
}

void FakeEarphoneChip::holdReading(bool hold) {
  {
    std::lock_guard state(mutex_);
    readingHeld_ = hold;
  }
  // Ends a poll already under way, so that run() takes up the new setting.
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
}

std::vector<FakeEarphoneChip::Request> FakeEarphoneChip::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeEarphoneChip::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

size_t FakeEarphoneChip::requestCount(uint8_t packetId) const {
  std::lock_guard lock(mutex_);
  return size_t(std::count_if(requests_.begin(), requests_.end(),
                              [&](const Request& r) { return r.packetId == packetId; }));
}

size_t FakeEarphoneChip::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

// index must be 0 to 2, as it is not checked; the result is a copy taken under the lock.
std::vector<uint8_t> FakeEarphoneChip::area(int index) const {
  std::lock_guard lock(mutex_);
  return flash_[size_t(index)];
}

bool FakeEarphoneChip::committed() const {
  std::lock_guard lock(mutex_);
  return committed_;
}

bool FakeEarphoneChip::inBootloader() const {
  std::lock_guard lock(mutex_);
  return inBootloader_;
}

uint32_t FakeEarphoneChip::committedSectorCount() const {
  std::lock_guard lock(mutex_);
  return committedSectors_;
}

// The ASCII digits 123456789 give 0x340BC6D9, the complement of the usual CRC-32 value 0xCBF43926,
// and a length of 0 gives 0xFFFFFFFF.
uint32_t FakeEarphoneChip::crc32(const uint8_t* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;  // not inverted, as the chip checks it
}
