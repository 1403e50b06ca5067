/*
 * Takes the address from the element's text and each property from an attribute; a missing
 * attribute keeps its default, so it looks the same as a stated 0.
 */
#include "didl/UPnPResource.h"

#include "didl/UPnPUtil.h"
#include "didl/XmlParser.h"
#include "didl/XmlText.h"

UPnPResource::UPnPResource(const XmlElement& element) : URI_(element.text()) {
  if (const std::string* size = element.attribute("size"))
    resourceSize_ = XmlText::unsignedValue(*size);
  // The fraction is dropped: "0:03:20.500" gives 200 seconds.
  if (const std::string* duration = element.attribute("duration"))
    duration_ = UPnPUtil::timeIntervalFromTime(*duration);
  // Too large a number is clamped, not wrapped: "5000000000" gives 4294967295.
  if (const std::string* bitrate = element.attribute("bitrate"))
    bitrate_ = XmlText::unsigned32Value(*bitrate);
  if (const std::string* bits = element.attribute("bitsPerSample"))
    bitsPerSample_ = XmlText::unsigned32Value(*bits);
  if (const std::string* frequency = element.attribute("sampleFrequency"))
    sampleFrequency_ = XmlText::unsigned32Value(*frequency);
  if (const std::string* protocolInfo = element.attribute("protocolInfo"))
    protocolInfo_ = *protocolInfo;
}
