/*
 * Turns the XML a device serves into description structs, and the answer to a SOAP action into a
 * dictionary of outputs. The three parse functions share no state: each loads its text into a
 * pugixml tree through load(), checks the element it expects at the top, then reads values with
 * child(), children() and text(). parseDeviceDescription comes first and walks the device tree
 * with readDevice, which tests resolved URLs with isOnHostOf against the location. Each service it
 * yields can then be passed to parseServiceDescription to gain its actions and state variables.
 */
#include "playback/upnp/stack/UPnPDescriptionParser.h"

#include <pugixml.hpp>

#include <strings.h>

#include <cstring>

namespace UPnPDescriptionParser {

namespace {

// "s:Body" has its colon at index 1 and gives "Body"; a name without a colon comes back whole. The
// view points into the document's memory, so it must not outlive the document.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first match among direct children, or a null node. A null parent has no children, so nested
// calls such as child(child(a, "x"), "y") end in a null node when a level is missing.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && localName(node) == name) return node;
  }
  return {};
}

// A null parent gives an empty vector, so a missing list element reads the same as an empty list.
std::vector<pugi::xml_node> children(const pugi::xml_node& parent, std::string_view name) {
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && localName(node) == name) nodes.push_back(node);
  }
  return nodes;
}

// The element's text with surrounding whitespace dropped (devices pretty-print their values).
std::string text(const pugi::xml_node& parent, std::string_view name) {
  std::string value = child(parent, name).text().get();
  const size_t first = value.find_first_not_of(" \t\r\n");
  // Covers a missing element as well as a blank one; substr would throw if it were given npos as
  // its start.
  if (first == std::string::npos) return {};
  const size_t last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

// Reads leading digits only: "48px" gives 48, while "-5", a blank or a missing element gives 0.
int64_t integer(const pugi::xml_node& parent, std::string_view name) {
  const std::string value = text(parent, name);
  int64_t result = 0;
  for (char c : value) {
    // The bound is tested before multiplying, so the result stays at or below 10,000,000,009 and
    // cannot overflow: "99999999999" stops after ten digits as 9,999,999,999.
    if (c < '0' || c > '9' || result > 1'000'000'000) break;
    result = result * 10 + (c - '0');
  }
  return result;
}

// Action and argument names become element names of the requests: anything else is refused.
bool isElementName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // XML names may not start with a digit, "-" or ".", though these may follow later. A colon is
  // refused anywhere, so "u:Play" fails and "Play" passes.
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

// The size is checked before any parsing work is done. load_buffer parses a copy of its own, so
// the caller's text need not outlive the call.
bool load(pugi::xml_document& document, std::string_view xml, platform::Error* error) {
  if (xml.size() > kMaxDocumentBytes) {
    return platform::setError(error, kErrorDomain, 1, "document too large");
  }
  // No DTD: entity declarations are neither read nor expanded.
  const pugi::xml_parse_result result =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!result) return platform::setError(error, kErrorDomain, 2, result.description());
  if (!document.document_element()) return platform::setError(error, kErrorDomain, 2, "no root element");
  return true;
}

// Appends the device before recursing into its embedded ones, so the root ends up at the front,
// where UPnPDeviceTable::described looks for it. A device without a UDN is skipped, but its
// embedded devices are still read.
void readDevice(const pugi::xml_node& node, const std::string& base, const std::string& location,
                int depth, std::vector<UPnPStackDeviceDescription>& devices) {
  // The root is at depth 0, so eight levels of embedding are read. The limit also bounds the
  // recursion, whose depth the document would otherwise set.
  if (depth > kMaxDeviceDepth) return;
  UPnPStackDeviceDescription device;
  device.udn = text(node, "UDN");
  device.friendlyName = text(node, "friendlyName");
  device.deviceType = text(node, "deviceType");
  device.modelName = text(node, "modelName");
  device.location = location;
  device.ipaddress = hostOfURL(location);
  for (const pugi::xml_node& icon : children(child(node, "iconList"), "icon")) {
    UPnPStackIcon record;
    record.url = text(icon, "url");
    // An empty reference would resolve to the base itself, so it is kept apart here. The raw url
    // stays in the record even when the absolute one is cleared below.
    record.absoluteURL = record.url.empty() ? std::string() : resolveURL(base, record.url);
    if (!isOnHostOf(record.absoluteURL, location)) record.absoluteURL.clear();
    record.mimeType = text(icon, "mimetype");
    record.width = integer(icon, "width");
    record.height = integer(icon, "height");
    record.depth = integer(icon, "depth");
    device.icons.push_back(std::move(record));
  }
  for (const pugi::xml_node& service : children(child(node, "serviceList"), "service")) {
    UPnPStackService record;
    record.serviceType = text(service, "serviceType");
    record.serviceId = text(service, "serviceId");
    // Gives an empty string for a URL on another host. An empty controlURL leaves the service out
    // below, and an empty SCPDURL makes describe() skip that fetch.
    const auto onHost = [&](const std::string& reference) {
      std::string url = resolveURL(base, reference);
      return isOnHostOf(url, location) ? url : std::string();
    };
    record.SCPDURL = onHost(text(service, "SCPDURL"));
    record.controlURL = onHost(text(service, "controlURL"));
    record.eventSubURL = onHost(text(service, "eventSubURL"));
    // Just the type and the control URL are required; a service whose SCPDURL or eventSubURL was
    // dropped is kept.
    if (!record.serviceType.empty() && !record.controlURL.empty()) device.services.push_back(std::move(record));
  }
  if (!device.udn.empty()) devices.push_back(std::move(device));
  for (const pugi::xml_node& embedded : children(child(node, "deviceList"), "device")) {
    readDevice(embedded, base, location, depth + 1, devices);
  }
}

}  // namespace

