// Posts UPnP actions as SOAP 1.1 requests over HTTP (UPnP Device Architecture 1.1, control):
// the input arguments in the order the SCPD lists them, every value XML-escaped, and the
// answer's output arguments read back by name. A poster belongs to one control point; once the
// control point stops it is closed and every further post fails at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "playback/upnp/stack/UPnPStackDevice.h"

class UPnPSoapActionPoster : public UPnPActionPoster {
 public:
  static constexpr const char* kErrorDomain = "UPnPSoapErrorDomain";

  bool postAction(const UPnPStackService& service, const UPnPStackAction& action,
                  platform::Dictionary& arguments, platform::Error* error) override;
  void close() { closed_ = true; }
  // How long a device may take to answer an action.
  void setAnswerLimit(std::chrono::milliseconds limit) { answerLimitMs_ = limit.count(); }

  // The request body: each input argument of `action` in SCPD order, valued from `arguments`
  // (an empty text when absent).
  static std::string envelope(const std::string& serviceType, const UPnPStackAction& action,
                              const platform::Dictionary& arguments);

 private:
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> answerLimitMs_{30000};
};
