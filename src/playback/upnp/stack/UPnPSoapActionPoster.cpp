/*
 * Builds a SOAP request from an action's inputs, posts it to the service's control URL and reads
 * the outputs back into the caller's dictionary. `postAction` runs the steps in turn: the closed
 * check, `envelope`, the HTTP post, the parsing of the answer and the status check, and the first
 * that fails ends the call. `arguments` is replaced only after the last of them, so a failure at
 * any step leaves the caller's input values in place.
 */
#include "playback/upnp/stack/UPnPSoapActionPoster.h"

#include "playback/upnp/stack/UPnPDescriptionParser.h"
#include "playback/upnp/stack/UPnPHttpFetch.h"

namespace {

// Each source character is looked at once and the entities go to `out`, so an ampersand written
// here is not escaped again: `a<b` becomes `a&lt;b`. Bytes of multi-byte UTF-8 characters match no
// case and pass unchanged.
void appendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string UPnPSoapActionPoster::envelope(const std::string& serviceType, const UPnPStackAction& action,
                                           const platform::Dictionary& arguments) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
  body += action.name + " xmlns:u=\"";
  appendEscaped(body, serviceType);
  body += "\">";
  for (const UPnPStackArgument& argument : action.arguments) {
    if (!argument.isInput) continue;
    body += "<" + argument.name + ">";
    if (auto found = arguments.find(argument.name); found != arguments.end()) {
      appendEscaped(body, found->second.toString());
    }
    body += "</" + argument.name + ">";
  }
  body += "</u:" + action.name + "></s:Body></s:Envelope>\r\n";
  return body;
}

bool UPnPSoapActionPoster::postAction(const UPnPStackService& service, const UPnPStackAction& action,
                                      platform::Dictionary& arguments, platform::Error* error) {
  // Checked only before the request: a post already under way when `close` is called still runs to
  // its end.
  if (closed_) return platform::setError(error, kErrorDomain, 0, "the control point has stopped");
  std::string answer;
  long status = 0;
  if (!UPnPHttpFetch::postSoap(service.controlURL, service.serviceType + "#" + action.name,
                               envelope(service.serviceType, action, arguments), answer, status, error,
                               std::chrono::milliseconds(answerLimitMs_.load()))) {
    return false;
  }
  platform::Dictionary outputs;
  // Parsed before the status is looked at, so that an error the parser finds in the body is
  // reported rather than the bare HTTP status.
  if (!UPnPDescriptionParser::parseActionResponse(answer, action.name, outputs, error)) return false;
  if (status != 200) {
    return platform::setError(error, kErrorDomain, status, "HTTP status " + std::to_string(status));
  }
  // Built apart because the inputs are still read from `arguments` in the loop. Keys the action
  // does not list are dropped, and every value comes back as text.
  platform::Dictionary all;
  for (const UPnPStackArgument& argument : action.arguments) {
    const platform::Dictionary& source = argument.isInput ? arguments : outputs;
    auto found = source.find(argument.name);
    all[argument.name] = found == source.end() ? std::string() : found->second.toString();
  }
  arguments = std::move(all);
  return true;
}