std::string hostOfURL(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t start = scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Compares the host text without looking names up, so a host name and its numeric address count as
// different hosts. An https URL is refused too.
bool isOnHostOf(const std::string& url, const std::string& location) {
  const auto isHTTP = [](const std::string& text) {
    return text.size() > 7 && strncasecmp(text.c_str(), "http://", 7) == 0;
  };
  if (!isHTTP(url) || !isHTTP(location)) return false;
  const std::string host = hostOfURL(url), origin = hostOfURL(location);
  return !host.empty() && host.size() == origin.size() && strncasecmp(host.c_str(), origin.c_str(), host.size()) == 0;
}

std::string resolveURL(const std::string& base, const std::string& reference) {
  if (reference.find("://") != std::string::npos) return reference;
  const size_t scheme = base.find("://");
  if (scheme == std::string::npos) return reference;
  const size_t pathStart = base.find('/', scheme + 3);
  const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  if (reference.empty()) return base;
  if (reference.front() == '/') return origin + reference;
  std::string directory = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  // The query goes before the last slash is sought: in "/d/root.xml?p=a/b" that slash would
  // otherwise be the one inside the query.
  directory = directory.substr(0, directory.find_first_of("?#"));
  directory.erase(directory.rfind('/') + 1);
  return origin + directory + reference;
}

bool parseDeviceDescription(std::string_view xml, const std::string& location,
                            std::vector<UPnPStackDeviceDescription>& devices, platform::Error* error) {
  pugi::xml_document document;
  if (!load(document, xml, error)) return false;
  const pugi::xml_node root = document.document_element();
  if (localName(root) != "root") return platform::setError(error, kErrorDomain, 3, "not a device description");
  const pugi::xml_node device = child(root, "device");
  if (!device) return platform::setError(error, kErrorDomain, 3, "no device in the description");
  std::string base = text(root, "URLBase");
  // Also handles a missing URLBase, which text() returns as an empty string and isOnHostOf
  // refuses.
  if (!isOnHostOf(base, location)) base = location;
  // Until here a failure leaves the caller's vector as it was.
  devices.clear();
  readDevice(device, base, location, 0, devices);
  if (devices.empty()) return platform::setError(error, kErrorDomain, 3, "no device with a UDN");
  return true;
}

bool parseServiceDescription(std::string_view xml, UPnPStackService& service, platform::Error* error) {
  pugi::xml_document document;
  if (!load(document, xml, error)) return false;
  const pugi::xml_node root = document.document_element();
  if (localName(root) != "scpd") return platform::setError(error, kErrorDomain, 3, "not a service description");
  // Cleared only once the document is known to be an SCPD, so a failed read keeps what the service
  // had.
  service.actions.clear();
  service.stateVariables.clear();
  for (const pugi::xml_node& action : children(child(root, "actionList"), "action")) {
    UPnPStackAction record;
    record.name = text(action, "name");
    for (const pugi::xml_node& argument : children(child(action, "argumentList"), "argument")) {
      UPnPStackArgument entry;
      entry.name = text(argument, "name");
      // A missing or unknown direction counts as input.
      entry.isInput = text(argument, "direction") != "out";
      entry.relatedStateVariable = text(argument, "relatedStateVariable");
      // A refused argument is dropped alone; its action stays with the remaining ones in order.
      if (isElementName(entry.name)) record.arguments.push_back(std::move(entry));
    }
    if (isElementName(record.name)) service.actions.push_back(std::move(record));
  }
  for (const pugi::xml_node& variable : children(child(root, "serviceStateTable"), "stateVariable")) {
    UPnPStackStateVariable record;
    record.name = text(variable, "name");
    record.value = text(variable, "defaultValue");
    for (const pugi::xml_node& allowed : children(child(variable, "allowedValueList"), "allowedValue")) {
      // Taken without trimming, unlike the values read through text().
      record.allowedValues.emplace_back(allowed.text().get());
    }
    if (!record.name.empty()) service.stateVariables.push_back(std::move(record));
  }
  return true;
}

bool parseActionResponse(std::string_view xml, const std::string& actionName,
                         platform::Dictionary& outputs, platform::Error* error) {
  pugi::xml_document document;
  if (!load(document, xml, error)) return false;
  const pugi::xml_node body = child(document.document_element(), "Body");
  if (!body) return platform::setError(error, kErrorDomain, 4, "no SOAP body");
  // Looked for before the response, and reported in its own domain so that callers can tell a
  // device's refusal from an unusable answer. Without a UPnPError detail the code is 0 and the
  // text "SOAP fault".
  if (const pugi::xml_node fault = child(body, "Fault")) {
    const pugi::xml_node upnpError = child(child(fault, "detail"), "UPnPError");
    const std::string description = text(upnpError, "errorDescription");
    return platform::setError(error, kFaultErrorDomain, long(integer(upnpError, "errorCode")),
                              description.empty() ? "SOAP fault" : description);
  }
  // The answer to "Browse" must be an element named "BrowseResponse", under any prefix.
  const pugi::xml_node response = child(body, actionName + "Response");
  if (!response) return platform::setError(error, kErrorDomain, 4, "no answer to " + actionName);
  outputs.clear();
  for (pugi::xml_node node = response.first_child(); node; node = node.next_sibling()) {
    // Skips whitespace and other nodes between the arguments. If a name occurs twice, the later
    // value replaces the earlier.
    if (node.type() != pugi::node_element) continue;
    // Values are kept exactly as sent (a DIDL-Lite Result keeps its own whitespace).
    outputs[std::string(localName(node))] = std::string(node.text().get());
  }
  return true;
}

}  // namespace UPnPDescriptionParser
