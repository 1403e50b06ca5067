// What the transmitter adaptor needs of the transmitter link, declared here because the link lives
// above the engine (with the accessories): the link registers itself with the adaptor at start-up.
// States, in the order the link passes them: no transmitter, transmitter attached, session open
// (prepared), stream started.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/OvEngineClock.h"
#include "platform/Value.h"

enum LHDCLinkState : int {
  kAccessoryDisconnected = 0,
  kAccessoryConnected = 1,
  kSessionOpened = 2,
  kStreamStarted = 3,
};

// The link's reports, delivered on the main queue.
class LHDCLibDelegate {
 public:
  virtual ~LHDCLibDelegate() = default;
  virtual void stateChanged(int state) = 0;
  virtual void volumeChanged(int /*volume*/) {}
  virtual void avrcpKeyNotify(uint8_t /*key*/) {}
  virtual void deviceInfo(const platform::Dictionary& /*info*/) {}
  virtual void upgradeFirmwareProgress(int /*percentage*/) {}
};

class OvLHDCLink {
 public:
  // Fills `destination` with `length` PCM bytes; answers the bytes delivered (0: none now).
  using RequestDataCallback = std::function<int64_t(uint8_t* destination, int64_t length)>;

  virtual ~OvLHDCLink() = default;
  virtual int state() = 0;
  virtual void setDelegate(LHDCLibDelegate* delegate) = 0;
  virtual int openSession(const std::string& protocol) = 0;
  virtual int closeSession() = 0;
  virtual int startStream(int sampleRate, int bitsPerSample, int channels, int bitRateInKbps,
                          RequestDataCallback callback) = 0;
  virtual int stopStream() = 0;
  virtual int setBitRate(int kbps) = 0;
  // The time the link waits on. A render waiting for the link to take a block waits on it too, so
  // that it gives up by the link's time, which tests drive; null: the adaptor's own clock.
  virtual std::shared_ptr<OvEngineClock> clock() { return nullptr; }
};
