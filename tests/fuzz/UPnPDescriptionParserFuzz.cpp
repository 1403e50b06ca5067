// What a UPnP device serves: the same bytes are read as a device description, as a service
// description and as a SOAP answer. Devices read must have a UDN, services a type and URLs
// only on the description's host, and an
// envelope written for every action read must come back as that action's request.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "playback/upnp/stack/UPnPDescriptionParser.h"
#include "playback/upnp/stack/UPnPSoapActionPoster.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::vector<UPnPStackDeviceDescription> devices;
  if (UPnPDescriptionParser::parseDeviceDescription(xml, "http://10.0.0.1:8200/desc/root.xml", devices, nullptr)) {
    require(!devices.empty());
    for (const UPnPStackDeviceDescription& device : devices) {
      require(!device.udn.empty());
      require(device.ipaddress == "10.0.0.1" || device.ipaddress.empty());
      // Nothing a device writes can point our requests at another host.
      const auto mine = [](const std::string& url) {
        return url.empty() || UPnPDescriptionParser::hostOfURL(url) == "10.0.0.1";
      };
      for (const UPnPStackService& service : device.services) {
        require(!service.serviceType.empty());
        require(!service.controlURL.empty() && mine(service.controlURL));
        require(mine(service.SCPDURL) && mine(service.eventSubURL));
      }
      for (const UPnPStackIcon& icon : device.icons) require(mine(icon.absoluteURL));
    }
  }
  UPnPStackService service;
  service.serviceType = "urn:schemas-upnp-org:service:AVTransport:1";
  if (UPnPDescriptionParser::parseServiceDescription(xml, service, nullptr)) {
    for (const UPnPStackAction& action : service.actions) {
      require(!action.name.empty());
      platform::Dictionary arguments;
      for (const UPnPStackArgument& argument : action.arguments) arguments[argument.name] = "<&\"'>";
      const std::string envelope = UPnPSoapActionPoster::envelope(service.serviceType, action, arguments);
      pugi::xml_document document;
      require(bool(document.load_string(envelope.c_str())));
      const pugi::xml_node request = document.document_element().first_child().first_child();
      require(request.name() == "u:" + action.name);
      size_t inputs = 0;
      for (pugi::xml_node value = request.first_child(); value; value = value.next_sibling(), ++inputs) {
        require(std::string_view(value.text().get()) == "<&\"'>");
      }
      size_t expected = 0;
      for (const UPnPStackArgument& argument : action.arguments) expected += argument.isInput;
      require(inputs == expected);
    }
  }
  platform::Dictionary outputs;
  UPnPDescriptionParser::parseActionResponse(xml, "Browse", outputs, nullptr);
  return 0;
}
