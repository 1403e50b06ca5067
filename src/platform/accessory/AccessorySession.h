// A session with one accessory for one of its protocols: the accessory's serial device opened raw
// and non-blocking, read and written through an input and an output stream whose events (open,
// bytes available, space available, error, end) arrive through a scheduler, the main queue unless
// the owner gives its own run loop's. Events after close() are dropped; close() belongs on the
// scheduler's thread, like the events.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/accessory/Accessory.h"

namespace platform {

class AccessorySession;

enum class AccessoryStream { Input, Output };
enum class AccessoryStreamEvent { OpenCompleted, HasBytesAvailable, HasSpaceAvailable, ErrorOccurred, EndEncountered };

class AccessorySessionDelegate {
 public:
  virtual ~AccessorySessionDelegate() = default;
  virtual void accessorySessionStreamEvent(AccessorySession& session, AccessoryStream stream,
                                           AccessoryStreamEvent event) = 0;
};

class AccessorySession {
 public:
  using Scheduler = std::function<void(std::function<void()>)>;

  // Fails (isValid() false, with the error) when the accessory does not speak `protocol` or its
  // device cannot be opened.
  AccessorySession(Accessory accessory, std::string protocol, Error* error = nullptr);
  ~AccessorySession();
  AccessorySession(const AccessorySession&) = delete;
  AccessorySession& operator=(const AccessorySession&) = delete;

  bool isValid() const;
  const Accessory& accessory() const { return accessory_; }
  const std::string& protocolString() const { return protocol_; }

  void setDelegate(AccessorySessionDelegate* delegate);
  // Starts the streams; the first events are OpenCompleted and HasSpaceAvailable.
  void open(Scheduler scheduler = {});
  void close();

  // Bytes read (> 0), 0 when none are waiting, -1 once the stream ended or failed.
  ssize_t read(uint8_t* buffer, size_t length);
  bool hasBytesAvailable() const;
  // Bytes taken (possibly fewer than given), 0 when the device takes none now (HasSpaceAvailable
  // follows), -1 once the stream ended or failed.
  ssize_t write(const uint8_t* bytes, size_t length);
  bool hasSpaceAvailable() const;

 private:
  struct State;
  Accessory accessory_;
  std::string protocol_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
