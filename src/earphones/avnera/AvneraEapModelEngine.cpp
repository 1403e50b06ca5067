/*
 * Takes a command from writeCommand to its reply: it goes straight out when nothing is in flight
 * and the session is open, otherwise it waits in pendingCommandQueue_ until a reply, a give-up, a
 * drop or the queued command timer brings it forward. sentCommandQueue_ holds at most one packet,
 * because each path into sendCommand first checks that it is empty. Received bytes pass from
 * sessionDataReceived through PumpPackets to the single-part or multipart handler and on to
 * distribute. Handlers and observers may call back into the engine, so queues and buffers are
 * settled before they run.
 */
#include "earphones/avnera/AvneraEapModelEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Rounds to whole milliseconds and turns negative times into 0: 0.05 gives 50 ms, 0.0004 gives 0
// ms.
std::chrono::milliseconds secondsToDelay(double seconds) {
  return std::chrono::milliseconds(std::max<long long>(0, std::llround(seconds * 1000.0)));
}

constexpr std::chrono::milliseconds kQueuedCommandInterval{100};
constexpr double kShortRetrySeconds = 0.05;

}  // namespace

AvneraEapModelEngine::AvneraEapModelEngine(Options options)
    : clock_(options.clock ? options.clock : &platform::Clock::steady()),
      center_(options.center ? options.center : &platform::NotificationCenter::defaultCenter()),
      accessoryManager_(options.accessoryManager ? options.accessoryManager
                                                 : &platform::AccessoryManager::sharedAccessoryManager()),
      maxRetries_(options.maxRetries),
      controller_(*center_) {
  // The list is filled before the observers are added, so accessoryConnected and
  // accessoryDisconnected start from a complete list.
  accessoryManager_->registerForLocalNotifications();
  discoverAccessories();
  observers_.push_back(center_->addObserver(kEADSessionDataReceivedNotification, &controller_,
                                            [this](const platform::Notification&) { sessionDataReceived(); }));
  observers_.push_back(center_->addObserver(platform::kAccessoryDidConnectNotification, nullptr,
                                            [this](const platform::Notification& n) { accessoryConnected(n); }));
  observers_.push_back(center_->addObserver(platform::kAccessoryDidDisconnectNotification, nullptr,
                                            [this](const platform::Notification& n) { accessoryDisconnected(n); }));
  // PumpPackets posts this with the engine as sender, and the filter on `this` keeps two engines
  // on one centre from pumping each other's queues.
  observers_.push_back(center_->addObserver(kAvneraEapModelEnginePumpQueuedCommands, this,
                                            [this](const platform::Notification&) { SendQueuedCommands(); }));
}

// Timer callbacks may still sit on the clock after the engine is gone; they hold their own
// reference to the flag, see false and touch nothing. Commands still queued are not reported as
// failed, since the subclass part of the object no longer exists here.
AvneraEapModelEngine::~AvneraEapModelEngine() {
  *alive_ = false;
  observers_.clear();
  controller_.closeSession();
}

// Also forgets the selected accessory, which closeAccessory needs, so this belongs before
// openAccessory and not during a session.
void AvneraEapModelEngine::discoverAccessories() {
  selectedAccessory_.reset();
  accessoryList_ = accessoryManager_->connectedAccessories();
}

// Commands queued before the session opened are kept and go out later; only a successful opening
// resets the counters.
bool AvneraEapModelEngine::openAccessory(const platform::Accessory& accessory, const std::string& protocol) {
  isConnected_ = controller_.openSession(accessory, protocol);
  if (isConnected_) {
    selectedAccessory_ = accessory;
    ClearPacketAndRetryCounts();
  }
  return isConnected_;
}

// Calling this without a selected accessory is a programming error and throws. Half-joined pushes
// are dropped too, so the next session cannot continue a push begun in this one.
void AvneraEapModelEngine::closeAccessory() {
  if (!selectedAccessory_) throw std::logic_error("close called but no accessory open");
  controller_.closeSession();
  isConnected_ = false;
  selectedAccessory_.reset();
  clearReceived();
  multiPacketTransfers_.clear();
  // Nothing sent now can be answered: the commands end here rather than retrying into nothing.
  failQueuedCommands();
}

// Both queues are emptied before the first failure is reported, the command in flight first. A
// ProcessCommandFailure that writes a new command then adds to the fresh queue instead of changing
// the one being walked or losing the command to the clearing.
void AvneraEapModelEngine::failQueuedCommands() {
  auto dropped = std::move(sentCommandQueue_);
  for (auto& p : pendingCommandQueue_) dropped.push_back(std::move(p));
  ClearSentCommandQueue();
  for (const auto& p : dropped) ProcessCommandFailure(*p);
}

