// Readers of the XML a UPnP device serves (UPnP Device Architecture 1.1): the device
// description (the root device and its embedded devices, their icons and services, URLs
// resolved against URLBase or the description's location), the service description (SCPD:
// actions with their arguments in order, state variables with their allowed values) and the
// SOAP answer of an action (its output arguments by name, or the fault). Element names are
// matched by their local name, whatever prefix a device puts on them. The documents come from
// the network: anything malformed is refused with an error, never trusted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"
#include "playback/upnp/stack/UPnPStackDevice.h"

namespace UPnPDescriptionParser {

inline constexpr const char* kErrorDomain = "UPnPDescriptionErrorDomain";
// A SOAP fault: the device's definitive answer, with its UPnP error code (701, 714, ...).
inline constexpr const char* kFaultErrorDomain = "UPnPFaultErrorDomain";
// Descriptions, SCPDs and answers larger than this are refused (a Browse answer of a few
// hundred objects is far below it).
inline constexpr size_t kMaxDocumentBytes = 8 * 1024 * 1024;
// Embedded devices nested deeper than this are ignored.
inline constexpr int kMaxDeviceDepth = 8;

// `reference` resolved against `base` (an absolute http URL): absolute references unchanged,
// "/path" on the base's host, others beside the base's last path segment.
std::string resolveURL(const std::string& base, const std::string& reference);
// The host of an http URL ("10.0.0.2" of "http://10.0.0.2:8200/x"); empty when none.
std::string hostOfURL(const std::string& url);

// Whether `url` is an http URL on the host of `location` (any port): the only URLs of a
// description that are followed. Another host (above all this machine's loopback or a
// link-local address named by a device elsewhere) would let any device steer our requests.
bool isOnHostOf(const std::string& url, const std::string& location);

// Every device of the description, the root first, then its embedded devices depth first.
// Services carry their URLs but no actions yet. Devices without a UDN are left out. URLs are
// resolved against URLBase when it is on the location's host, else against the location; a
// URL on another host is dropped (an icon without it, a service without its control URL is
// left out, one without its SCPD URL gets no actions).
bool parseDeviceDescription(std::string_view xml, const std::string& location,
                            std::vector<UPnPStackDeviceDescription>& devices, platform::Error* error);
// Fills the actions and state variables of `service` from its SCPD. Actions and arguments whose
// names are no plain XML names (letters, digits, "_", "-", ".") are left out: requests carry
// them as element names.
bool parseServiceDescription(std::string_view xml, UPnPStackService& service, platform::Error* error);
// The output arguments of a SOAP answer to `actionName` by name; false with the fault's code and
// text in *error (kFaultErrorDomain) when the answer is a fault, or kErrorDomain when it is no
// answer to that action.
bool parseActionResponse(std::string_view xml, const std::string& actionName,
                         platform::Dictionary& outputs, platform::Error* error);

}  // namespace UPnPDescriptionParser
