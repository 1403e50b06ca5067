/*
 * Plays the device end of a serial link on a pseudo-terminal: a reader thread takes the host's
 * bytes and answers them, while tests steer and inspect the fake from their own threads. Bytes
 * pass from run() through handleBytes() to handleFrame(), and downloader packets on to
 * handleDownloader(); answers leave through writeFrame() and writeAll(). mutex_ guards the
 * protocol state and must be free when a frame is written, because writeFrame() locks it for the
 * session number. writeMutex_ keeps frames whole, and hangUpMutex_ covers the closing of the
 * terminal.
 */
#include "fakes/lhdc/FakeTransmitter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fakes/RawPseudoTerminal.h"
#include "support/lhdc/LhdcTestDecoder.h"

namespace {

// The protocol as the device sees it, written here apart from the host's code.
enum : uint8_t {
  // handleBytes() looks for a frame's start by the range 0xC1 to 0xD0, so a new command must lie
  // within it or the range must grow.
  kOpen = 0xC1, kClose = 0xC2, kStart = 0xC3, kStop = 0xC4, kAudio = 0xC5, kGetVolume = 0xC6,
  kSetVolume = 0xC7, kDownloader = 0xC8, kFile = 0xC9, kInfo = 0xCA, kVolume = 0xCB, kStream = 0xCC,
  kError = 0xCD, kKey = 0xCE, kFlow = 0xD0,
};

constexpr uint32_t kPage = 2048;

// The length is a single byte, so the text may hold at most 255 bytes.
std::vector<uint8_t> tlv(uint8_t tag, const std::string& text) {
  std::vector<uint8_t> out{tag, uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

void add(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The TLV fields of a host payload: tag → raw value.
std::map<int, std::string> fields(const std::vector<uint8_t>& payload) {
  std::map<int, std::string> out;
  size_t at = 0;
  // Reading stops at a tag outside 2 to 23 or at a length that passes the end, and keeps the
  // fields found so far. The bytes 5, 2, '4', '8' give tag 5 the value "48"; a repeated tag keeps
  // its last value.
  while (at + 2 <= payload.size() && payload[at] >= 2 && payload[at] <= 23) {
    const size_t len = payload[at + 1];
    if (at + 2 + len > payload.size()) break;
    out[payload[at]] = std::string(payload.begin() + long(at + 2), payload.begin() + long(at + 2 + len));
    at += 2 + len;
  }
  return out;
}

// The fallback stands in for a missing tag only: a value that is not a number gives 0, as atoi()
// does.
int number(const std::map<int, std::string>& f, int tag, int fallback = -1) {
  auto it = f.find(tag);
  return it == f.end() ? fallback : std::atoi(it->second.c_str());
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putLe32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// The common reflected CRC-32, worked out bit by bit without a table: the text "123456789" gives
// 0xCBF43926.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace

// A step that fails returns early and leaves the thread unstarted; the destructor and hangUp()
// check for that.
FakeTransmitter::FakeTransmitter(Options options) : options_(std::move(options)) {
  sessionsToEnd_ = options_.endSessionsAtOnce;
  std::string terminal;
  master_ = fakes::openRawPseudoTerminal(terminal);
  if (master_ < 0) return;
  std::string folder = (std::filesystem::temp_directory_path() / "orvalo-transmitter-XXXXXX").string();
  // mkdtemp() replaces the X's in the string's own buffer, so the folder's real name is known only
  // after the call.
  if (!::mkdtemp(folder.data())) return;
  folder_ = folder;
  // The terminal itself is the path's last component (the host opens no link as a device); the
  // folder above it is this fake's own and goes with the hang-up.
  const std::filesystem::path terminalPath(terminal);
  link_ = folder_ + "/pts";
  if (::symlink(terminalPath.parent_path().c_str(), link_.c_str()) != 0) {
    link_.clear();
    return;
  }
  // For a terminal at "/dev/pts/5" the link points to "/dev/pts" and this path ends in "/pts/5".
  path_ = link_ + "/" + terminalPath.filename().string();
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { run(); });
}

FakeTransmitter::~FakeTransmitter() {
  // The wake byte ends a poll() that may have no time limit. The thread is joined before the
  // terminal and the pipe are closed, since it uses both, and the folder goes after closeMaster()
  // has removed the link, as rmdir() needs it empty.
  stopping_ = true;
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  closeMaster();
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  for (int f : wake_)
    if (f >= 0) ::close(f);
}

void FakeTransmitter::closeMaster() {
  // The path goes first: once the master closes its terminal's number is free for the next one.
  if (!link_.empty()) ::unlink(link_.c_str());
  // Closing waits for a write under way, so writeAll() cannot go on with a descriptor number that
  // has been closed and given out again.
  std::lock_guard write(writeMutex_);
  const int fd = master_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void FakeTransmitter::setVerifyStatus(uint8_t status) {
  std::lock_guard lock(mutex_);  // read by the downloader on the fake's own thread
  verifyStatus_ = status;
}

// Has the reader's thread close the terminal and waits until it has, because closing it from here
// could take the descriptor away in the middle of a poll() or read(). Without a running reader it
// is closed directly.
void FakeTransmitter::hangUp() {
  std::unique_lock lock(hangUpMutex_);
  if (readerGone_ || !thread_.joinable()) {
    closeMaster();
    return;
  }
  hangUpRequested_ = true;
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  hungUp_.wait(lock, [&] { return !hangUpRequested_ || readerGone_; });
}

void FakeTransmitter::closeIfHungUp() {
  {
    std::lock_guard lock(hangUpMutex_);
    if (!hangUpRequested_) return;
  }
  closeMaster();
  std::lock_guard lock(hangUpMutex_);
  // Cleared only after the terminal is closed, as hangUp() returns on this.
  hangUpRequested_ = false;
  hungUp_.notify_all();
}

void FakeTransmitter::run() {
  // Runs on each way out of run(), the return on a failed poll() included, so hangUp() does not
  // wait for a thread that has left.
  struct Gone {
    FakeTransmitter& fake;
    ~Gone() {
      std::lock_guard lock(fake.hangUpMutex_);
      fake.readerGone_ = true;
      fake.hungUp_.notify_all();
    }
  } gone{*this};
  uint8_t buffer[4096];
  while (!stopping_) {
    closeIfHungUp();
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      // While a stream is to be played or reported by the clock, the loop must come round to
      // consume() without any input. Otherwise it sleeps until bytes or a wake-up arrive.
      if (streaming_ && (options_.framesPerSecond > 0 || options_.reportIntervalMs > 0)) timeoutMs = 2;
    }
    const bool hold = holdReading_;
    if (hold != readingHeld_) {
      std::lock_guard lock(mutex_);
      readingHeld_ = hold;
      changed_.notify_all();
    }
    // While reading is held only the wake pipe is polled: unread bytes in the terminal would make
    // poll() return at once, again and again.
    const int fd = hold ? -1 : master_.load();
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) {
      char drain[16];
      // The pipe does not block, so this ends when it is empty, and several wake-ups become one
      // pass.
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fd >= 0 && (fds[1].revents & POLLIN)) {
      for (;;) {
        // A hold stops the reading between two reads, not when the terminal runs dry.
        if (holdReading_) break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        handleBytes(buffer, size_t(got));
      }
    }
    consume(std::chrono::steady_clock::now());
  }
}

void FakeTransmitter::handleBytes(const uint8_t* bytes, size_t n) {
  // Complete frames are gathered under the lock and handled after it is free, because
  // handleFrame() locks the same mutex.
  std::vector<std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>> frames;
  {
    std::lock_guard lock(mutex_);
    inbound_.insert(inbound_.end(), bytes, bytes + n);
    size_t at = 0;
    for (;;) {
      while (at < inbound_.size() && (inbound_[at] < 0xC1 || inbound_[at] > 0xD0)) ++at;
      // A header is four bytes: command, sequence, and the length with its high byte first. An
      // unfinished frame stays in the buffer until its rest arrives.
      if (inbound_.size() - at < 4) break;
      const uint8_t command = inbound_[at];
      const size_t length = size_t(inbound_[at + 2]) << 8 | inbound_[at + 3];
      // With the option's lowest bit set, an audio frame carries a two-byte number that its length
      // leaves out: a length of 100 then takes 4 + 2 + 100 = 106 bytes.
      const size_t numbered = (command == kAudio && options_.protocolOption & 1) ? 2 : 0;
      if (inbound_.size() - at < 4 + numbered + length) break;
      std::vector<uint8_t> payload(inbound_.begin() + long(at + 4), inbound_.begin() + long(at + 4 + numbered + length));
      frames.emplace_back(command, inbound_[at + 1], std::move(payload));
      at += 4 + numbered + length;
    }
    inbound_.erase(inbound_.begin(), inbound_.begin() + long(at));
  }
  for (auto& [command, sequence, payload] : frames) handleFrame(command, sequence, payload);
}

void FakeTransmitter::handleFrame(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload) {
  std::unique_lock lock(mutex_);
  ++counts_.frames;
  if (command == kOpen) {
    const auto f = fields(payload);
    if (sequence != 0) ++counts_.sequenceErrors;
    counts_.session = number(f, 3, 0);
    ++counts_.opens;
    streaming_ = false;
    std::vector<uint8_t> info;
    auto proto = f.count(4) ? f.at(4) : std::string();
    add(info, tlv(4, proto));
    add(info, tlv(9, "Fake Transmitter"));
    add(info, tlv(10, "1.0.7"));
    add(info, tlv(11, "00:11:22:33:44:55"));
    add(info, tlv(12, "LT-1"));
    add(info, tlv(13, "Fake Devices"));
    add(info, tlv(14, "7"));
    add(info, tlv(15, "4660"));
    add(info, tlv(16, "22136"));
    add(info, tlv(22, std::to_string(options_.protocolOption)));
    // Each opening uses up one of the sessions to end. The host gets its normal answer first and
    // right after it the same frame that answers a close.
    const bool endAtOnce = sessionsToEnd_ > 0;
    if (endAtOnce) --sessionsToEnd_;
    changed_.notify_all();
    lock.unlock();
    writeFrame(kInfo, info);
    if (endAtOnce) writeFrame(kError, tlv(2, "0"));
    return;
  }
  // After the opening, which must carry 0, frames carry the low byte of the session number:
  // session 300 is matched by 44.
  if (sequence != uint8_t(counts_.session)) ++counts_.sequenceErrors;
  switch (command) {
    case kClose:
      ++counts_.closes;
      streaming_ = false;
      lock.unlock();
      writeFrame(kError, tlv(2, "0"));
      break;
    case kStart: {
      const auto f = fields(payload);
      counts_.sampleRate = number(f, 5, 0);
      counts_.bitsPerSample = number(f, 6, 0);
      counts_.testMode = number(f, 18, 0);
      ++counts_.streamStarts;
      stopped_ = false;
      counts_.lastFrameNumber = -1;
      encoded_.clear();
      receivedFrame_ = 0;
      consumed_ = 0;
      started_ = lastTick_ = lastReport_ = std::chrono::steady_clock::now();
      // The stream's state is already reset, but the answer is only counted as owed;
      // holdStreamStart(false) sends it and lets the stream run.
      if (holdStart_) {
        ++heldStarts_;
        break;
      }
      streaming_ = true;
      lock.unlock();
      writeFrame(kStream, tlv(8, "1"));
      break;
    }
    case kStop:
      ++counts_.streamStops;
      streaming_ = false;
      stopped_ = true;
      lock.unlock();
      writeFrame(kStream, tlv(8, "0"));
      break;
    case kAudio: {
      size_t skip = 0;
      if (options_.protocolOption & 1) {
        // High byte first. Both bytes are present, since handleBytes() passes on a numbered audio
        // frame only when it is complete.
        counts_.lastFrameNumber = payload[0] << 8 | payload[1];
        receivedFrame_ = counts_.lastFrameNumber;
        skip = 2;
      }
      ++counts_.audioFrames;
      if (stopped_) ++counts_.audioFramesAfterStop;
      counts_.audioBytes += payload.size() - skip;
      counts_.largestAudioPayload = std::max<uint64_t>(counts_.largestAudioPayload, payload.size() - skip);
      encoded_.insert(encoded_.end(), payload.begin() + long(skip), payload.end());
      // With no playback rate set, a numbered frame counts as played on arrival and is reported at
      // once; with a rate, the reports are left to consume().
      const bool reportNow = options_.reportFlow && options_.framesPerSecond <= 0 && (options_.protocolOption & 1);
      if (reportNow) consumed_ = receivedFrame_;
      lock.unlock();
      if (reportNow) flowNow();
      break;
    }
    case kGetVolume:
    case kSetVolume: {
      // A request without tag 7 keeps the present volume. Reading and setting both answer with the
      // volume now in force.
      if (command == kSetVolume) options_.volume = number(fields(payload), 7, options_.volume);
      const int volume = options_.volume;
      lock.unlock();
      writeFrame(kVolume, tlv(7, std::to_string(volume)));
      break;
    }
    case kFile: {
      const auto f = fields(payload);
      const int op = number(f, 19);
      if (op == 2) {
        ++counts_.underruns;
        break;
      }
      if (op != 0) break;
      auto it = options_.files.find(f.count(20) ? f.at(20) : std::string());
      const std::string data = it == options_.files.end() ? std::string() : it->second;
      lock.unlock();
      // Files go out in pieces of 64 bytes: 150 bytes make 64, 64 and 22. The test for 0 gives an
      // empty or unknown file one empty piece, so the host still gets an answer.
      for (size_t at = 0; at < data.size() || at == 0; at += 64) {
        std::vector<uint8_t> answer = tlv(19, "1");
        add(answer, tlv(21, data.substr(at, 64)));
        writeFrame(kFile, answer);
        if (data.empty()) break;
      }
      break;
    }
    case kDownloader:
      ++counts_.downloaderPackets;
      lock.unlock();
      handleDownloader(payload);
      break;
    default:
      break;
  }
  // Some cases arrive here with the mutex held and some without; notifying works either way, as
  // the counters were changed under it.
  changed_.notify_all();
}

void FakeTransmitter::downloaderAnswer(uint16_t command, const std::vector<uint8_t>& payload, int faultKey) {
  std::vector<uint8_t> body = payload;
  {
    std::lock_guard lock(mutex_);
    // The narrower key is tried first. Sub-commands of 220 have keys of 2200 plus their number, so
    // 2441 hits only sub-command 241 while 220 hits them all. A count of 0 is used up, a negative
    // one does not run out, and one answer meets at most one fault.
    for (int key : {faultKey, int(command)}) {
      auto it = faults_.find(key);
      if (it == faults_.end() || it->second.second == 0) continue;
      if (it->second.second > 0) --it->second.second;
      if (it->second.first == DownloaderFault::Withhold) return;
      if (it->second.first == DownloaderFault::Refuse)
        body = command == 220 ? std::vector<uint8_t>{1, 0, 0xFF, 0} : std::vector<uint8_t>{1};
      break;
    }
  }
  // Inside the frame the packet's numbers are low byte first, unlike the frame's own length:
  // command 220 with four bytes starts DC 00 04 00.
  std::vector<uint8_t> packet{uint8_t(command), uint8_t(command >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)};
  add(packet, body);
  writeFrame(kDownloader, packet);
}

// Packets shorter than they claim are dropped without an answer or an entry in the command list.
// Faults act only on the answer, so a refused or withheld command has still changed the state
// here.
void FakeTransmitter::handleDownloader(const std::vector<uint8_t>& packet) {
  if (packet.size() < 4) return;
  const uint16_t command = uint16_t(packet[0] | packet[1] << 8);
  const size_t length = size_t(packet[2] | packet[3] << 8);
  if (packet.size() < 4 + length) return;
  const std::vector<uint8_t> body(packet.begin() + 4, packet.begin() + long(4 + length));
  std::unique_lock lock(mutex_);
  downloaderCommands_.push_back(command);
  uint8_t status = 0;
  switch (command) {
    // Commands 1, 2, 218 and 3 belong together in this order: 1 empties the image, 2 sets the
    // length to expect, 218 appends bytes, and 3 compares that length and the CRC with what was
    // collected.
    case 1:
      bluetooth_.clear();
      bluetoothVerified_ = false;
      break;
    case 2:
      bluetoothLength_ = body.size() >= 4 ? le32(body.data()) : 0;
      break;
    case 218:
      bluetooth_.insert(bluetooth_.end(), body.begin(), body.end());
      break;
    case 3: {
      const uint32_t expected = body.size() >= 4 ? le32(body.data()) : 0;
      const bool good = bluetooth_.size() == bluetoothLength_ && crc32(bluetooth_) == expected;
      // setVerifyStatus() can have a correct image refused; a wrong one gets 1 whatever is set
      // there.
      status = good ? verifyStatus_ : 1;
      bluetoothVerified_ = good && status == 0;
      break;
    }
    case 4:
    case 223:
      return;  // not answered
    case 220: {
      if (body.size() < 3) return;
      // The sub-command is the second byte and its arguments start at the fourth; the other two
      // are not looked at.
      const uint8_t sub = body[1];
      const std::vector<uint8_t> args(body.begin() + 3, body.end());
      bool ok = true;
      if (sub == 240 && args.size() >= 8) {
        const uint32_t address = le32(args.data());
        const uint32_t pages = le32(args.data() + 4);
        // Erasing sets whole pages to 0xFF: address 4096 with 2 pages covers 4096 to 8191.
        // Addresses never erased have no entry, and that is how a write tells them apart.
        for (uint32_t i = 0; i < pages * kPage; ++i) flash_[address + i] = 0xFF;
      } else if (sub == 241 && args.size() >= 8) {
        const uint32_t address = le32(args.data());
        const uint32_t count = le32(args.data() + 4);
        ok = args.size() == 8 + count;
        // Flash takes writes only where it was erased.
        for (uint32_t i = 0; ok && i < count; ++i) {
          auto it = flash_.find(address + i);
          if (it == flash_.end() || it->second != 0xFF) ok = false;
        }
        // Writing starts only after the whole range has passed the check, so a refused write
        // changes nothing. A byte written as 0xFF still counts as erased.
        for (uint32_t i = 0; ok && i < count; ++i) flash_[address + i] = args[8 + i];
      } else if (sub == 202) {
        if (!args.empty() && args[0] == 2) return;  // the closing restart is not answered
      } else {
        ok = false;
      }
      lock.unlock();
      downloaderAnswer(220, ok ? std::vector<uint8_t>{204, 0, sub, 0} : std::vector<uint8_t>{1, 0, 0xFF, 0}, 2200 + sub);
      return;
    }
    default:
      status = 1;
      break;
  }
  lock.unlock();
  downloaderAnswer(command, {status}, command);
}

void FakeTransmitter::consume(std::chrono::steady_clock::time_point now) {
  bool report = false;
  {
    std::lock_guard lock(mutex_);
    if (!streaming_) return;
    if (options_.framesPerSecond > 0) {
      const double dt = std::chrono::duration<double>(now - lastTick_).count();
      // At 100 frames a second, 25 ms add 2.5 frames. The cap at the newest received frame keeps
      // the fake from playing what it has not been sent.
      consumed_ = std::min<double>(receivedFrame_, consumed_ + dt * options_.framesPerSecond);
    } else {
      consumed_ = receivedFrame_;
    }
    lastTick_ = now;
    if (options_.reportFlow && options_.reportIntervalMs > 0 &&
        now - lastReport_ >= std::chrono::milliseconds(options_.reportIntervalMs)) {
      lastReport_ = now;
      report = true;
    }
  }
  // Reported outside the block because flowNow() locks the mutex itself.
  if (report) flowNow();
}

void FakeTransmitter::flowNow() {
  int32_t empty, stamp, last;
  {
    std::lock_guard lock(mutex_);
    // Each waiting frame takes 600 off the free figure: 3 frames leave 4200, and 10 or more leave
    // 0.
    const int buffered = receivedFrame_ - int(consumed_);
    // The buffer's free figure: high while it runs empty.
    empty = std::max(0, 6000 - buffered * 600);
    stamp = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
    last = int32_t(consumed_);
  }
  sendFlowReport(empty, stamp, last);
}

void FakeTransmitter::sendFlowReport(int32_t emptyBuffer, int32_t timestampMs, int32_t lastFrame) {
  std::vector<uint8_t> payload;
  putLe32(payload, emptyBuffer);
  putLe32(payload, timestampMs);
  putLe32(payload, lastFrame);
  writeFrame(kFlow, payload);
}

void FakeTransmitter::sendError(int code) { writeFrame(kError, tlv(2, std::to_string(code))); }
void FakeTransmitter::sendKey(int key) { writeFrame(kKey, tlv(17, std::to_string(key))); }
// Skips writeFrame(), so a test can send broken headers, partial frames or plain noise.
void FakeTransmitter::sendRaw(const std::vector<uint8_t>& bytes) { writeAll(bytes); }

void FakeTransmitter::holdStreamStart(bool hold) {
  int release = 0;
  {
    std::lock_guard lock(mutex_);
    holdStart_ = hold;
    if (!hold) {
      release = heldStarts_;
      // However many starts were held, the release sends a single answer.
      heldStarts_ = 0;
      if (release) streaming_ = true;
    }
  }
  if (release) writeFrame(kStream, tlv(8, "1"));
}

void FakeTransmitter::holdReading(bool hold) {
  // The flag is set before the wake byte is written; the other way round the reader could wake,
  // see the old value and go back to sleep.
  holdReading_ = hold;
  if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  // A hold is in force once the reader has left its read: what the caller sees afterwards stays.
  if (hold && thread_.joinable()) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return readingHeld_ || stopping_; });
  }
}