// A handler can get here in the middle of a pump. Resetting the offset makes that pump continue at
// the start of whatever arrives next, rather than skipping as many bytes as it had already taken.
void AvneraEapModelEngine::clearReceived() {
  receiveBuffer_.clear();
  if (pump_.buffer == &receiveBuffer_) pump_.offset = 0;
}

// With the session open and a command in flight no timer is needed: the end of that command moves
// the queue on. Without an open session nothing would, so the 100 ms timer is started.
void AvneraEapModelEngine::writeCommand(std::shared_ptr<AvneraEapPacketData> packet) {
  if (!packet) return;
  if (sentCommandQueue_.empty() && controller_.sessionOpened()) {
    sendCommand(std::move(packet));
    return;
  }
  pendingCommandQueue_.push_back(std::move(packet));
  if (!controller_.sessionOpened()) startQueuedCommandTimer();
}

// Empties both queues without reporting anything. A reply still on its way finds no command in
// flight and is dropped by handleSinglePartMessage.
void AvneraEapModelEngine::ClearSentCommandQueue() {
  stopRetryTimer();
  sentCommandQueue_.clear();
  pendingCommandQueue_.clear();
  headRetries_ = 0;
}

// Checking the front is enough for the sent queue, as it never holds more than one command. If
// that one is not picked, it stays in flight with its timer running and the queue behind it keeps
// waiting.
void AvneraEapModelEngine::DropCommands(const std::function<bool(const AvneraEapPacketData&)>& which) {
  std::erase_if(pendingCommandQueue_, [&](const auto& p) { return which(*p); });
  if (sentCommandQueue_.empty() || !which(*sentCommandQueue_.front())) return;
  stopRetryTimer();
  sentCommandQueue_.pop_front();
  headRetries_ = 0;
  // As when a command is given up: what the device has not taken of it is not sent; a late reply
  // to it is a stray to the next command.
  controller_.discardWaiting();
  SendQueuedCommands();
}

void AvneraEapModelEngine::ClearPacketAndRetryCounts() {
  packetCount_ = 0;
  retryCount_ = 0;
}

// Returning false makes distribute post the packet as a notification; a subclass returns true for
// what it has handled itself.
bool AvneraEapModelEngine::ProcessModelData(const std::shared_ptr<AvneraEapPacketData>&) { return false; }

void AvneraEapModelEngine::ProcessCommandFailure(const AvneraEapPacketData&) {}

// The number is assigned once, here, and a packet already numbered throws, so a packet object
// cannot be sent as a second command. Retries write the same bytes again, which lets a late reply
// to the first copy still answer the command. The uint8_t counter wraps from 255 to 0.
void AvneraEapModelEngine::sendCommand(std::shared_ptr<AvneraEapPacketData> packet) {
  avneraLog("_sendCommand try to send: " + packet->logPacketHeader());
  packet->setHostToDeviceSequenceNumber(hostToDeviceSequenceNumber_++);
  sentCommandQueue_.push_back(packet);
  headRetries_ = 0;
  if (controller_.writeData(packet->rawPacketData())) {
    startRetryTimer(packet->timeOut());
  } else {
    avneraLog("_write data call failed. Using short retry timer");
    startRetryTimer(kShortRetrySeconds);
  }
  ++packetCount_;
}

// Each start outdates the timer before it, since the older callback finds a different generation;
// stopRetryTimer needs only to raise the number. The alive flag is tested first because the
// generation is a member of the engine.
void AvneraEapModelEngine::startRetryTimer(double seconds) {
  avneraLog("started retry timer " + std::to_string(seconds));
  const uint64_t generation = ++retryTimerGeneration_;
  clock_->callAfter(secondsToDelay(seconds), [this, alive = alive_, generation] {
    if (*alive && generation == retryTimerGeneration_) retryTimerFired();
  });
}

void AvneraEapModelEngine::stopRetryTimer() { ++retryTimerGeneration_; }

void AvneraEapModelEngine::retryTimerFired() {
  avneraLog("Retry sending message");
  if (sentCommandQueue_.empty()) {
    avneraLog("Retry timer occured when nothing in the sentCommandQueue");
    return;
  }
  // What arrived since is not the start of the reply to the command sent again.
  clearReceived();
  auto head = sentCommandQueue_.front();
  // With the default 10 retries and a time-out of 0.1 s, copies go out at 0.1 s to 1.0 s after the
  // first, and the command is given up at about 1.1 s.
  if (headRetries_ >= maxRetries_) {
    avneraLog("no reply after " + std::to_string(headRetries_) + " retries, giving up: " + head->logPacketHeader());
    sentCommandQueue_.pop_front();
    headRetries_ = 0;
    controller_.discardWaiting();
    // The command has left the queue by now, so a failure handler may write another one at once;
    // SendQueuedCommands then finds it in flight and does nothing.
    ProcessCommandFailure(*head);
    SendQueuedCommands();
    return;
  }
  ++headRetries_;
  ++retryCount_;
  // A copy the device has not taken yet is not queued twice.
  if (controller_.hasWaitingBytes()) controller_.flush();
  else controller_.writeData(head->rawPacketData());
  startRetryTimer(head->timeOut());
}

