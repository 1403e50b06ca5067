// Carries out one command of the watch companion: finds its row in the table of the 21
// commands, reads the row's keys from the command's "data" with their types and ranges, calls
// the delegate and shapes the reply by the row's kind (list, record or Boolean). Anything it
// cannot carry out (an unknown name, no delegate, a missing or mistyped key, a value out of
// range, a delegate that gives nothing) fails with PhoneAPIError UnknownError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extras/watch/PhoneResponderDelegate.h"
#include "extras/watch/WatchMessages.h"
#include "platform/Error.h"

class PhoneResponder {
 public:
  PhoneResponderDelegate* delegate() const { return delegate_; }
  void setDelegate(PhoneResponderDelegate* delegate) { delegate_ = delegate; }

  std::optional<Response> handleRequest(const Request& request, platform::Error* error = nullptr);

  // The 21 command names, in table order.
  static const std::vector<std::string>& commandNames();

 private:
  PhoneResponderDelegate* delegate_ = nullptr;
};