void FakeTransmitter::fault(int command, DownloaderFault fault, int times) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier fault for the same key, together with what was left of its count.
  faults_[command] = {fault, times};
}

void FakeTransmitter::writeFrame(uint8_t command, const std::vector<uint8_t>& payload) {
  // The length has two bytes, so a payload must stay below 65536 bytes. The sequence is filled in
  // under the lock, which is free again before the write, as that may have to wait for room.
  std::vector<uint8_t> frame{command, 0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  {
    std::lock_guard lock(mutex_);
    frame[1] = uint8_t(counts_.session);
  }
  add(frame, payload);
  writeAll(frame);
}

void FakeTransmitter::writeAll(const std::vector<uint8_t>& bytes) {
  // Held until the last byte is out, so frames from the reader and from tests do not mix.
  std::lock_guard lock(writeMutex_);
  size_t at = 0;
  while (at < bytes.size()) {
    const int fd = master_.load();
    if (fd < 0) return;
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

FakeTransmitter::Counts FakeTransmitter::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

bool FakeTransmitter::waitFor(const std::function<bool(const Counts&)>& ready, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition runs with the mutex held, so it must judge by the counts it is given and not
  // call counts() or another locking method.
  return changed_.wait_for(lock, limit, [&] { return ready(counts_); });
}

std::vector<uint8_t> FakeTransmitter::encodedStream() const {
  std::lock_guard lock(mutex_);
  return encoded_;
}

FakeTransmitter::Decoded FakeTransmitter::decode(int bitsPerSample) const {
  std::vector<uint8_t> stream = encodedStream();
  Decoded out;
  // Every block is a whole number of 4-byte words, each sent with its bytes reversed.
  for (size_t i = 0; i + 4 <= stream.size(); i += 4) std::reverse(stream.begin() + long(i), stream.begin() + long(i + 4));
  size_t at = 0;
  while (at < stream.size()) {
    const auto result = orvalo::lhdctest::decodeBlock(std::span<const uint8_t>(stream).subspan(at), bitsPerSample);
    // A block of no length would keep the loop at the same place forever, so it counts as an
    // error. The blocks decoded before it stay in the result.
    if (!result.ok() || result.block.blockBytes == 0) {
      out.error = result.ok() ? "empty block" : result.error;
      break;
    }
    for (int c = 0; c < 2; ++c)
      for (int64_t q : result.block.channels[c].q) {
        out.channel[c].push_back(q * result.block.channels[c].step);
        out.step[c].push_back(result.block.channels[c].step);
      }
    ++out.blocks;
    at += result.block.blockBytes;
  }
  return out;
}

std::vector<uint8_t> FakeTransmitter::flash(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out(length, 0);
  for (size_t i = 0; i < length; ++i) {
    auto it = flash_.find(address + uint32_t(i));
    // A byte that was never erased reads as 0, which sets it apart from an erased one at 0xFF.
    out[i] = it == flash_.end() ? 0 : it->second;
  }
  return out;
}

std::vector<uint8_t> FakeTransmitter::bluetoothImage() const {
  std::lock_guard lock(mutex_);
  return bluetooth_;
}

bool FakeTransmitter::bluetoothVerified() const {
  std::lock_guard lock(mutex_);
  return bluetoothVerified_;
}

std::vector<uint16_t> FakeTransmitter::downloaderCommands() const {
  std::lock_guard lock(mutex_);
  return downloaderCommands_;
}