// Many commands written while the session is closed share one timer; the flag falls when it fires,
// so it can be started again from there.
void AvneraEapModelEngine::startQueuedCommandTimer() {
  if (queuedTimerRunning_) return;
  avneraLog("started queued command timer");
  queuedTimerRunning_ = true;
  const uint64_t generation = ++queuedTimerGeneration_;
  clock_->callAfter(kQueuedCommandInterval, [this, alive = alive_, generation] {
    if (*alive && generation == queuedTimerGeneration_) queuedCommandTimerFired();
  });
}

void AvneraEapModelEngine::queuedCommandTimerFired() {
  avneraLog("Queued command timer");
  queuedTimerRunning_ = false;
  if (pendingCommandQueue_.empty()) return;
  if (!sentCommandQueue_.empty()) {
    avneraLog("sentCommandQueue not 0, waiting to send queued command");
    startQueuedCommandTimer();
    return;
  }
  // Only one command goes per firing, even if the session is still not open: a failed write then
  // falls to the short retry timer. The rest follow as commands are answered or given up.
  auto next = pendingCommandQueue_.front();
  pendingCommandQueue_.pop_front();
  sendCommand(std::move(next));
}

void AvneraEapModelEngine::SendQueuedCommands() {
  // One command in flight: the next waits for the reply to the one sent.
  if (pendingCommandQueue_.empty() || !sentCommandQueue_.empty()) return;
  auto next = pendingCommandQueue_.front();
  pendingCommandQueue_.pop_front();
  sendCommand(std::move(next));
}

void AvneraEapModelEngine::sessionDataReceived() {
  const size_t available = controller_.readBytesAvailable();
  if (auto bytes = controller_.readData(available)) {
    receiveBuffer_.insert(receiveBuffer_.end(), bytes->begin(), bytes->end());
    receivedByteCount_ += bytes->size();
  }
  PumpPackets(receiveBuffer_);
}

// Takes whole packets until the rest is too short: of 40 bytes holding a 20-byte packet and the
// first 20 of a 24-byte one, the first is handled and 20 bytes stay for the next read. A handler
// may pump the same buffer again; that inner call advances the shared offset and leaves the
// compaction to the outer one, whose position would otherwise be wrong.
void AvneraEapModelEngine::PumpPackets(std::vector<uint8_t>& buffer) {
  // Packets are taken by moving an offset and the buffer is compacted once at the end: erasing each
  // from the front moved every byte behind it, quadratic in a stream of small packets.
  const bool nested = pump_.buffer == &buffer;
  const PumpCursor outer = pump_;
  if (!nested) pump_ = {&buffer, 0};
  size_t& at = pump_.offset;
  for (;;) {
    // A handler that cleared the buffer itself leaves the offset behind its end.
    if (at > buffer.size()) at = 0;
    if (buffer.size() - at < EAP_HEADER_LENGTH) break;
    const std::span<const uint8_t> rest(buffer.data() + at, buffer.size() - at);
    const size_t length = AvneraEapPacketData::announcedLength(rest);
    // A length of 128, header and 112 payload bytes, still passes; 129 empties the buffer.
    if (length > EAP_PAYLOAD_BUFFER_SIZE) {
      // No packet is that long: the stream is out of step, and what follows cannot be trusted.
      avneraLog("packet header announces " + std::to_string(length) + " bytes, dropping what was received");
      buffer.clear();
      at = 0;
      break;
    }
    if (rest.size() < length) break;
    auto packet = AvneraEapPacketData::initWithPacket(rest, true);
    at += length;
    ++receivedPacketCount_;
    avneraLog(packet->logPacketHeader());
    if (packet->isMultipartMessage()) handleMultiPartMessage(std::move(packet));
    else handleSinglePartMessage(std::move(packet));
  }
  if (!nested) {
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(std::min(at, buffer.size())));
    pump_ = outer;
  }
  // Posted after the buffer is compacted, so commands sent in response meet a settled buffer.
  // SendQueuedCommands still checks that nothing is in flight.
  if (!pendingCommandQueue_.empty()) center_->post(kAvneraEapModelEnginePumpQueuedCommands, this);
}

