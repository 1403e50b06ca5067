// Bounded HTTP exchanges with a UPnP device: GET of the documents it serves (descriptions,
// SCPDs) and the SOAP POST of an action. Each connects within 3 s and is done within 10 s (an
// action within its limit, 30 s unless told), reads at most the description reader's size
// limit, and speaks http only. A device that does not answer in time fails with an error that
// says so, marked with UPnPStackTimedOutKey.
#pragma once

#include <chrono>
#include <string>

#include "platform/Error.h"

namespace UPnPHttpFetch {
bool get(const std::string& url, std::string& body, platform::Error* error);
// POSTs a SOAP envelope; any answered status counts (a fault comes with status 500), so the
// caller reads the body; false only when no answer arrived.
inline constexpr std::chrono::milliseconds kActionLimit{30000};
bool postSoap(const std::string& url, const std::string& soapAction, const std::string& envelope,
              std::string& body, long& status, platform::Error* error,
              std::chrono::milliseconds limit = kActionLimit);
}
