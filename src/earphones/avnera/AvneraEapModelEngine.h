// Carries the earphone chip's packets between the host and the chip: one command in flight with a
// sequence number and a retry timer, the rest queued; replies and multipart pushes reassembled from
// the received bytes; each result handed to the subclass (ProcessModelData) or, when it does not
// take it, posted as "AvneraEapModelEngineDataNotification". Everything runs on the main queue;
// the timers run on the given clock, so tests move time themselves.
//
// A reply answers the command in flight only when both its sequence number and its packet id are
// the command's; anything else is dropped as a stray and the command keeps waiting for its own.
// A command is sent again after each time-out, at most `maxRetries` times; then it is given up
// (ProcessCommandFailure) and the next one goes. A partial packet still waiting when a retry falls
// due is dropped, and so is everything received when a header announces more than a packet can
// hold: the resent command's reply then starts on a packet boundary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "earphones/avnera/AvneraEapPacketData.h"
#include "earphones/avnera/EADSessionController.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryManager.h"

inline constexpr const char* kAvneraEapModelEngineConnectNotification = "AvneraEapModelEngineConnectNotification";
inline constexpr const char* kAvneraEapModelEngineDisconnectNotification = "AvneraEapModelEngineDisconnectNotification";
inline constexpr const char* kAvneraEapModelEngineDataNotification = "AvneraEapModelEngineDataNotification";
inline constexpr const char* kAvneraEapModelEnginePumpQueuedCommands = "AvneraEapModelEnginePumpQueuedCommands";
// The posted packet or engine message (std::shared_ptr<AvneraRoutedMessage>) in the user objects.
inline constexpr const char* kAvneraEnginePacketDataKey = "AvneraEnginePacketDataKey";

class AvneraEapModelEngine {
 public:
  struct Options {
    platform::Clock* clock = nullptr;                      // the steady clock when null
    platform::NotificationCenter* center = nullptr;        // the default centre when null
    platform::AccessoryManager* accessoryManager = nullptr;  // the shared manager when null
    unsigned maxRetries = 10;
  };

  explicit AvneraEapModelEngine(Options options);
  virtual ~AvneraEapModelEngine();
  AvneraEapModelEngine(const AvneraEapModelEngine&) = delete;
  AvneraEapModelEngine& operator=(const AvneraEapModelEngine&) = delete;

  bool isConnected() const { return isConnected_; }
  const std::optional<platform::Accessory>& selectedAccessory() const { return selectedAccessory_; }
  const std::vector<platform::Accessory>& accessoryList() const { return accessoryList_; }
  uint32_t packetCount() const { return packetCount_; }
  uint32_t retryCount() const { return retryCount_; }
  uint32_t totalSessionRxBytes() const { return 0; }
  uint32_t totalSessionTxBytes() const { return 0; }
  // Whether the session's output stream has signalled space (commands go out at once then).
  bool isSessionOpened() const { return controller_.sessionOpened(); }
  size_t pendingCommandCount() const { return pendingCommandQueue_.size(); }
  size_t sentCommandCount() const { return sentCommandQueue_.size(); }
  // Every byte taken from the session so far.
  uint64_t receivedByteCount() const { return receivedByteCount_; }
  // Every whole packet pumped so far, and the bytes read that do not make one yet.
  uint64_t receivedPacketCount() const { return receivedPacketCount_; }
  size_t bufferedByteCount() const {
    const size_t taken = pump_.buffer == &receiveBuffer_ ? std::min(pump_.offset, receiveBuffer_.size()) : 0;
    return receiveBuffer_.size() - taken;
  }

  // Where the engine posts and observes.
  platform::NotificationCenter& center() { return *center_; }

  void discoverAccessories();
  bool openAccessory(const platform::Accessory& accessory, const std::string& protocol);
  void closeAccessory();
  void writeCommand(std::shared_ptr<AvneraEapPacketData> packet);
  void ClearSentCommandQueue();
  // Drops the commands `which` picks, in flight or queued, without reporting them: their caller
  // has already ended what they were for. The next queued command goes.
  void DropCommands(const std::function<bool(const AvneraEapPacketData&)>& which);
  void ClearPacketAndRetryCounts();

  virtual bool ProcessModelData(const std::shared_ptr<AvneraEapPacketData>& packet);
  virtual void ClearCachedData() {}
  // A command given up after its retries, or dropped with the session.
  virtual void ProcessCommandFailure(const AvneraEapPacketData& packet);

  // Parses every whole packet at the front of `buffer` and removes it.
  void PumpPackets(std::vector<uint8_t>& buffer);
  void SendQueuedCommands();
  void startRetryTimer(double seconds);
  void startQueuedCommandTimer();

 protected:
  void postData(std::shared_ptr<AvneraRoutedMessage> message);
  platform::Clock& clock() { return *clock_; }
  const std::shared_ptr<bool>& alive() const { return alive_; }

 private:
  void sendCommand(std::shared_ptr<AvneraEapPacketData> packet);
  void retryTimerFired();
  void stopRetryTimer();
  void queuedCommandTimerFired();
  void sessionDataReceived();
  void handleSinglePartMessage(std::shared_ptr<AvneraEapPacketData> packet);
  void handleMultiPartMessage(std::shared_ptr<AvneraEapPacketData> packet);
  void distribute(const std::shared_ptr<AvneraEapPacketData>& packet);
  void failQueuedCommands();
  void clearReceived();
  void accessoryConnected(const platform::Notification& n);
  void accessoryDisconnected(const platform::Notification& n);

  platform::Clock* clock_;
  platform::NotificationCenter* center_;
  platform::AccessoryManager* accessoryManager_;
  unsigned maxRetries_;
  EADSessionController controller_;

  bool isConnected_ = false;
  std::optional<platform::Accessory> selectedAccessory_;
  std::vector<platform::Accessory> accessoryList_;
  uint32_t packetCount_ = 0;
  uint32_t retryCount_ = 0;

  std::deque<std::shared_ptr<AvneraEapPacketData>> pendingCommandQueue_;
  std::deque<std::shared_ptr<AvneraEapPacketData>> sentCommandQueue_;
  unsigned headRetries_ = 0;
  std::vector<uint8_t> receiveBuffer_;
  uint64_t receivedByteCount_ = 0;
  uint64_t receivedPacketCount_ = 0;
  // The buffer a pump takes packets from and how far it got. Handlers run between packets; a pump
  // they start on the same buffer (a nested loop reading more) goes on from there.
  struct PumpCursor {
    std::vector<uint8_t>* buffer = nullptr;
    size_t offset = 0;
  };
  PumpCursor pump_;
  std::map<uint8_t, AvneraMultiPacketDataTrackingInfo> multiPacketTransfers_;
  uint8_t hostToDeviceSequenceNumber_ = 18;

  uint64_t retryTimerGeneration_ = 0;
  bool queuedTimerRunning_ = false;
  uint64_t queuedTimerGeneration_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::vector<platform::ObserverToken> observers_;
};