// The status in the reply is not examined here: a reply reporting a failure ends the command as
// well and reaches the handlers. The command is removed before distribute, so a handler can write
// its next command straight away.
void AvneraEapModelEngine::handleSinglePartMessage(std::shared_ptr<AvneraEapPacketData> packet) {
  if (sentCommandQueue_.empty()) {
    avneraLog("sentCommandQueue was zero in _handleSinglePartMessage");
    return;
  }
  // A reply carrying the sequence number but another command's id is not this command's answer:
  // taking it would end the command and leave its caller waiting for a reply that never comes.
  const AvneraEapPacketData& head = *sentCommandQueue_.front();
  if (packet->hostToDeviceSequenceNumber() != head.hostToDeviceSequenceNumber() ||
      packet->packetId() != head.packetId()) {
    avneraLog("unexpected packet, discarding");
    return;
  }
  stopRetryTimer();
  avneraLog("stopped retry timer");
  sentCommandQueue_.pop_front();
  headRetries_ = 0;
  char received[64];
  std::snprintf(received, sizeof received, "Received paramID 0x%X, data size = %zu", unsigned(packet->packetId()),
                packet->payloadData().size());
  avneraLog(received);
  distribute(packet);
}

// Pushes leave the command in flight and its retry timer alone. Each id has its own tracker, so
// parts of pushes with different ids may arrive mixed.
void AvneraEapModelEngine::handleMultiPartMessage(std::shared_ptr<AvneraEapPacketData> packet) {
  if (packet->commandOpcode() != (CmdOpcode_Write | CmdOpcode_BufferFlag)) {
    avneraLog("Push notification type is not (CmdOpcode_Write | CmdOpcode_BufferFlag), deleting packet");
    return;
  }
  const uint8_t id = packet->packetId();
  auto it = multiPacketTransfers_.try_emplace(id, id).first;
  it->second.appendPacketPayload(std::move(packet));
  if (it->second.isTransactionFinished()) {
    // The joined packet is held and the tracker reset before distribute, because a handler may
    // close the accessory and so clear the map that `it` points into.
    auto whole = it->second.packet();
    it->second.invalidateCurrentTransfer();
    distribute(whole);
  }
}

void AvneraEapModelEngine::distribute(const std::shared_ptr<AvneraEapPacketData>& packet) {
  if (!ProcessModelData(packet)) postData(packet);
}

// The parameter type matters: std::any gives a value back only under its exact type, so packets
// and engine messages are both stored as a pointer to the base class.
void AvneraEapModelEngine::postData(std::shared_ptr<AvneraRoutedMessage> message) {
  platform::UserObjects objects;
  objects[kAvneraEnginePacketDataKey] = std::move(message);
  center_->post(kAvneraEapModelEngineDataNotification, this, {}, std::move(objects));
}

// An accessory already listed by discoverAccessories is not added twice, but the connect
// notification is posted either way.
void AvneraEapModelEngine::accessoryConnected(const platform::Notification& n) {
  const auto it = n.userObjects.find(platform::kAccessoryKey);
  if (it == n.userObjects.end()) return;
  const auto* accessory = std::any_cast<platform::Accessory>(&it->second);
  if (!accessory) return;
  const bool listed = std::any_of(accessoryList_.begin(), accessoryList_.end(), [&](const platform::Accessory& a) {
    return a.connectionID == accessory->connectionID;
  });
  if (!listed) accessoryList_.push_back(*accessory);
  center_->post(kAvneraEapModelEngineConnectNotification, this, n.userInfo, n.userObjects);
}

void AvneraEapModelEngine::accessoryDisconnected(const platform::Notification& n) {
  const auto it = n.userObjects.find(platform::kAccessoryKey);
  if (it == n.userObjects.end()) return;
  const auto* accessory = std::any_cast<platform::Accessory>(&it->second);
  if (!accessory) return;
  const auto known = std::find_if(accessoryList_.begin(), accessoryList_.end(), [&](const platform::Accessory& a) {
    return a.connectionID == accessory->connectionID;
  });
  if (known == accessoryList_.end()) {
    avneraLog("could not find disconnected accessory in accessory list");
    return;
  }
  // Observers are told first, while selectedAccessory() still names the lost accessory.
  // closeAccessory then reports the unfinished commands as failed before ClearCachedData runs.
  if (selectedAccessory_ && selectedAccessory_->connectionID == accessory->connectionID) {
    center_->post(kAvneraEapModelEngineDisconnectNotification, this, n.userInfo, n.userObjects);
    controller_.accessoryDidDisconnect();
    closeAccessory();
    ClearPacketAndRetryCounts();
    ClearCachedData();
  }
  // Searches again by connection id rather than using `known`, since an observer or failure
  // handler may have replaced the list meanwhile and left that iterator invalid.
  std::erase_if(accessoryList_,
                [&](const platform::Accessory& a) { return a.connectionID == accessory->connectionID; });
}
